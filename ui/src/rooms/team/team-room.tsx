import './team.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { channel, errorText, isNative, listen } from '../../bridge';
import { call } from '../../commands';
import { keyboardOnNothing, returnFocusNextFrame } from '../../focus';
import { takeSessionWish, takeStartWish } from '../../navigation';
import type { Room } from '../../rooms';
import { storeFor, useCommand } from '../../store';
import { gridFor } from '../../terminal/stream';
import { TerminalView, measureCell } from '../../terminal/terminal-view';
import {
  type EndedOffers, type SessionView, accountsText, agentInfo, paneOffers, seatText, sessionPlace, sessionState, sessionTell,
  sessionWhere, startedText, stopForYou, stoppedByYou,
} from './sessions';
import { SessionTell, useKnownSessions, useSessionTasks } from './session-tell';
import { AccountSheet } from './account-sheet';
import { ConductPanel } from './conduct-panel';
import { Glance } from './glance';
import { ModelPanel } from './model-panel';
import { QueuePanel } from './queue-panel';
import { ReviewPanel } from './review-panel';
import { RoomShown, useRoomShown } from './shown';
import { SessionLandSheet } from '../../landing/land-sheet';
import { entriesInScope, projectOfFolder } from '../../landing/land';
import { StartAgent } from './start-form';
import { StopQuestion } from './stop-question';
import { StructuredPane, StructuredSessions } from './structured-view';
import { ThreadView } from './thread-view';

// The session whose terminal (or, for a step-by-step session, whose steps) was open, and whether its
// terminal had the keyboard, kept while the person visits other rooms.
let lastOpen: string | null = null;
let terminalHadKeyboard = false;
// Whether the open session's thread is shown beside its terminal, kept for the run.
let threadShown = false;

// The room's code comes once the window's first frame is up; from then on the session list is kept
// as the program announces its changes, so that the room opens with its sessions already in it and
// the keyboard can go to them at once.
if (isNative()) storeFor('sessions_list', 'sessions-changed').watch(() => {});

