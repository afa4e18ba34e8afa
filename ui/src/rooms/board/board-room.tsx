// The Board room: a seat's work items by where they stand, with the evidence git confirmed and the
// tests run, each item moved by keyboard (Right and Left along the usual way, or a status button);
// the team strip of who works on what; and the history, with its bytes per day and the events of
// a day read back from the log's files. Every refusal is shown as the program words it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type BoardItem, type ItemStatus, type LogEvent, type Seat, type SessionView, call } from '../../commands';
import { useCommand } from '../../store';
import { useSheet } from '../../focus';
import { useSessionTasks, useToldApart } from '../team/session-tell';
import { distinctNames } from '../team/sessions';
import { clockTime } from '../../when';
import {
  COLUMNS, type EvidenceFields, MAIN_SEAT, MOVES, WORK_KINDS, bytesText, daySpan, eventsNewestFirst,
  evidenceLines, evidenceOf, historySizeText, itemsByGroup, readsText, seatKey, seatName, stepStatus, toolCallText, waitText,
  workOf,
} from './board';

// The boards to choose from: the main orchestrator's, each project's, and the seat of every live
// orchestrator (a repository orchestrator's board among them), as the program places it.
function SeatChoice(props: { seat: Seat; onSeat: (seat: Seat) => void }) {
  const projects = useCommand('projects_list', 'projects-changed');
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const names = projects.value?.projects.map((p) => p.name) ?? [];
  const leads = (sessions.value ?? []).filter((s) => s.live && s.role === 'orchestrator');
  const leadIds = leads.map((s) => s.id).join(' ');
  const [seated, setSeated] = useState<{ seat: Seat; label: string }[]>([]);
  useEffect(() => {
    let current = true;
    Promise.all(leads.map((s) => call('board_seat_of', { session: s.id }).then(
      (seat) => (seat ? { seat, label: s.label } : null), () => null)))
      .then((found) => current && setSeated(found.filter((f): f is { seat: Seat; label: string } => f !== null)));
    return () => { current = false; };
  }, [leadIds]);
  const choices: { seat: Seat; name: string }[] = [{ seat: MAIN_SEAT, name: seatName(MAIN_SEAT) }];
  const add = (seat: Seat, name: string) => {
    if (!choices.some((c) => seatKey(c.seat) === seatKey(seat))) choices.push({ seat, name });
  };
  for (const n of names) add({ level: 'project', project: n, repository: null }, seatName({ level: 'project', project: n, repository: null }));
  for (const s of seated) add(s.seat, seatName(s.seat, s.label));
  add(props.seat, seatName(props.seat));
  return (
    <label class="dim">Board of{' '}
      <select data-testid="board-seat" value={seatKey(props.seat)}
        onChange={(e) => {
          const picked = choices.find((c) => seatKey(c.seat) === (e.target as HTMLSelectElement).value);
          if (picked) props.onSeat(picked.seat);
        }}>
        {choices.map((c) => <option key={seatKey(c.seat)} value={seatKey(c.seat)}>{c.name}</option>)}
      </select>
    </label>
  );
}

