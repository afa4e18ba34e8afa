// Acting by hand against the record: before the person does something themselves, the decisions of
// the project that already speak about it; and, when they go ahead anyway, their word that they
// did, against which decisions and why, kept in the activity log. Nothing is blocked either way.

import { useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type HandMatch, call } from '../../commands';
import { useCommand } from '../../store';

export function HandsPanel() {
  const projects = useCommand('projects_list', 'projects-changed');
  const names = projects.value?.projects.map((p) => p.name) ?? [];
  const [picked, setPicked] = useState<string | null>(null);
  const project = picked !== null && names.includes(picked) ? picked : names[0] ?? null;
  const [subject, setSubject] = useState('');
  const [matches, setMatches] = useState<HandMatch[] | null>(null);
  const [against, setAgainst] = useState<string[]>([]);
  const [what, setWhat] = useState('');
  const [why, setWhy] = useState('');
  const [said, setSaid] = useState<{ text: string; ok: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const [open, setOpen] = useState(false);
  if (project === null) return null;

  const look = () => {
    setBusy(true);
    setSaid(null);
    call('hand_check', { project, subject }).then(
      (found) => {
        setMatches(found);
        setAgainst(found.map((m) => m.id));
        if (what.trim() === '') setWhat(subject.trim());
      },
      (e) => setSaid({ text: errorText(e), ok: false }),
    ).finally(() => setBusy(false));
  };
  const keepWord = () => {
    setBusy(true);
    setSaid(null);
    call('hand_override', { project, what, against, why }).then(
      () => {
        setSaid({ text: 'Kept in the activity log, with your name.', ok: true });
        setMatches(null);
        setWhy('');
      },
      (e) => setSaid({ text: errorText(e), ok: false }),
    ).finally(() => setBusy(false));
  };
  const toggle = (id: string) => setAgainst((a) => (a.includes(id) ? a.filter((x) => x !== id) : [...a, id]));

  return (
    <details class="card inbox-hands" data-testid="hands" open={open}
      onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}>
      <summary class="card-title">Acting by hand</summary>
      {open && <>
      <p class="dim">What the project's recorded decisions say about what you are about to do yourself.</p>
      <form class="button-row" onSubmit={(e) => { e.preventDefault(); look(); }}>
        <select aria-label="Project" data-testid="hands-project" value={project}
          onChange={(e) => { setPicked((e.target as HTMLSelectElement).value); setMatches(null); }}>
          {names.map((n) => <option key={n} value={n}>{n}</option>)}
        </select>
        <input class="inbox-words" data-testid="hands-subject" aria-label="What you are about to do"
          placeholder="What you are about to do (a word or two)" value={subject}
          onInput={(e) => setSubject((e.target as HTMLInputElement).value)} />
        <button class="qbtn" type="submit" data-testid="hands-check" disabled={busy}>Look it up</button>
      </form>
      {matches !== null && matches.length === 0 && (
        <p class="dim" data-testid="hands-none">No recorded decision speaks about it.</p>
      )}
      {matches !== null && matches.length > 0 && (
        <ul class="hands-matches" data-testid="hands-matches">
          {matches.map((m) => (
            <li key={`${m.repository}/${m.id}`}>
              <label>
                <input type="checkbox" data-match={m.id} checked={against.includes(m.id)} onChange={() => toggle(m.id)} />
                {' '}<span class="mono">{m.id}</span> <span class="dim">({m.repository}, by {m.by})</span> {m.position}
              </label>
            </li>
          ))}
        </ul>
      )}
      {matches !== null && matches.length > 0 && (
        <form class="button-row" onSubmit={(e) => { e.preventDefault(); keepWord(); }}>
          <input class="inbox-words" data-testid="hands-what" aria-label="What you do" placeholder="What you do"
            value={what} onInput={(e) => setWhat((e.target as HTMLInputElement).value)} />
          <input class="inbox-words" data-testid="hands-why" aria-label="Why" placeholder="Why (may be left empty)"
            value={why} onInput={(e) => setWhy((e.target as HTMLInputElement).value)} />
          <button class="qbtn" type="submit" data-testid="hands-override" disabled={busy}>I do it anyway</button>
        </form>
      )}
      {said && (
        <p class={said.ok ? 'dim' : 'answer-error'} role="status" data-testid="hands-said">{said.text}</p>
      )}
      </>}
    </details>
  );
}