// The Team room: the agents' sessions in a list beside the open session's terminal, and the form
// that starts a new agent. Once visited it stays in the page, out of sight while another room is
// shown (`shown`), so that coming back finds it as it was left, drawn at once.
export function TeamRoom(props: { room: Room; takeKeyboard: boolean; shown?: boolean }) {
  const shown = props.shown ?? true;
  const listed = useCommand('sessions_list', 'sessions-changed');
  const sessions = listed.value;
  const problem = listed.error;
  // A session another room started (a terminal on a machine elsewhere) opens with the keyboard.
  const [wished] = useState(takeSessionWish);
  if (wished !== null) lastOpen = wished;
  const [open, setOpenState] = useState<string | null>(lastOpen);
  // The session whose terminal should take the keyboard once it is open.
  const [focusFor, setFocusFor] = useState<string | null>(wished);
  const promised = useRef(focusFor);
  promised.current = focusFor;
  const inSight = useRef(shown);
  inSight.current = shown;
  // What the room said of an act that closed the pane (a session cleared away), until the next one.
  const [roomSaid, setRoomSaid] = useState<string | null>(null);
  // Every session's last lines side by side, in place of the open terminal.
  const [glancing, setGlancing] = useState(false);
  const glanceButton = useRef<HTMLButtonElement>(null);
  // Whether the keyboard came into the room during this visit, and whether it was last in the
  // terminal then.
  const keyboardIn = useRef<boolean | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const mainRef = useRef<HTMLDivElement>(null);
  const sideRef = useRef<HTMLElement>(null);

  // The step-by-step sessions of this run: each is in the list, and opens its steps in place of a
  // terminal.
  const structuredList = useCommand('c2_list', 'c2-event');
  const setOpen = (id: string | null) => {
    lastOpen = id;
    setOpenState(id);
    setGlancing(false);
    if (id !== null) setRoomSaid(null);
  };
  // With a session open the start form folds away, so the session has the room; it comes back on
  // demand, over the session, until Escape folds it again or a start opens the new session.
  const [unfolded, setUnfolded] = useState(false);
  const unfoldButton = useRef<HTMLButtonElement>(null);
  const [keyboardTo, setKeyboardTo] = useState<'form' | 'unfold' | null>(null);
  useEffect(() => {
    if (keyboardTo === 'form') showForm();
    else if (keyboardTo === 'unfold') unfoldButton.current?.focus();
    if (keyboardTo !== null) setKeyboardTo(null);
  }, [keyboardTo]);
  // The form with the keyboard in its first field, scrolled so that all of it is in view (Start
  // too) where the column has the height, else from its top.
  const showForm = () => {
    const side = sideRef.current;
    const form = side?.querySelector<HTMLElement>('.start-agent');
    if (!side || !form) return;
    form.querySelector<HTMLElement>('select')?.focus({ preventScroll: true });
    const f = form.getBoundingClientRect();
    const column = side.getBoundingClientRect();
    if (f.bottom > column.bottom || f.top < column.top)
      side.scrollTop += f.top < column.top ? f.top - column.top : Math.min(f.bottom - column.bottom, f.top - column.top);
  };
  const unfold = (open: boolean) => {
    setUnfolded(open);
    setKeyboardTo(open ? 'form' : 'unfold');
  };

  // Once a session has left the list by the person's act in its pane, the keyboard goes on from the
  // act's button to the line after it in the list, else the one before, else the start form, in the
  // frame the pane goes in, so it never rests on nothing.
  const [handOn, setHandOn] = useState<{ to: string | null } | null>(null);
  useLayoutEffect(() => {
    if (handOn === null) return;
    setHandOn(null);
    if (!keyboardOnNothing()) return;
    const line = handOn.to === null ? null
      : listRef.current?.querySelector<HTMLElement>(`[data-session="${CSS.escape(handOn.to)}"]`);
    if (line) line.focus();
    else showForm();
  }, [handOn]);

  // A start another room asked for (an agent in a repository) sets the form to it, unfolded.
  const [startWish, setStartWish] = useState(takeStartWish);
  // Back to the terminal when it had the keyboard, else to the list, or to the form when there is
  // no session open.
  const placeKeyboard = () => {
    if (lastOpen !== null && terminalHadKeyboard) setFocusFor(lastOpen);
    else if (lastOpen !== null) focusList();
    else sideRef.current?.querySelector<HTMLElement>('.start-agent select')?.focus();
  };
  const placeOnceListed = useRef(false);
  useLayoutEffect(() => {
    if (!listed.loaded || !placeOnceListed.current) return;
    placeOnceListed.current = false;
    if (inSight.current) placeKeyboard();
  }, [listed.loaded]);
  // Each visit: a session another room asked to show opens with the keyboard; coming into the room
  // by its key, the keyboard goes back to the terminal when it had it, else to the list or the form.
  // Opened from the rail, the keyboard stays in the rail: the terminal takes it only when the person
  // puts it there. Before the room's first picture, so that it is drawn with the keyboard in place.
  const firstVisit = useRef(true);
  useLayoutEffect(() => {
    if (!shown) return;
    const first = firstVisit.current;
    firstVisit.current = false;
    const wish = first ? wished : takeSessionWish();
    const start = first ? null : takeStartWish();
    keyboardIn.current = null;
    if (wish !== null) {
      if (wish !== open) setOpen(wish);
      setFocusFor(wish);
    } else if (start !== null) {
      setStartWish(start);
      setUnfolded(true);
      setKeyboardTo('form');
    } else if (props.takeKeyboard) {
      // On the first visit the list may still be on its way: the keyboard waits for it, so that the
      // room it lands in holds its sessions (a key after it reaches them).
      if (listed.loaded) placeKeyboard();
      else placeOnceListed.current = true;
    }
    // Leaving, the room remembers whether its terminal had the keyboard, or was still to take it (the
    // person left before it was open); a visit during which the keyboard never came into the room
    // (it stayed in the rail) changes nothing.
    return () => {
      if (promised.current !== null && promised.current === lastOpen) terminalHadKeyboard = true;
      else if (keyboardIn.current !== null) terminalHadKeyboard = keyboardIn.current;
    };
  }, [shown]);

  const list = sessions ?? [];
  const current = list.find((s) => s.id === open) ?? null;
  const openStructured = (structuredList.value ?? []).find((s) => s.id === open) ?? null;
  // A glance shows terminals, which step-by-step sessions have none of.
  const glanced = list.filter((s) => !(structuredList.value ?? []).some((c) => c.id === s.id));
  // A structured session just started from its form: its pane, once it comes, takes the keyboard.
  const structuredKeyboard = useRef<string | null>(null);
  useEffect(() => {
    if (openStructured && structuredKeyboard.current === openStructured.id) structuredKeyboard.current = null;
  }, [openStructured?.id]);
  // Until the list is read, the session that was open is taken to be there still, so the room is
  // drawn once in the layout it settles in.
  const paneOpen = openStructured !== null || current !== null || (!listed.loaded && open !== null);
  const folded = paneOpen && !unfolded;

  // The grid a new terminal gets at its start: what fits the terminal's pane now.
  const grid = () => {
    const body = mainRef.current?.querySelector<HTMLElement>('.term-body');
    const cell = measureCell();
    // Less the terminal's margins and its scroll bar.
    return body ? gridFor(body.clientWidth - 22, body.clientHeight - 12, cell.width, cell.height) : { cols: 120, rows: 36 };
  };

  // A started session joins the list (in place of the ended one it resumes, when it resumes one) and
  // opens; its terminal takes the keyboard when `focus` says so.
  const take = (session: SessionView, replaces: string | undefined, focus: boolean) => {
    listed.set((sessions ?? []).filter((s) => s.id !== session.id && s.id !== replaces).concat(session));
    setOpen(session.id);
    setUnfolded(false);
    if (focus) setFocusFor(session.id);
    listed.refresh();
  };
  const started = (session: SessionView, replaces?: string) => {
    if (!inSight.current) {
      // Started after the person left the room: it opens, and its terminal takes the keyboard when
      // they come back by the room's key.
      take(session, replaces, false);
      terminalHadKeyboard = true;
      return;
    }
    take(session, replaces, true);
  };

  // The open session's line, else the first: a selector list would find the first line either way.
  const focusList = () => (listRef.current?.querySelector<HTMLElement>('[aria-selected=true]') ??
    listRef.current?.querySelector<HTMLElement>('[role=option]'))?.focus();

  const glance = (on: boolean) => {
    setGlancing(on);
    if (!on) returnFocusNextFrame(() => glanceButton.current);
  };

  // Out of sight the room keeps no name of the page's room: the room in sight has it.
  return (
    <RoomShown.Provider value={shown}>
      <section class={folded ? 'team has-pane' : 'team'} aria-labelledby={shown ? 'room-title' : undefined}
        data-testid="team-room" hidden={!shown}
        onFocusIn={(e) => { keyboardIn.current = !!(e.target as HTMLElement).closest('[data-testid=terminal-view]'); }}>
        <aside class="team-side" ref={sideRef}>
          <header class="team-head">
            <h1 id={shown ? 'room-title' : undefined}>{props.room.name}</h1>
            <p class="room-hint">{props.room.hint}</p>
          </header>
          <SessionList sessions={list} loaded={listed.loaded} problem={problem} open={open} listRef={listRef}
            onOpen={setOpen} onEnter={(id) => {
              if (id !== open) setOpen(id);
              setFocusFor(id);
            }} glancing={glancing} glanceButton={glanceButton}
            onGlance={() => glance(!glancing)} />
          {folded && (
            <div class="start-folded">
              <button class="btn" ref={unfoldButton} data-testid="start-unfold" onClick={() => unfold(true)}>
                Start an agent…
              </button>
            </div>
          )}
          <StartAgent grid={grid} onStarted={started} hidden={folded} wish={startWish}
            onClose={paneOpen ? () => unfold(false) : undefined} />
          <StructuredSessions formHidden={folded} onOpen={(id, keys) => {
            structuredKeyboard.current = keys ? id : null;
            setOpen(id);
          }} />
          <ConductPanel />
        </aside>
        <div class="team-main" ref={mainRef}>
          {glancing ? (
            <Glance sessions={glanced} onClose={() => glance(false)} onOpen={(id) => {
              setOpen(id);
              setFocusFor(id);
            }} />
          ) : openStructured ? (
            <StructuredPane key={openStructured.id} summary={openStructured}
              takeKeyboard={structuredKeyboard.current === openStructured.id} />
          ) : current ? (
            <SessionPane key={current.id} session={current} wantFocus={focusFor === current.id}
              onFocused={() => setFocusFor(null)} onLeave={focusList} grid={grid}
              onResumed={(session) => started(session, current.id)}
              onDismissed={(sentence) => {
                const ids = list.map((x) => x.id);
                const at = ids.indexOf(current.id);
                listed.set((sessions ?? []).filter((x) => x.id !== current.id));
                setOpen(null);
                setRoomSaid(sentence ?? null);
                listed.refresh();
                setHandOn({ to: ids[at + 1] ?? ids[at - 1] ?? null });
              }} />
          ) : (
            <div class="term-frame">
              <div class="term-bar"><span class="dim">No terminal open</span></div>
              <div class="term-body term-empty">
                {roomSaid ? <p role="status" data-testid="room-said">{roomSaid}</p> : (
                  <p class="dim">
                    {list.length === 0 ? 'Start an agent to see its terminal here.' : 'Choose a session to see its terminal.'}
                  </p>
                )}
              </div>
            </div>
          )}
        </div>
      </section>
    </RoomShown.Provider>
  );
}