// A new item for the board of `seat`: what the work is and its kind (and, for work that goes to an
// agent of a repository, which one). Enter in the title adds it.
function AddItem(props: { seat: Seat; onAdded: (item: BoardItem) => void; onRefused: (text: string) => void }) {
  const projects = useCommand('projects_list', 'projects-changed');
  const repositories = props.seat.project === null ? [] :
    projects.value?.projects.find((p) => p.name === props.seat.project)?.repositories ?? [];
  const [title, setTitle] = useState('');
  // A project's board starts from engine work. The main board's work is of no one kind: a release
  // of Morvik itself is work on this program, not on the person's projects, so the person chooses.
  const [kind, setKind] = useState(props.seat.level === 'main' ? '' : WORK_KINDS[0].kind);
  const [repository, setRepository] = useState('');
  const [recommendation, setRecommendation] = useState('');
  const [busy, setBusy] = useState(false);
  const kindChoice = useRef<HTMLSelectElement>(null);
  const choice = WORK_KINDS.find((k) => k.kind === kind) ?? null;
  const repo = repository !== '' && repositories.some((r) => r.path === repository) ? repository : repositories[0]?.path ?? '';
  const add = () => {
    if (choice === null) {
      props.onRefused('Choose what kind of work it is first: the item is not added yet.');
      kindChoice.current?.focus();
      return;
    }
    setBusy(true);
    call('board_add', {
      seat: props.seat, title, work: workOf(kind, recommendation),
      ...(choice.repository && props.seat.repository === null && repo !== '' ? { repository: repo } : {}),
    }).then((item) => { setTitle(''); setRecommendation(''); props.onAdded(item); }, (e) => props.onRefused(errorText(e)))
      .finally(() => setBusy(false));
  };
  return (
    <form class="button-row board-add" data-testid="board-add" onSubmit={(e) => { e.preventDefault(); add(); }}>
      <input class="inbox-words" data-testid="board-add-title" aria-label="New work item" placeholder="New work item"
        value={title} onInput={(e) => setTitle((e.target as HTMLInputElement).value)} />
      <select data-testid="board-add-kind" aria-label="Kind of work" value={kind} ref={kindChoice}
        onChange={(e) => setKind((e.target as HTMLSelectElement).value)}>
        {choice === null && <option value="" disabled>Choose what kind of work it is</option>}
        {WORK_KINDS.map((k) => <option key={k.kind} value={k.kind}>{k.label}</option>)}
      </select>
      {choice?.repository && props.seat.repository === null && repositories.length > 0 && (
        <select data-testid="board-add-repository" aria-label="Repository" value={repo}
          onChange={(e) => setRepository((e.target as HTMLSelectElement).value)}>
          {repositories.map((r) => <option key={r.path} value={r.path}>{r.name}</option>)}
        </select>
      )}
      {choice?.recommendation && (
        <input class="inbox-words" data-testid="board-add-recommendation" aria-label="Your recommendation"
          placeholder="The recommended answer" value={recommendation}
          onInput={(e) => setRecommendation((e.target as HTMLInputElement).value)} />
      )}
      <button class="qbtn" type="submit" data-testid="board-add-button" disabled={busy}>Add</button>
    </form>
  );
}

// Who has the item: any agent or orchestrator session, or no one.
function AssignChoice(props: { item: BoardItem; busy: boolean; onAssign: (session: string | null) => void }) {
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const tasks = useSessionTasks();
  const owner = props.item.owner?.session ?? '';
  const who = (sessions.value ?? []).filter((s) => (s.role === 'agent' || s.role === 'orchestrator') && (s.live || s.id === owner));
  // Helpers of one repository carry one label: each choice says what tells it apart.
  const names = distinctNames(who, tasks);
  return (
    <select class="board-assign" data-testid="board-assign" aria-label={`Who has ${props.item.id}`} value={owner}
      disabled={props.busy} onChange={(e) => {
        const v = (e.target as HTMLSelectElement).value;
        props.onAssign(v === '' ? null : v);
      }}>
      <option value="">no one has it</option>
      {owner !== '' && !who.some((s) => s.id === owner) && <option value={owner}>{props.item.owner?.label}</option>}
      {who.map((s) => <option key={s.id} value={s.id}>{names.get(s.id) ?? s.label}</option>)}
    </select>
  );
}

const NO_EVIDENCE: EvidenceFields = { sha: '', branch: '', suite: '', passed: '', failed: '', pictures: '' };

// What proves the item's work: the commit (which git must find where the work lives), a test run,
// where its pictures are.
function EvidenceForm(props: {
  item: BoardItem; busy: boolean; onGive: (f: EvidenceFields) => void; onClose: () => void;
  opener: () => HTMLElement | null;
}) {
  const [f, setF] = useState<EvidenceFields>({ ...NO_EVIDENCE, branch: props.item.evidence.commit?.branch ?? '' });
  const field = (key: keyof EvidenceFields, label: string, size?: number) => (
    <input class="board-evidence-field" data-evidence={key} aria-label={label} placeholder={label} size={size}
      value={f[key]} onInput={(e) => setF({ ...f, [key]: (e.target as HTMLInputElement).value })} />
  );
  const sheet = useSheet<HTMLInputElement>(props.onClose, { opener: props.opener });
  return (
    <form class="board-evidence-form" data-testid="board-evidence-form" onKeyDown={sheet.onKeyDown}
      onSubmit={(e) => { e.preventDefault(); props.onGive(f); }}>
      <input ref={sheet.first} class="board-evidence-field" data-evidence="sha" aria-label="Commit" placeholder="Commit"
        value={f.sha} onInput={(e) => setF({ ...f, sha: (e.target as HTMLInputElement).value })} />
      {field('branch', 'Branch')}
      {field('suite', 'Test suite')}
      {field('passed', 'Passed', 4)}
      {field('failed', 'Failed', 4)}
      {field('pictures', 'Pictures (a path)')}
      <button class="qbtn" type="submit" data-testid="board-evidence-give" disabled={props.busy}>Keep the evidence</button>
      <button class="qbtn" type="button" onClick={props.onClose}>Close</button>
    </form>
  );
}

