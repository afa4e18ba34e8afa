import { useEffect, useMemo, useState } from 'preact/hooks';
import { channel, errorText } from '../../bridge';
import { type Arrival, type ArgsOf, type GitHubList, type Keep, type SourceAnswer, call } from '../../commands';
import { Choices } from '../../choices';
import { useSheet } from '../../focus';
import { latestOnly, progressLine, viewOfSource } from './sources';

// Adding a repository to a project from what the person types: the text is read as it is typed,
// what it names and what stands in the way are shown, and adding clones with progress.
export function AddRepository(props: {
  project: string; onClose: () => void; onAdded: (arrival: Arrival) => void; opener?: () => HTMLElement | null;
}) {
  const [text, setText] = useState('');
  const [answer, setAnswer] = useState<SourceAnswer | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [keep, setKeep] = useState<Keep>('private');
  const [into, setInto] = useState('');
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [github, setGithub] = useState<GitHubList | null>(null);
  // Escape closes the panel, unless a clone is under way.
  const sheet = useSheet<HTMLInputElement>(props.onClose, { busy, opener: props.opener });
  const field = sheet.first;

  const read = useMemo(
    () => latestOnly((input: string) => call('source_read', { project: props.project, input })),
    [props.project],
  );

  useEffect(() => {
    setFailure(null);
    if (text.trim() === '') {
      setAnswer(null);
      setRefusal(null);
      return;
    }
    // A short pause after the last keystroke keeps readings of addresses (which ask git about every
    // repository already here) from piling up while the person types.
    const timer = setTimeout(() => read(text, (r) => {
      if (r.ok) {
        setAnswer(r.value);
        setRefusal(null);
      } else {
        setAnswer(null);
        setRefusal(errorText(r.error));
      }
    }), 120);
    return () => clearTimeout(timer);
  }, [text, read]);

  const view = viewOfSource(text, answer, refusal);

  const add = () => {
    setBusy(true);
    setFailure(null);
    setProgress(null);
    const onEvent = channel((m) => setProgress(progressLine(m)));
    const args: ArgsOf<'repository_add_from'> = { project: props.project, input: text };
    if (view.state === 'ready' && view.asksKeep) args.keep = keep;
    if (answer?.kind === 'remote' && into.trim() !== '') args.into = into;
    if (onEvent) args.onEvent = onEvent;
    call('repository_add_from', args)
      .then((answer) => props.onAdded(answer.arrival))
      .catch((e) => setFailure(errorText(e)))
      .finally(() => {
        setBusy(false);
        onEvent?.close();
      });
  };

  // Enter adds what the text names, once it is ready to be added.
  const addOnEnter = (e: KeyboardEvent) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (!busy && view.state === 'ready') add();
  };

  const showGithub = () => {
    call('github_repositories', { project: props.project })
      .then(setGithub)
      .catch((e) => setGithub({ repos: [], problems: [errorText(e)] }));
  };

  return (
    <div class="card flow" data-testid="add-repository" onKeyDown={sheet.onKeyDown}>
      <div class="card-head">
        <strong>Add a repository to {props.project}</strong>
        <button class="btn" onClick={props.onClose} disabled={busy}>Close</button>
      </div>
      <label class="flow-field">
        <span>A folder's path, a GitHub link, owner/name, or a git address</span>
        <input class="mono" value={text} ref={field} spellcheck={false} disabled={busy}
          onInput={(e) => setText((e.target as HTMLInputElement).value)} onKeyDown={addOnEnter} data-testid="source-input" />
      </label>

      {view.state === 'refused' && <p class="answer-error" role="status">{view.sentence}</p>}
      {(view.state === 'ready' || view.state === 'blocked') && (
        <div class="source-view" data-testid="source-view">
          <p><strong>{view.title}</strong></p>
          {view.lines.map((line) => <p class="dim" key={line}>{line}</p>)}
          {view.state === 'blocked' && <p class="answer-error" role="status">{view.problem}</p>}
        </div>
      )}
      {answer?.kind === 'remote' && (
        <label class="flow-field">
          <span>Clone into (leave empty for {answer.path})</span>
          <input class="mono" value={into} disabled={busy} spellcheck={false}
            onInput={(e) => setInto((e.target as HTMLInputElement).value)} onKeyDown={addOnEnter} />
        </label>
      )}
      {view.state === 'ready' && view.asksKeep && (
        <Choices<Keep> label="This folder keeps no history" layout="field" value={keep} onChoose={setKeep} disabled={busy}
          testid="source-keep" mark={(k) => ({ 'data-keep': k })} choices={[
            { value: 'private', label: 'Give it a private history, never pushed' },
            { value: 'plain', label: 'Leave it a plain folder' },
          ]} />
      )}

      <div class="flow-actions">
        <button class="btn btn-primary" disabled={busy || view.state !== 'ready'} onClick={add} data-testid="source-add">
          {busy ? (answer?.kind === 'remote' ? 'Cloning…' : 'Adding…') : view.state === 'ready' ? view.action : 'Add'}
        </button>
        <button class="btn" onClick={showGithub} disabled={busy}>Pick from GitHub</button>
      </div>
      {busy && progress && <p class="mono dim" role="status" data-testid="clone-progress">{progress}</p>}
      {failure && <p class="answer-error" role="status" data-testid="add-failure">{failure}</p>}

      {github && (
        <div class="github-list">
          {github.problems.map((p) => <p class="answer-error" key={p}>{p}</p>)}
          {github.repos.length === 0 && github.problems.length === 0 && <p class="dim">No GitHub account is added yet.</p>}
          <ul>
            {github.repos.map((r) => (
              <li key={r.fullName}>
                <button class="link" onClick={() => setText(r.local ?? r.url)} disabled={busy}>{r.fullName}</button>
                <span class="dim"> {r.private ? 'private' : 'public'} · {r.accountLabel}</span>
                {r.local && <span class="dim"> · already at {r.local}</span>}
                {r.description && <p class="dim">{r.description}</p>}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
