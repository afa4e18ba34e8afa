import { useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type DesignPlan, call } from './commands';
import { handKeyboardTo, useSheet } from './focus';
import { sendableSessions, taskStanding } from './plan';
import { CollectionEntries, References } from './plan-entries';
import { useCommand } from './store';

const STATE_WORDS = { absent: 'Not written yet', empty: 'Empty', written: 'Written' } as const;

// The Design room's plan: its documents and collections, its tasks with where each stands, ticking
// and reopening them, and sending open tasks to a live session of the project, which is given the
// request to build them.
export function PlanPanel(props: { project: string }) {
  const { project } = props;
  const plan = useCommand('plan_get', null, { project });
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const [picked, setPicked] = useState<number[]>([]);
  const [target, setTarget] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [sent, setSent] = useState<{ to: string | null; request: string } | null>(null);
  // The document being written, with the mark of what it opened: Save writes only over that.
  const [editing, setEditing] = useState<{ kind: string; text: string; opened: string } | null>(null);

  const targets = sendableSessions(sessions.value ?? [], project);
  const to = targets.find((s) => s.id === target) ?? targets[0] ?? null;

  const change = (p: Promise<DesignPlan>, then?: () => void, otherwise?: () => void) => {
    setBusy(true);
    // A refused change reads the plan again, so what the files hold now is what opens next; an
    // editor that is open keeps its text.
    p.then((next) => { plan.set(next); setProblem(null); then?.(); },
      (e) => { setProblem(errorText(e)); plan.refresh(); otherwise?.(); })
      .finally(() => setBusy(false));
  };
  const documents = useRef<HTMLUListElement>(null);
  const editor = useRef<HTMLTextAreaElement | null>(null);
  // Saved, the document's text shows and the keyboard goes back to its Edit; refused, into the text.
  const save = () => {
    if (editing) {
      change(call('plan_write', { project, kind: editing.kind, text: editing.text, opened: editing.opened }),
        () => setEditing(null),
        () => handKeyboardTo(() => editor.current));
    }
  };
  const send = () => {
    setBusy(true);
    call('plan_send', { project, lines: picked })
      .then(async (answer) => {
        plan.set(answer.plan);
        setPicked([]);
        if (to) await call('session_say', { id: to.id, text: answer.request });
        setSent({ to: to?.label ?? null, request: answer.request });
        setProblem(null);
      }, (e) => setProblem(errorText(e)))
      .catch((e) => setProblem(errorText(e)))
      .finally(() => setBusy(false));
  };

  if (plan.error) return <p class="problem" role="alert" data-testid="plan">{plan.error}</p>;
  if (!plan.value) return null;
  const p = plan.value;
  const open = p.tasks.filter((t) => !t.done);
  return (
    <div class="plan" data-testid="plan">
      <p class="dim">The plan lives in <code class="mono">{p.home}/design/plan</code>.</p>
      <ul class="plan-documents" ref={documents}>
        {p.documents.map((d) => (
          <li key={d.kind} data-document={d.kind} data-state={d.state}>
            <span class="plan-kind">{d.kind}</span> <span class="dim">{d.about}</span>
            <span class="plan-state">{STATE_WORDS[d.state]}</span>
            {editing?.kind !== d.kind && (
              <button type="button" class="link" data-action="edit" disabled={busy}
                onClick={() => setEditing({ kind: d.kind, text: d.text ?? '', opened: d.sha256 ?? '' })}>
                {d.state === 'absent' ? 'Write' : 'Edit'}
              </button>
            )}
            {editing?.kind === d.kind ? (
              <PlanEditor kind={d.kind} text={editing.text} busy={busy} box={editor} save={save}
                onInput={(text) => setEditing({ ...editing, text })} close={() => setEditing(null)}
                opener={() => documents.current?.querySelector<HTMLElement>(
                  `[data-document="${CSS.escape(d.kind)}"] [data-action=edit]`)} />
            ) : (
              d.kind !== 'tasks' && d.state === 'written' && <pre class="plan-text">{d.text}</pre>
            )}
          </li>
        ))}
        {p.collections.map((c) => (
          <li key={c.kind} data-collection={c.kind} data-state={c.state}>
            <span class="plan-kind">{c.kind}</span> <span class="dim">{c.about}</span>
            <span class="plan-state">{STATE_WORDS[c.state]}</span>
            <CollectionEntries project={project} collection={c} busy={busy} change={change} />
          </li>
        ))}
      </ul>
      <h3 class="plan-heading">Tasks</h3>
      {p.tasks.length === 0 && <p class="dim empty-note">No tasks yet: write them in tasks.md as “- [ ] …” lines.</p>}
      <ul class="plan-tasks">
        {p.tasks.map((t) => (
          <li key={t.line} class="plan-task" data-task-line={t.line} data-done={t.done ? 'true' : 'false'}>
            <label class="plan-tick">
              <input type="checkbox" data-action="tick" checked={t.done} disabled={busy}
                onChange={() => change(call('plan_mark', { project, line: t.line, done: !t.done }))} />
              <span class="plan-task-text">{t.text}</span>
            </label>
            {t.repository && <span class="dim">in {t.repository}</span>}
            <span class="plan-standing">{taskStanding(t)}</span>
            {!t.done && (
              <label class="plan-pick">
                <input type="checkbox" data-action="pick" checked={picked.includes(t.line)}
                  onChange={() => setPicked((l) => (l.includes(t.line) ? l.filter((x) => x !== t.line) : [...l, t.line]))} />
                Send
              </label>
            )}
          </li>
        ))}
      </ul>
      {open.length > 0 && (
        <div class="plan-send">
          {targets.length > 0 ? (
            <select aria-label="Session" value={to?.id ?? ''} onChange={(e) => setTarget((e.target as HTMLSelectElement).value)}>
              {targets.map((s) => <option key={s.id} value={s.id}>{s.label}</option>)}
            </select>
          ) : (
            <span class="dim">No session of {project} is running: the request is shown here to give one later.</span>
          )}
          <button type="button" data-action="send" disabled={busy || picked.length === 0} onClick={send}>
            {picked.length === 1 ? 'Send the task' : 'Send the tasks'}
          </button>
        </div>
      )}
      {sent && (
        <div class="plan-sent" role="status" data-testid="plan-sent">
          <p>{sent.to ? `Sent to ${sent.to}.` : 'Marked as sent. The request:'}</p>
          <pre class="plan-text">{sent.request}</pre>
        </div>
      )}
      <References project={project} references={p.references} busy={busy} change={change} />
      {problem && <p class="problem" role="alert">{problem}</p>}
    </div>
  );
}

// A plan document being written: the keyboard in its text as it opens, Escape (or Cancel) puts it
// away unless it is being saved, and the keyboard goes back to the document's Write or Edit.
function PlanEditor(props: {
  kind: string;
  text: string;
  busy: boolean;
  box: { current: HTMLTextAreaElement | null };
  onInput: (text: string) => void;
  save: () => void;
  close: () => void;
  opener: () => HTMLElement | null | undefined;
}) {
  const { first, onKeyDown } = useSheet<HTMLTextAreaElement>(props.close, { opener: props.opener, busy: props.busy });
  return (
    <div class="plan-editor" onKeyDown={onKeyDown}>
      <textarea class="mono" rows={8} value={props.text} aria-label={`The ${props.kind}`}
        ref={(e) => { first.current = e; props.box.current = e; }}
        onInput={(e) => props.onInput((e.target as HTMLTextAreaElement).value)} />
      <button type="button" data-action="save" disabled={props.busy} onClick={props.save}>Save</button>
      <button type="button" data-action="cancel" onClick={props.close}>Cancel</button>
    </div>
  );
}
