import { useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type DesignPlan, call } from './commands';
import { handKeyboardTo, useHandOver, useSheet } from './focus';
import { showSession, startAgentIn } from './navigation';
import { projectOrchestrator, sentLine, taskBuilders, taskStanding } from './plan';
import { CollectionEntries, References } from './plan-entries';
import { useCommand } from './store';

const STATE_WORDS = { absent: 'Not written yet', empty: 'Empty', written: 'Written' } as const;

// The Design room's plan: its documents and collections, its tasks with where each stands, ticking
// and reopening them, and sending open tasks to a live helper of the project, which is given the
// request to build them. A task is marked sent only once a helper has it; with none running, the
// room says how to start one on it.
export function PlanPanel(props: { project: string }) {
  const { project } = props;
  const plan = useCommand('plan_get', null, { project });
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const projects = useCommand('projects_list', 'projects-changed');
  const [picked, setPicked] = useState<number[]>([]);
  const [target, setTarget] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [sent, setSent] = useState<{ to: string; session: string; said: string; request: string } | null>(null);
  // The document being written, with the mark of what it opened: Save writes only over that.
  const [editing, setEditing] = useState<{ kind: string; text: string; opened: string } | null>(null);
  const handOver = useHandOver();

  const repositories = projects.value?.projects.find((p) => p.name === project)?.repositories ?? [];
  const paths = repositories.map((r) => r.path);
  const targets = taskBuilders(sessions.value ?? [], project, paths);
  const orchestrator = projectOrchestrator(sessions.value ?? [], project, paths);
  const to = targets.find((s) => s.id === target) ?? targets[0] ?? null;
  const root = useRef<HTMLDivElement>(null);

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
  // Ticked or reopened, the keyboard stays on the task's box: the boxes are not disabled while the
  // change goes, so the keyboard is never dropped; a press meanwhile does nothing.
  const tick = (line: number, done: boolean) => {
    if (busy) return;
    change(call('plan_mark', { project, line, done }));
  };
  // Sent, the keyboard goes to the way on to the helper that has it; refused, it stays on Send.
  const send = (pressed: Element | null) => {
    if (busy || picked.length === 0 || !to) return;
    setBusy(true);
    call('plan_send', { project, lines: picked, session: to.id })
      .then((answer) => {
        handOver(() => root.current?.querySelector('[data-testid=plan-sent] button'), pressed);
        plan.set(answer.plan);
        setPicked([]);
        setSent({ to: answer.to, session: to.id, said: sentLine(answer.to, answer.outcome), request: answer.request });
        setProblem(null);
      }, (e) => { setSent(null); setProblem(errorText(e)); })
      .finally(() => setBusy(false));
  };
  // Where a helper for the picked tasks would start: the repository the first of them names, else
  // the plan's home.
  const startHere = () => {
    const first = plan.value?.tasks.find((t) => picked.includes(t.line) && t.repository !== null);
    const named = repositories.find((r) => r.name === first?.repository);
    const home = repositories.find((r) => r.path === plan.value?.home);
    const where = named ?? home ?? repositories[0];
    if (where) startAgentIn(project, where.path);
  };

  if (plan.error) return <p class="problem" role="alert" data-testid="plan">{plan.error}</p>;
  if (!plan.value) return null;
  const p = plan.value;
  const open = p.tasks.filter((t) => !t.done);
  return (
    <div class="plan" data-testid="plan" ref={root}>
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
              <input type="checkbox" data-action="tick" checked={t.done} aria-disabled={busy}
                onClick={(e) => { if (busy) e.preventDefault(); }} onChange={() => tick(t.line, !t.done)} />
              <span class="plan-task-text">{t.text}</span>
            </label>
            {t.repository && <span class="dim">in {t.repository}</span>}
            <span class="plan-standing">{taskStanding(t)}</span>
            {!t.done && !t.helperLive && (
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
            <>
              <select aria-label="Helper" value={to?.id ?? ''} onChange={(e) => setTarget((e.target as HTMLSelectElement).value)}>
                {targets.map((s) => <option key={s.id} value={s.id}>{s.label}</option>)}
              </select>
              <button type="button" data-action="send" aria-disabled={busy} disabled={picked.length === 0}
                onClick={(e) => send(e.currentTarget)}>
                {picked.length === 1 ? 'Send the task' : 'Send the tasks'}
              </button>
            </>
          ) : (
            <>
              <span class="dim" data-testid="plan-no-builder">
                {orchestrator
                  ? `No helper of ${project} is running to build a task, and ${orchestrator.label} cannot start one in this build. Start a helper on it, then send it the task here.`
                  : `No helper of ${project} is running to build a task. Start a helper on it, then send it the task here.`}
              </span>
              <button type="button" data-action="start-helper" disabled={repositories.length === 0} onClick={startHere}>
                Start a helper
              </button>
            </>
          )}
        </div>
      )}
      {sent && (
        <div class="plan-sent" role="status" data-testid="plan-sent">
          <p>{sent.said}</p>
          <pre class="plan-text">{sent.request}</pre>
          <button type="button" data-action="show-helper" onClick={() => showSession(sent.session)}>
            Open {sent.to}
          </button>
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
