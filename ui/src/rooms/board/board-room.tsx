// The Board room: a seat's work items by where they stand, with the evidence git confirmed and the
// tests run, each item moved by keyboard (Right and Left along the usual way, or a status button);
// the team strip of who works on what; and the history, with its bytes per day and the events of
// a day read back from the log's files. Every refusal is shown as the program words it.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type BoardItem, type ItemStatus, type LogEvent, type Seat, type SessionView, call } from '../../commands';
import { useCommand } from '../../store';
import {
  COLUMNS, MAIN_SEAT, MOVES, bytesText, daySpan, eventTime, eventsNewestFirst, evidenceLines, historySizeText,
  itemsByGroup, stepStatus, waitText,
} from './board';

function seatKey(seat: Seat): string {
  return seat.level === 'main' ? 'main' : `project:${seat.project ?? ''}`;
}

function SeatChoice(props: { seat: Seat; onSeat: (seat: Seat) => void }) {
  const projects = useCommand('projects_list', 'projects-changed');
  const names = projects.value?.projects.map((p) => p.name) ?? [];
  return (
    <label class="dim">Board of{' '}
      <select data-testid="board-seat" value={seatKey(props.seat)}
        onChange={(e) => {
          const v = (e.target as HTMLSelectElement).value;
          props.onSeat(v === 'main' ? MAIN_SEAT : { level: 'project', project: v.slice('project:'.length), repository: null });
        }}>
        <option value="main">the main orchestrator</option>
        {names.map((n) => <option key={n} value={`project:${n}`}>the project {n}</option>)}
      </select>
    </label>
  );
}

function ItemCard(props: { item: BoardItem; onMove: (item: BoardItem, status: ItemStatus) => void; busy: boolean }) {
  const { item } = props;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    const step = e.key === 'ArrowRight' ? 1 : e.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    e.preventDefault();
    const to = stepStatus(item.status, step);
    if (to) props.onMove(item, to);
  };
  const wait = waitText(item);
  return (
    <li class="card board-item" tabIndex={0} data-item={item.id} data-status={item.status} onKeyDown={onKeyDown}
      aria-label={`${item.id} ${item.title}, ${item.status}`}>
      <div class="card-head">
        <span class="mono dim">{item.id}</span>
        <h3 class="card-title">{item.title}</h3>
      </div>
      <p class="dim" data-testid="board-item-status">
        {item.status}{item.owner ? ` · ${item.owner.label}` : ''}{wait ? ` · ${wait}` : ''}
      </p>
      {item.picked && <p class="dim">picked: {item.picked}</p>}
      {evidenceLines(item).map((line) => <p key={line} class="mono dim" data-testid="board-evidence">{line}</p>)}
      <div class="button-row" role="group" aria-label={`Move ${item.id} to`}>
        {MOVES.filter((s) => s !== item.status).map((s) => (
          <button key={s} class="qbtn" data-move={s} disabled={props.busy} onClick={() => props.onMove(item, s)}>{s}</button>
        ))}
      </div>
    </li>
  );
}

function Board(props: { seat: Seat }) {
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
  const move = (item: BoardItem, status: ItemStatus) => {
    setBusy(true);
    setSaid(null);
    setFollow(item.id);
    call('board_move', { id: item.id, status })
      .then(() => list.refresh(), (e) => setSaid(errorText(e)))
      .finally(() => setBusy(false));
  };
  if (list.error && !list.value) return <p class="answer-error" role="alert" data-testid="board-said">{list.error}</p>;
  const groups = itemsByGroup(list.value ?? []);
  return (
    <div ref={root} data-testid="board">
      {said && <p class="answer-error" role="alert" data-testid="board-said">{said}</p>}
      {list.value && list.value.length === 0 && <p class="dim" data-testid="board-empty">No work items on this board.</p>}
      <div class="board-columns">
        {COLUMNS.map((c) => (
          <section key={c.group} class="board-column" data-group={c.group} aria-label={c.title}>
            <h2 class="card-title">{c.title} <span class="dim">{groups.get(c.group)?.length ?? 0}</span></h2>
            <ul class="board-list">
              {(groups.get(c.group) ?? []).map((item) => <ItemCard key={item.id} item={item} onMove={move} busy={busy} />)}
            </ul>
          </section>
        ))}
      </div>
    </div>
  );
}

function TeamOf(props: { lead: SessionView }) {
  const team = useCommand('team_of', 'team-changed', { session: props.lead.id });
  if (team.error) return <p class="answer-error" role="status">{team.error}</p>;
  if (!team.value || team.value.length === 0) return null;
  return (
    <div class="team-of" data-team-of={props.lead.id}>
      <span class="dim">{props.lead.label}:</span>
      {team.value.map((m) => (
        <span key={m.session} class="chip" data-member={m.session} data-status={m.status}>
          {m.label} · {m.status}{m.current ? ` · ${m.current.id} ${m.current.title}` : ''}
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

function EventRows(props: { events: LogEvent[]; testid?: string }) {
  return (
    <ul class="history-events" data-testid={props.testid}>
      {props.events.map((e, i) => (
        <li key={`${e.at}-${i}`} class="mono"><span class="dim">{eventTime(e.at)}</span> <span data-sentence>{e.sentence}</span></li>
      ))}
    </ul>
  );
}

// The history: the recent events, the log's bytes per day, and a day's events read back.
function History() {
  const recent = useCommand('events_list', 'events-changed', {});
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
          {s.reads.map((r) => <p key={`${r.how}/${r.who}`} class="dim">{r.who}, {r.how}: {r.times} times this month</p>)}
          <p class="dim">{s.notCounted}</p>
        </div>
      )}
      {said && <p class="answer-error" role="alert">{said}</p>}
      {day && dayEvents && <div data-testid="history-day"><h3 class="card-title">{day}</h3><EventRows events={dayEvents} /></div>}
      <h3 class="card-title">Recent</h3>
      <EventRows testid="history-recent" events={eventsNewestFirst(recent.value?.events ?? [], 50)} />
    </div>
  );
}

export function BoardRoom() {
  const [seat, setSeat] = useState<Seat>(MAIN_SEAT);
  return (
    <div class="board-room" data-testid="board-room">
      <TeamStrip />
      <SeatChoice seat={seat} onSeat={setSeat} />
      <Board seat={seat} />
      <History />
    </div>
  );
}