function SessionList(props: {
  sessions: SessionView[];
  loaded: boolean;
  problem: string | null;
  open: string | null;
  listRef: { current: HTMLDivElement | null };
  onOpen: (id: string) => void;
  // Enter on a session's line: it opens, with the keyboard in its pane.
  onEnter: (id: string) => void;
  glancing: boolean;
  glanceButton: { current: HTMLButtonElement | null };
  onGlance: () => void;
}) {
  const tasks = useSessionTasks();
  const known = useKnownSessions();
  const onKeyDown = (e: KeyboardEvent) => {
    const ids = props.sessions.map((s) => s.id);
    if (ids.length === 0) return;
    // From the line that has the keyboard: the open session's, or the one it was handed on to once
    // the session before it left the list.
    const line = (e.target as HTMLElement).closest<HTMLElement>('[role=option]')?.dataset.session;
    const i = ids.indexOf(line ?? props.open ?? '');
    let next: number | null = null;
    if (e.key === 'ArrowDown') next = Math.min(ids.length - 1, i + 1);
    else if (e.key === 'ArrowUp') next = Math.max(0, i < 0 ? 0 : i - 1);
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = ids.length - 1;
    else if (e.key === 'Enter' && i >= 0) {
      e.preventDefault();
      props.onEnter(ids[i]);
      return;
    }
    if (next === null) return;
    e.preventDefault();
    props.onOpen(ids[next]);
    props.listRef.current?.querySelector<HTMLElement>(`[data-session="${CSS.escape(ids[next])}"]`)?.focus();
  };
  return (
    <div class="sessions">
      <div class="side-head">
        <h2 class="side-title">Sessions</h2>
        {props.sessions.length > 0 && (
          <button class="btn btn-small" data-testid="glance-button" aria-pressed={props.glancing} ref={props.glanceButton}
            title="Every session's last lines, side by side" onClick={props.onGlance}>
            Glance
          </button>
        )}
      </div>
      {props.problem && <p class="answer-error" role="status" data-testid="sessions-problem">{props.problem}</p>}
      {props.loaded && props.sessions.length === 0 && !props.problem && <p class="dim sessions-none">No sessions yet.</p>}
      <div class="session-list" role="listbox" aria-label="Sessions" ref={props.listRef} onKeyDown={onKeyDown}
        data-testid="session-list">
        {props.sessions.map((s, i) => {
          const isOpen = s.id === props.open;
          const tabbable = isOpen || (props.open === null && i === 0) ||
            (!props.sessions.some((x) => x.id === props.open) && i === 0);
          return (
            <div key={s.id} role="option" aria-selected={isOpen} tabIndex={tabbable ? 0 : -1} data-session={s.id}
              class={isOpen ? 'session-item is-open' : 'session-item'} title={s.cwd}
              onClick={() => props.onOpen(s.id)} onDblClick={() => props.onEnter(s.id)}>
              <span class={s.live ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
              <span class="session-label">{s.label}</span>
              <span class="session-when mono dim">{startedText(s.startedAt)}</span>
              {/* Helpers of one repository carry one label: what tells them apart has a line of its own. */}
              <SessionTell session={s} task={tasks.get(s.id) ?? null} />
              <span class="session-sub dim">
                {seatText(s)} · <span data-testid="session-state">{sessionState(s, stoppedByYou.has(s.id))}</span>
                {' · '}{sessionTell(s, tasks.get(s.id) ?? null) === s.branch ? sessionWhere(s, known.get(s.id)?.landed)
                  : sessionPlace(s, known.get(s.id)?.landed)}
                {accountsText(s) && <> · <span data-testid="session-accounts">{accountsText(s)}</span></>}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function SessionPane(props: {
  session: SessionView;
  wantFocus: boolean;
  onFocused: () => void;
  onLeave: () => void;
  grid: () => { cols: number; rows: number };
  onResumed: (session: SessionView) => void;
  // The session left the list: dismissed, or cleared away (with the program's sentence of what went).
  onDismissed: (sentence?: string) => void;
}) {
  const s = props.session;
  const inSight = useRoomShown();
  const [said, setSaid] = useState<string | null>(null);
  const [ending, setEnding] = useState<'resume' | 'dismiss' | 'clear' | null>(null);
  // Resuming, dismissing or clearing away an ended session; what the program refuses is shown as it
  // says it. While one runs, its button says so and ignores presses, but keeps the keyboard (a
  // disabled one would hand it to nothing): a refusal leaves it there, and what the act brings (the
  // resumed session's terminal, the next line of the list) takes it on.
  const endingNow = useRef(false);
  const act = (run: () => Promise<void>) => (e: MouseEvent) => {
    if (endingNow.current) return;
    endingNow.current = true;
    (e.currentTarget as HTMLElement).focus();
    void run().finally(() => { endingNow.current = false; });
  };
  const resume = async () => {
    setEnding('resume');
    setSaid(null);
    const events = channel(() => {});
    try {
      props.onResumed(await call('session_resume', { id: s.id, ...props.grid(), onEvent: events }));
    } catch (e) {
      setSaid(errorText(e));
    } finally {
      events?.close();
      setEnding(null);
    }
  };
  const end = async (how: 'dismiss' | 'clear') => {
    setEnding(how);
    setSaid(null);
    try {
      if (how === 'clear') props.onDismissed(await call('session_clear', { id: s.id }));
      else {
        await call('session_dismiss', { id: s.id });
        props.onDismissed();
      }
    } catch (e) {
      setSaid(errorText(e));
    } finally {
      setEnding(null);
    }
  };
  const [asking, setAsking] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [focused, setFocused] = useState(false);
  const [reviewing, setReviewing] = useState(false);
  // What an ended session still offers, read once it has ended and again as sessions change (see
  // `paneOffers`). An answer that does not come offers everything: each act says why not when it
  // cannot.
  const [offered, setOffered] = useState<EndedOffers | null>(null);
  useEffect(() => {
    setOffered(null);
    if (s.live) return;
    let current = true;
    const read = () => endedOffers(s).then((o) => current && setOffered(o));
    void read();
    const unlisten = listen('sessions-changed', read);
    return () => {
      current = false;
      unlisten();
    };
  }, [s.id, s.live]);
  const offers = paneOffers(s, s.live ? null : offered);
  const known = !s.live && offered !== null;
  const knownNow = useRef(known);
  knownNow.current = known;
  const folderGone = known && !offered.folder;
  // A stopped helper's work in a worktree of its own can land from here.
  const [landing, setLanding] = useState(false);
  const landButton = useRef<HTMLButtonElement>(null);
  const dismissButton = useRef<HTMLButtonElement>(null);
  // The terminal is where the person types to the agent. The thread (its conversation, with a box
  // to say something as the person) and the queue (words for its next step) open on demand.
  const talks = s.agent === 'claude' || s.agent === 'codex';
  const [accounting, setAccounting] = useState(false);
  const accountButton = useRef<HTMLButtonElement>(null);
  const [threading, setThreading] = useState(threadShown);
  const [queueing, setQueueing] = useState(false);
  const queueButton = useRef<HTMLButtonElement>(null);
  const stopButton = useRef<HTMLButtonElement>(null);
  const resumeButton = useRef<HTMLButtonElement>(null);
  // A stopped session's terminal takes no typing: the keyboard meant for it goes to what can still
  // be done with it, once that is known: Resume, else Land…, else Dismiss.
  const endedActs = () => (knownNow.current ? resumeButton.current ?? landButton.current ?? dismissButton.current : null);
  useEffect(() => {
    if (!props.wantFocus || !known) return;
    endedActs()?.focus();
    props.onFocused();
  }, [props.wantFocus, known]);
  // Once the person said yes, the keyboard waits on Stop (saying "Stopping…") for what the ended
  // session offers: the stop answers before the session's end reaches its record, and what it still
  // offers is read after that. Stop stays until then, and the keyboard goes on from it to the first
  // of those, so it never rests on nothing on the way.
  const [stopGiven, setStopGiven] = useState(false);
  const stop = () => {
    stopButton.current?.focus();
    setAsking(false);
    setStopping(true);
    setSaid(null);
    setStopGiven(true);
    stopForYou(s.id).catch((e) => {
      setStopGiven(false);
      setSaid(errorText(e));
    }).finally(() => setStopping(false));
  };
  const stopShown = offers.stop || (stopGiven && !known);
  useLayoutEffect(() => {
    if (!stopGiven || !known) return;
    setStopGiven(false);
    if (keyboardOnNothing()) endedActs()?.focus();
  }, [stopGiven, known]);
  const agent = agentInfo(s.agent).name;
  const task = useSessionTasks().get(s.id) ?? null;
  const place = sessionPlace(s, useKnownSessions().get(s.id)?.landed);
  const state = sessionState(s, stoppedByYou.has(s.id));
  const accounts = accountsText(s);
  // Who, where, the folder, then what can be done. The bar wraps by these groups rather than squeeze
  // names to slivers: a group that does not fit beside the ones before it takes the next line. The
  // folder fills what is left of its line and gives way first.
  return (
    <div class={focused ? 'term-frame is-focused' : 'term-frame'} data-testid="session-pane">
      <div class="term-bar term-bar-wraps">
        <span class="term-group">
          <span class={s.live ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
          <span class="term-title" title={s.label}>{s.label}</span>
          <span class="dim term-part" title={agent}>{agent}</span>
        </span>
        {task && <span class="term-group term-task" data-testid="pane-task" title={task}>{task}</span>}
        <span class="term-group">
          <span class="dim term-part" title={place}>{place}</span>
          {accounts && <span class="dim term-part" title={accounts}>{accounts}</span>}
        </span>
        <span class="mono dim term-cwd" title={s.cwd}>{s.cwd}</span>
        <span class="term-acts">
          {focused && <span class="term-keys dim">Ctrl+Shift+C copy · V paste · L list</span>}
          <span class="dim term-state" data-testid="pane-state" title={state}>{state}</span>
          {folderGone && s.worktree && <span class="dim term-state" data-testid="pane-gone">its worktree is gone</span>}
          {talks && (
            <button class="btn" data-testid="thread-button" aria-pressed={threading}
              title="Its conversation as its transcript keeps it, with a box to say something as you"
              onClick={() => { threadShown = !threading; setThreading(!threading); }}>
              {threading ? 'Close thread' : 'Thread'}
            </button>
          )}
          {offers.queue && (
            <button class="btn" data-testid="queue-toggle" ref={queueButton} aria-pressed={queueing}
              title="Words held for its next step, typed in once it is between steps"
              onClick={() => setQueueing(!queueing)}>
              Queue
            </button>
          )}
          {offers.account && (
            <button class="btn" data-testid="account-button" ref={accountButton} aria-expanded={accounting}
              title="The account it runs under, and your others" onClick={() => setAccounting(!accounting)}>
              Account…
            </button>
          )}
          {offers.review && (
            <button class="btn" data-testid="review-button" aria-pressed={reviewing} onClick={() => setReviewing(!reviewing)}>
              {reviewing ? 'Close review' : 'Review'}
            </button>
          )}
          {offers.land && (
            <button class="btn" data-testid="land-button" ref={landButton} aria-expanded={landing}
              title="Land its work: what would land and its checks first" onClick={() => setLanding(!landing)}>
              Land…
            </button>
          )}
          {stopShown && (
            // Busy, it keeps the keyboard rather than drop it: a disabled button would hand it to nothing.
            <button class="btn" data-testid="stop-button" ref={stopButton} aria-disabled={stopping || asking || !s.live}
              onClick={() => { if (s.live && !stopping && !asking) setAsking(true); }}>
              {stopping || !s.live ? 'Stopping…' : 'Stop'}
            </button>
          )}
          {offers.resume && (
            <button class="btn" data-testid="resume-button" ref={resumeButton} onClick={act(resume)}
              aria-disabled={ending !== null}>
              {ending === 'resume' ? 'Resuming…' : 'Resume'}
            </button>
          )}
          {offers.end && (
            <button class="btn" data-testid="dismiss-button" ref={dismissButton} onClick={act(() => end('dismiss'))}
              aria-disabled={ending !== null}>
              {ending === 'dismiss' ? 'Dismissing…' : 'Dismiss'}
            </button>
          )}
          {offers.end && (
            <button class="btn" data-testid="clear-button" onClick={act(() => end('clear'))} aria-disabled={ending !== null}
              title="Takes it off the list with its worktree and branch, when nothing in them would be lost">
              {ending === 'clear' ? 'Clearing…' : 'Clear away'}
            </button>
          )}
        </span>
      </div>
      {asking && s.live && (
        <StopQuestion session={s} onYes={stop} onNo={() => setAsking(false)}
          opener={() => (knownNow.current ? endedActs() : stopButton.current)} />
      )}
      {said && <p class="answer-error term-bar-said" role="status" data-testid="pane-said">{said}</p>}
      {/* What opens under the bar on request, in one box that gives way before the terminal does. */}
      <div class="term-panels" data-testid="pane-panels">
        {accounting && offers.account && (
          <AccountSheet session={s} onClose={() => setAccounting(false)} opener={() => accountButton.current} />
        )}
        {offers.model && (
          <ModelPanel session={s} onRestarted={props.onResumed} />
        )}
        {offers.queue && (
          <QueuePanel sessionId={s.id} open={queueing} onOpen={() => setQueueing(true)} onClose={() => {
            setQueueing(false);
            queueButton.current?.focus();
          }} />
        )}
        {reviewing && offers.review && <ReviewPanel session={s} />}
      </div>
      {/* Open, the sheet stays while its landing takes the worktree away: it tells how it ended. */}
      {landing && !s.live && (
        <SessionLandSheet session={s} onClose={() => setLanding(false)}
          opener={() => landButton.current ?? endedActs()} />
      )}
      <div class="term-split">
        <div class="term-body">
          <TerminalView sessionId={s.id} name={s.label} live={s.live} wantFocus={props.wantFocus && s.live} onFocused={props.onFocused}
            onLeave={props.onLeave} onFocusChange={setFocused} stoppedByYou={stoppedByYou.has(s.id)} inSight={inSight}
            endedBy={s.endedBy} />
        </div>
        {talks && threading && <ThreadView sessionId={s.id} agent={agent} live={s.live} />}
      </div>
    </div>
  );
}

// What an ended session still offers: the program's answer, and whether work of a helper in a
// worktree of its own waits to land, as the landing plan of its project says (the Land sheet reads
// the same plan). A plan or project that cannot be read leaves Land offered: the sheet then says why.
async function endedOffers(s: SessionView): Promise<EndedOffers> {
  const answer = await call('session_offers', { id: s.id }).catch(() => ({ folder: true, resume: null }));
  if (!answer.folder || !s.worktree || s.role !== 'agent') return { ...answer, waiting: false };
  try {
    const project = s.project ?? projectOfFolder((await call('projects_list')).projects, s.repoPath);
    if (project === null) return { ...answer, waiting: true };
    const plan = await call('landing_plan', { project });
    return { ...answer, waiting: entriesInScope(plan, { project, sessions: [s.id] }).length > 0 };
  } catch {
    return { ...answer, waiting: true };
  }
}