interface ItemActs {
  onMove: (item: BoardItem, status: ItemStatus) => void;
  onAssign: (item: BoardItem, session: string | null) => void;
  onEvidence: (item: BoardItem, fields: EvidenceFields) => Promise<boolean>;
}

function ItemCard(props: { item: BoardItem; acts: ItemActs; busy: boolean }) {
  const { item, acts } = props;
  const [giving, setGiving] = useState(false);
  const evidenceButton = useRef<HTMLButtonElement>(null);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    e.preventDefault();
    const to = stepStatus(item.status, step);
    if (to) acts.onMove(item, to);
  };
  const wait = waitText(item);
  const apart = useToldApart();
  return (
    <li class="card board-item" tabIndex={0} data-item={item.id} data-status={item.status} onKeyDown={onKeyDown}
      aria-label={`${item.id} ${item.title}, ${item.status}`}>
      <div class="card-head">
        <span class="mono dim">{item.id}</span>
        <h3 class="card-title">{item.title}</h3>
      </div>
      <p class="dim" data-testid="board-item-status">
        {item.status}{item.owner ? ` · ${apart.name(item.owner.session, item.owner.label)}` : ''}{wait ? ` · ${wait}` : ''}
      </p>
      {item.picked && <p class="dim">picked: {item.picked}</p>}
      {evidenceLines(item).map((line) => <p key={line} class="mono dim" data-testid="board-evidence">{line}</p>)}
      <div class="button-row" role="group" aria-label={`Move ${item.id} to`}>
        {MOVES.filter((s) => s !== item.status).map((s) => (
          <button key={s} class="qbtn" data-move={s} disabled={props.busy} onClick={() => acts.onMove(item, s)}>{s}</button>
        ))}
      </div>
      <div class="button-row">
        <AssignChoice item={item} busy={props.busy} onAssign={(session) => acts.onAssign(item, session)} />
        {!giving && (
          <button class="qbtn" data-testid="board-evidence-open" ref={evidenceButton} disabled={props.busy}
            onClick={() => setGiving(true)}>
            Evidence…
          </button>
        )}
      </div>
      {giving && (
        <EvidenceForm item={item} busy={props.busy} onClose={() => setGiving(false)} opener={() => evidenceButton.current}
          onGive={(f) => void acts.onEvidence(item, f).then((kept) => kept && setGiving(false))} />
      )}
    </li>
  );
}

