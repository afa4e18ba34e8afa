// Coming back to a set-aside project's orchestrator: the person says how to carry on (ask it what
// happened, ask it to continue, or let the held helpers carry on without it), with a note if they
// like; the program records it and words the message, which goes to the project's orchestrator.
// The project stays set aside until the orchestrator is brought back.

import { useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type ComingBackPurpose, type SessionView, call } from './commands';
import { useSheet } from './focus';
import { useCommand } from './store';
import { useCoverPages } from './page-place';

const PURPOSES: { purpose: ComingBackPurpose; label: string }[] = [
  { purpose: 'what', label: 'Ask it what happened' },
  { purpose: 'continue', label: 'Ask it to continue' },
  { purpose: 'carry-on', label: 'Let the held helpers carry on' },
];

// The project's orchestrator that a coming-back message goes to: its live project orchestrator.
export function projectOrchestrator(sessions: SessionView[], project: string): SessionView | null {
  return sessions.find((s) => s.live && s.role === 'orchestrator' && s.level === 'project' && s.project === project) ?? null;
}

export function ComingBack(props: { project: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button class="qbtn coming-back-open" data-testid="coming-back-open" aria-expanded={open}
        onClick={() => setOpen((o) => !o)}>Coming back…</button>
      {open && <ComingBackSheet project={props.project} onClose={() => setOpen(false)} />}
    </>
  );
}

function ComingBackSheet(props: { project: string; onClose: () => void }) {
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<{ lines: string[]; refusal: boolean; message?: string } | null>(null);
  const sheet = useSheet<HTMLTextAreaElement>(props.onClose, {
    busy, opener: () => document.querySelector<HTMLElement>('[data-testid=coming-back-open]'),
  });
  useCoverPages();

  const choose = async (purpose: ComingBackPurpose) => {
    if (busy) return;
    setBusy(true);
    setSaid(null);
    try {
      const message = await call('coming_back', { project: props.project, purpose, note });
      if (message === '') {
        setSaid({ lines: ['The held helpers carry on.'], refusal: false });
        return;
      }
      const lead = projectOrchestrator(sessions.value ?? [], props.project);
      if (!lead) {
        setSaid({ lines: [`No orchestrator of ${props.project} is running to tell. What it would have been told:`],
          refusal: false, message });
        return;
      }
      const sent = await call('session_say', { id: lead.id, text: message });
      setSaid({ lines: [sent === 'sent' ? `Told ${lead.label}.` : `Kept for ${lead.label} until it can take it.`], refusal: false });
    } catch (e) {
      setSaid({ lines: [errorText(e)], refusal: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="coming-back-sheet" data-testid="coming-back-sheet" role="dialog"
      aria-label={`Coming back to ${props.project}`} onKeyDown={sheet.onKeyDown}>
      <p class="dim">Back to {props.project}'s orchestrator: how should the work carry on?</p>
      <textarea ref={sheet.first} data-testid="coming-back-note" rows={2} aria-label="Your note (may be left empty)"
        placeholder="Your note (may be left empty)" value={note}
        onInput={(e) => setNote((e.target as HTMLTextAreaElement).value)} />
      <div class="button-row">
        {PURPOSES.map((p) => (
          // Not disabled while the answer comes: the keyboard stays on the button pressed.
          <button key={p.purpose} type="button" class="qbtn" data-coming-back={p.purpose} aria-busy={busy}
            onClick={() => void choose(p.purpose)}>{p.label}</button>
        ))}
        <button type="button" class="qbtn" data-testid="coming-back-close" onClick={props.onClose}>Close</button>
      </div>
      {said && (
        <div class={said.refusal ? 'answer-error' : ''} role="status" data-testid="coming-back-said">
          {said.lines.map((l, i) => <p key={i}>{l}</p>)}
          {said.message && <pre class="answer mono">{said.message}</pre>}
        </div>
      )}
    </div>
  );
}
