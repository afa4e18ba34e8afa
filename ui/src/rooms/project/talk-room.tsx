// A project's Talk: its orchestrators' and helpers' conversations as their transcripts keep them,
// with a box to say something to the one open, its terminal to watch, the orchestrator's brief and
// whether its talk is kept apart from the work the loop routes.

import '../team/team.css';
import './project-rooms.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type AgentKind, type SeatRow, type SessionView, call } from '../../commands';
import { escapeCloses, handKeyboardTo, useFocusReturn } from '../../focus';
import { useCommand } from '../../store';
import { type InboxCard, openNewestFirst } from '../inbox/inbox';
import { WatchView } from '../../terminal/watch-view';
import { AGENTS, agentInfo, sessionState, stoppedByYou } from '../team/sessions';
import { ThreadView } from '../team/thread-view';
import { projectSeat, seatOf, talkSessions } from './project';
import { SessionPicker } from './session-picker';
import { useProject } from './use-project';

export function TalkRoom(props: { project: string }) {
  const listed = useCommand('sessions_list', 'sessions-changed');
  const cards = useCommand('inbox_list', 'inbox-changed');
  const project = useProject(props.project);
  const talks = project ? talkSessions(listed.value ?? [], project) : [];
  const [open, setOpen] = useState<string | null>(null);
  const current = talks.find((s) => s.id === open) ?? talks[0] ?? null;
  const [watching, setWatching] = useState(false);

  // The seats of the talk split name the sessions sitting in them: read again as the list changes.
  // A refused reading is said until one comes back; a refused choice until the next is made.
  const split = useCommand('talk_split_list', 'sessions-changed');
  const rows: SeatRow[] | null = split.value;
  const [said, setSaid] = useState<string | null>(null);
  const seat = rows === null ? null : (current && seatOf(rows, current, props.project)) ?? projectSeat(rows, props.project);
  const keepApart = (on: boolean) => {
    if (!seat) return;
    setSaid(null);
    const sent = split.sending();
    call('talk_split_set', { seat: seat.seat, on }).then((r) => split.set(r, sent), (e) => setSaid(errorText(e)));
  };

  const [brief, setBrief] = useState(false);
  const briefButton = useRef<HTMLButtonElement>(null);
  const repositoryOrchestrator = current?.role === 'orchestrator' && current.level === 'repository' ? current : null;

  return (
    <div class="talk" data-testid="talk-room">
      <div class="talk-head">
        <label class="toggle-row" title="Its talk is then kept for the orchestrator loop, which this build can't turn on">
          <input type="checkbox" data-testid="talk-apart" checked={seat?.on ?? false} disabled={!seat}
            onChange={(e) => keepApart((e.target as HTMLInputElement).checked)} />
          Keep talk apart from the work
        </label>
        <button class="qbtn" ref={briefButton} data-testid="talk-brief" aria-expanded={brief}
          onClick={() => setBrief(!brief)}>
          Its brief
        </button>
      </div>
      {seat && <p class="dim talk-seat" data-testid="talk-seat">{seatLine(seat)}</p>}
      {seat?.note && <p class="answer-error" role="status" data-testid="talk-apart-note">{seat.note}</p>}
      {(said ?? split.error) && <p class="answer-error" role="status" data-testid="talk-said">{said ?? split.error}</p>}
      {brief && (
        <Brief project={props.project} repository={repositoryOrchestrator?.repoPath ?? null}
          onClose={() => setBrief(false)} opener={() => briefButton.current} />
      )}
      {!talks.some((s) => s.role === 'orchestrator' && s.level !== 'repository' && s.live) && (
        <StartOrchestrator project={props.project} nobody={talks.length === 0}
          onStarted={(s) => { setOpen(s.id); setWatching(false); }} />
      )}
      {talks.length > 0 && (
        <div class="talk-body">
          <SessionPicker label="Conversations" sessions={talks} open={current?.id ?? null} testid="talk-sessions"
            onOpen={(id) => { setOpen(id); setWatching(false); }} />
          {current && (
            <div class="talk-main" data-testid="talk-open" data-session={current.id}>
              <div class="talk-bar">
                <span class="talk-title">{current.label}</span>
                <span class="dim" data-testid="talk-state">{talkState(current, cards.value ?? [])}</span>
                <span class="spacer" />
                <button class="qbtn" data-testid="talk-watch" aria-pressed={watching} onClick={() => setWatching(!watching)}>
                  {watching ? 'Stop watching' : 'Watch its terminal'}
                </button>
              </div>
              <div class="talk-thread">
                <ThreadView key={current.id} sessionId={current.id} agent={agentInfo(current.agent).name} live={current.live} />
              </div>
              {watching && <WatchView key={current.id} sessionId={current.id} label={current.label} />}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

// The orchestrator's brief as the program writes it into its folder from the project as it stands.
function Brief(props: { project: string; repository: string | null; onClose: () => void; opener: () => HTMLElement | null }) {
  const [brief, setBrief] = useState<{ path: string; text: string | null } | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const close = useRef<HTMLButtonElement>(null);
  useFocusReturn(props.opener);
  useEffect(() => {
    const level = props.repository === null ? 'project' : 'repository';
    call('orchestrator_brief', { level, project: props.project, repository: props.repository })
      .then(setBrief, (e) => setSaid(errorText(e)))
      .finally(() => close.current?.focus());
  }, [props.project, props.repository]);
  return (
    <section class="talk-brief" aria-label="Its brief" data-testid="talk-brief-sheet" onKeyDown={escapeCloses(props.onClose)}>
      <div class="talk-bar">
        <span class="mono dim talk-brief-path" data-testid="talk-brief-path">{brief?.path ?? ''}</span>
        <span class="spacer" />
        <button class="qbtn" ref={close} data-testid="talk-brief-close" onClick={props.onClose}>Close</button>
      </div>
      {said && <p class="answer-error" role="status" data-testid="talk-brief-said">{said}</p>}
      {brief && (
        <pre class="talk-brief-text" data-testid="talk-brief-text" tabIndex={0}>
          {brief.text ?? 'Its brief was written there, but could not be read back.'}
        </pre>
      )}
    </section>
  );
}

// How the conversation's session stands: while it waits on a question of its own (its folder's
// trust, a permission) it is not "running" but waiting for the person, in the Inbox.
function talkState(s: SessionView, cards: InboxCard[]): string {
  if (s.live && openNewestFirst(cards).some((c) => c.fromSession === s.id)) return 'waits for your answer in the Inbox';
  return sessionState(s, stoppedByYou.has(s.id));
}

// What a seat's orchestrator does in this build. No loop program comes with it, so an orchestrator
// is offered none of the program's own tools, whether its talk is kept apart or not: it cannot
// start, tell or land a helper, and the person does.
function seatLine(seat: SeatRow): string {
  const talk = seat.on ? 'its talk is kept apart for the orchestrator loop, which this build can\'t turn on' : 'it talks with you';
  return `${seat.label}: ${talk}. In this build it is offered none of the program's tools: you start, tell and land `
    + 'its helpers, in the Team room, from the Inbox and with Land.';
}

// A project whose orchestrator is not running: started here, in the AI app chosen. Started, its
// conversation opens and the keyboard goes to what to say to it.
function StartOrchestrator(props: { project: string; nobody: boolean; onStarted: (s: SessionView) => void }) {
  const [agent, setAgent] = useState<AgentKind>('claude');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const start = () => {
    setBusy(true);
    setSaid(null);
    const pressed = button.current;
    call('orchestrator_start', { project: props.project, agent, cols: 120, rows: 36 })
      .then((s: SessionView) => {
        setSaid(`${s.label} is starting.`);
        props.onStarted(s);
        handKeyboardTo(() => document.querySelector(
          `[data-testid=talk-open][data-session="${CSS.escape(s.id)}"] [data-testid=thread-say] textarea`), pressed);
      }, (e) => {
        setSaid(errorText(e));
        handKeyboardTo(() => button.current, pressed);
      })
      .finally(() => setBusy(false));
  };
  return (
    <div class="talk-start" data-testid="talk-start">
      <p class="dim" data-testid="talk-start-note">
        {props.nobody ? `Nobody talks for ${props.project} yet: start its orchestrator to talk with it.`
          : `The orchestrator of ${props.project} is not running: start it to talk with it.`}
      </p>
      <div class="button-row">
        <select class="field" aria-label="AI app" data-testid="talk-start-agent" value={agent}
          onChange={(e) => setAgent((e.target as HTMLSelectElement).value as AgentKind)}>
          {AGENTS.filter((a) => a.kind !== 'shell').map((a) => <option key={a.kind} value={a.kind}>{a.name}</option>)}
        </select>
        <button class="btn" data-testid="talk-start-button" ref={button} disabled={busy} onClick={start}>
          {busy ? 'Starting…' : 'Start its orchestrator'}
        </button>
      </div>
      {said && <p role="status" data-testid="talk-start-said">{said}</p>}
    </div>
  );
}