// One seat's board: its items by where they stand, a new item added to it, each item moved, given
// to a session and given its evidence.
export function Board(props: { seat: Seat }) {
  const list = useCommand('board_list', 'board-changed', { seat: props.seat });
  const [said, setSaid] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [follow, setFollow] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  // The moved item keeps the keyboard in its new column.
  useEffect(() => {
    if (!follow) return;
    const el = root.current?.querySelector<HTMLElement>(`[data-item="${follow}"]`);
    if (el && document.activeElement !== el) el.focus();
  }, [list.value, follow]);
  const change = (item: BoardItem, work: () => Promise<unknown>): Promise<boolean> => {
    setBusy(true);
    setSaid(null);
    setFollow(item.id);
    return work()
      .then(() => { list.refresh(); return true; }, (e) => { setSaid(errorText(e)); return false; })
      .finally(() => setBusy(false));
  };
  const acts: ItemActs = {
    onMove: (item, status) => void change(item, () => call('board_move', { id: item.id, status })),
    onAssign: (item, session) => void change(item, () => call('board_assign', { id: item.id, session })),
    onEvidence: (item, f) => change(item, () => call('board_evidence', { id: item.id, evidence: evidenceOf(f) })),
  };
  if (list.error && !list.value) return <p class="answer-error" role="alert" data-testid="board-said">{list.error}</p>;
  const groups = itemsByGroup(list.value ?? []);
  return (
    <div ref={root} data-testid="board">
      <AddItem seat={props.seat} onAdded={(item) => { setSaid(null); setFollow(item.id); list.refresh(); }}
        onRefused={setSaid} />
      {said && <p class="answer-error" role="alert" data-testid="board-said">{said}</p>}
      {list.value && list.value.length === 0 && <p class="dim" data-testid="board-empty">No work items on this board.</p>}
      <div class="board-columns">
        {COLUMNS.map((c) => (
          <section key={c.group} class="board-column" data-group={c.group} aria-label={c.title}>
            <h2 class="card-title">{c.title} <span class="dim">{groups.get(c.group)?.length ?? 0}</span></h2>
            <ul class="board-list">
              {(groups.get(c.group) ?? []).map((item) => <ItemCard key={item.id} item={item} acts={acts} busy={busy} />)}
            </ul>
          </section>
        ))}
      </div>
    </div>
  );
}

function TeamOf(props: { lead: SessionView }) {
  const team = useCommand('team_of', 'team-changed', { session: props.lead.id });
  const apart = useToldApart();
  if (team.error) return <p class="answer-error" role="status">{team.error}</p>;
  if (!team.value || team.value.length === 0) return null;
  return (
    <div class="team-of" data-team-of={props.lead.id}>
      <span class="dim">{apart.name(props.lead.id, props.lead.label)}:</span>
      {team.value.map((m) => (
        <span key={m.session} class="chip" data-member={m.session} data-status={m.status}>
          {apart.name(m.session, m.label)} · {m.status}{m.current ? ` · ${m.current.id} ${m.current.title}` : ''}
          {m.agents !== null ? ` · ${m.agents} helpers` : ''}
        </span>
      ))}
    </div>
  );
}

// Who works on what: the team of every live orchestrator.
function TeamStrip() {
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const leads = (sessions.value ?? []).filter((s) => s.live && s.role === 'orchestrator');
  return (
    <div class="card" data-testid="team-strip">
      <div class="card-head"><h2 class="card-title">Team</h2></div>
      {leads.length === 0 && <p class="dim">No orchestrator is at work.</p>}
      {leads.map((lead) => <TeamOf key={lead.id} lead={lead} />)}
    </div>
  );
}

// The events, each the sentence the program gives it with the session it is about named apart: a
// settled question's wherever it names its asker, since its answer may name the asker again.
function EventRows(props: { events: LogEvent[]; testid?: string }) {
  const apart = useToldApart();
  return (
    <ul class="history-events" data-testid={props.testid}>
      {props.events.map((e, i) => (
        <li key={`${e.at}-${i}`} class="mono">
          <span class="dim">{clockTime(e.at)}</span>{' '}
          <span data-sentence>{apart.sentence(e.sentence, e.session, e.kind === 'answered' ? 'each' : 'first')}</span>
        </li>
      ))}
    </ul>
  );
}

// The history: the recent events, all or one project's, the log's bytes per day, and a day's
// events read back.
function History() {
  const projects = useCommand('projects_list', 'projects-changed');
  const [project, setProject] = useState<string | null>(null);
  const recent = useCommand('events_list', 'events-changed', project === null ? {} : { project });
  const stats = useCommand('events_history_stats', 'events-changed');
  const [day, setDay] = useState<string | null>(null);
  const [dayEvents, setDayEvents] = useState<LogEvent[] | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const open = (d: string) => {
    setDay(d);
    setSaid(null);
    call('events_history', daySpan(d)).then(setDayEvents, (e) => setSaid(errorText(e)));
  };
  const s = stats.value;
  return (
    <div class="card" data-testid="history">
      <div class="card-head"><h2 class="card-title">History</h2></div>
      {recent.value?.problem && <p class="answer-error" role="status">{recent.value.problem}</p>}
      {stats.error && <p class="answer-error" role="status" data-testid="history-stats-said">{stats.error}</p>}
      {s && (
        <div data-testid="history-stats">
          <p class="dim" data-testid="history-size">{historySizeText(s)}</p>
          <ul class="history-days">
            {s.days.map((d) => (
              <li key={d.day}>
                <button class="qbtn" data-day={d.day} aria-pressed={day === d.day} onClick={() => open(d.day)}>
                  {d.day}
                </button>{' '}<span class="mono dim" data-day-bytes={d.day}>{bytesText(d.bytes)}</span>
              </li>
            ))}
          </ul>
          {s.reads.map((r) => <p key={`${r.how}/${r.who}`} class="dim" data-testid="history-read">{readsText(r)}</p>)}
          <p class="dim">{s.notCounted}</p>
        </div>
      )}
      {said && <p class="answer-error" role="alert">{said}</p>}
      {day && dayEvents && <div data-testid="history-day"><h3 class="card-title">{day}</h3><EventRows events={dayEvents} /></div>}
      <h3 class="card-title">Recent</h3>
      <label class="dim">Of{' '}
        <select data-testid="history-project" value={project ?? ''}
          onChange={(e) => { const v = (e.target as HTMLSelectElement).value; setProject(v === '' ? null : v); }}>
          <option value="">every project</option>
          {(projects.value?.projects ?? []).map((p) => <option key={p.name} value={p.name}>{p.name}</option>)}
        </select>
      </label>
      {recent.error && <p class="answer-error" role="status" data-testid="history-recent-said">{recent.error}</p>}
      <EventRows testid="history-recent" events={eventsNewestFirst(recent.value?.events ?? [], 50)} />
    </div>
  );
}

// The agents' recent requests to the program's tool server, newest first, read again on request.
function ToolCalls() {
  const [open, setOpen] = useState(false);
  return (
    <details class="card" data-testid="tool-calls" open={open}
      onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}>
      <summary class="card-title">Tool calls</summary>
      {open && <ToolCallRows />}
    </details>
  );
}

// Read when the list opens, and again on request.
function ToolCallRows() {
  const calls = useCommand('tool_calls', null);
  useEffect(() => calls.refresh(), []);
  const rows = [...(calls.value ?? [])].reverse().slice(0, 50);
  return (
    <>
      {calls.error && <p class="answer-error" role="status">{calls.error}</p>}
      {calls.value && calls.value.length === 0 && <p class="dim" data-testid="tool-calls-none">No agent has called a tool yet.</p>}
      <ul class="history-events">
        {rows.map((c, i) => (
          <li key={`${c.at}-${i}`} class="mono" data-ok={c.ok ? 'true' : 'false'}>
            <span class="dim">{clockTime(c.at)}</span> <span data-tool-call>{toolCallText(c)}</span>
          </li>
        ))}
      </ul>
      <button class="qbtn" data-testid="tool-calls-read" onClick={() => calls.refresh()}>Read again</button>
    </>
  );
}

export function BoardRoom() {
  const [seat, setSeat] = useState<Seat>(MAIN_SEAT);
  return (
    <div class="board-room" data-testid="board-room">
      <TeamStrip />
      <SeatChoice seat={seat} onSeat={setSeat} />
      <Board key={seatKey(seat)} seat={seat} />
      <ToolCalls />
      <History />
    </div>
  );
}

// A repository orchestrator's board in the Build room, shown once it holds items.
function RepositoryBoard(props: { seat: Seat; name: string }) {
  const list = useCommand('board_list', 'board-changed', { seat: props.seat });
  if (!list.value || list.value.length === 0) return null;
  return (
    <section class="build-repository" data-build-repository={props.name}>
      <h2 class="card-title">{props.name}</h2>
      <Board seat={props.seat} />
    </section>
  );
}

// A project's Build room: the work items of its board, and of its repositories' orchestrators.
export function BuildRoom(props: { project: string }) {
  const projects = useCommand('projects_list', 'projects-changed');
  const repositories = projects.value?.projects.find((p) => p.name === props.project)?.repositories ?? [];
  return (
    <div class="board-room" data-testid="build-room">
      <Board seat={{ level: 'project', project: props.project, repository: null }} />
      {repositories.map((r) => (
        <RepositoryBoard key={r.path} name={r.name} seat={{ level: 'repository', project: props.project, repository: r.path }} />
      ))}
    </div>
  );
}
