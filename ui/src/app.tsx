import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText, isNative, isViewerWindow, listen, windowLabel } from './bridge';
import { NOT_BUILT_YET, call } from './commands';
import { projectInView, setRoomOpener, togglePlain, watchProjectInView } from './navigation';
import { attend } from './attention';
import { PlainSwitch } from './plain-switch';
import { type Snapshot, storeFor, useCommand } from './store';
import { ProbedRoom, builtOf, probeStore, useProbe } from './room-state';
import { ProjectRooms, StoreProblems } from './rooms-frame';
import { ROOMS, type Room } from './rooms';
import { InboxCount, ExtensionsUpdatesCount } from './rail-counts';
import { ProjectsRoom } from './rooms/projects/projects-room';
import { closeWindow, isMaximized, minimizeWindow, startDragging, toggleMaximize } from './window';
import { ViewerPage } from './viewer';
import { FirstRunName } from './person-panel';
import { IdeasButton } from './ideas-panel';
import { AwayBar } from './away-panel';
import { checkOnOpen } from './updates-card';
import { letGoOfScreens, readLetGo } from './terminal/kept-screens';
import { later } from './later';
import { afterFirstFrame } from './first-frame';
import { KEY_ACTIONS, type StoredKeys, chordFor, chordOf, keyMap } from './keys';
import { keyboardToFirstControl } from './focus';

// The rooms the first frame does not show, and the palette, come with code of their own (see
// later.tsx). The Team room carries the terminal, most of the interface's code.
const TeamRoom = later('The Team room', () => import('./rooms/team/team-room').then((m) => m.TeamRoom));
const InboxRoom = later('The Inbox room', () => import('./rooms/inbox/inbox-room').then((m) => m.InboxRoom));
const BoardRoom = later('The Board room', () => import('./rooms/board/board-room').then((m) => m.BoardRoom));
const LandingRoom = later('The Landing room', () => import('./checkpoints-panel').then((m) => m.LandingRoom));
const PreviewRoom = later('The Preview room', () => import('./rooms/preview/preview-room').then((m) => m.PreviewRoom));
const DesignRoom = later('The Look room', () => import('./rooms/design/design-room').then((m) => m.DesignRoom));
const MachineRoom = later('The Machine room', () => import('./rooms/machine/machine-room').then((m) => m.MachineRoom));
const SettingsRoom = later('The Settings room', () => import('./settings-room').then((m) => m.SettingsRoom));
const ExtensionsRoom = later('The Extensions room',
  () => import('./rooms/extensions/extensions-room').then((m) => m.ExtensionsRoom));
const Palette = later('The palette', () => import('./palette').then((m) => m.Palette));

const TEAM_ROOM = ROOMS.find((r) => r.id === 'team')!;

interface Facts {
  version: string;
  engine: string;
  windows: string[];
}

// Asks for a file and opens it in a viewer window; a refusal is shown as the program words it.
function viewAFile() {
  call('plugin:dialog|open', { title: 'View a file' })
    .then((path) => (path ? call('viewer_open', { path }) : null))
    .catch((e) => call('plugin:dialog|message', { title: 'The file was not opened', message: errorText(e), kind: 'warning' }))
    .catch(() => {});
}

function TitleBar(props: { room?: Room; title: string; canMinimize: boolean }) {
  const [maximized, setMaximized] = useState(false);
  const refresh = useCallback(() => {
    isMaximized().then(setMaximized, () => {});
  }, []);
  useEffect(refresh, [refresh]);

  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest('button')) return;
    if (e.detail === 2) {
      toggleMaximize().then(refresh, () => {});
      return;
    }
    startDragging().catch(() => {});
  };

  return (
    <header class="titlebar" onMouseDown={onMouseDown} data-testid="titlebar">
      {/* The program's mark (public/morvik.svg) drawn in the page itself, so the first frame has it
          rather than the frame after its file comes in. */}
      <div class="titlebar-mark" aria-hidden="true">
        <svg viewBox="0 0 32 32" width={16} height={16}>
          <rect width="32" height="32" rx="7" fill="#171717" />
          <circle cx="16" cy="16" r="10.5" fill="none" stroke="#d9b87a" stroke-width="3" />
          <path d="M11 20.5v-9l5 5.5 5-5.5v9" fill="none" stroke="#ede9e3" stroke-width="2.2" stroke-linecap="round"
            stroke-linejoin="round" />
        </svg>
      </div>
      <div class="titlebar-title">
        <span class="titlebar-app">{props.title}</span>
        {props.room && <span class="titlebar-room">{props.room.name}</span>}
      </div>
      <div class="titlebar-buttons">
        {props.canMinimize && isNative() && (
          <button class="tbtn" title="View a file in a window of its own" data-testid="view-file" onClick={viewAFile}>
            View a file…
          </button>
        )}
        {props.canMinimize && (
          <button class="wbtn" title="Minimise" aria-label="Minimise" onClick={() => minimizeWindow().catch(() => {})}>
            <svg viewBox="0 0 10 10" aria-hidden="true"><path d="M1 5.5h8" /></svg>
          </button>
        )}
        {props.canMinimize && (
          <button class="wbtn" title={maximized ? 'Restore' : 'Maximise'} aria-label={maximized ? 'Restore' : 'Maximise'}
            onClick={() => toggleMaximize().then(refresh, () => {})}>
            {maximized
              ? <svg viewBox="0 0 10 10" aria-hidden="true"><path d="M2.5 3.5h4v4h-4z M3.5 2.5h4v4" /></svg>
              : <svg viewBox="0 0 10 10" aria-hidden="true"><path d="M1.5 1.5h7v7h-7z" /></svg>}
          </button>
        )}
        <button class="wbtn wbtn-close" title="Close" aria-label="Close" onClick={() => closeWindow().catch(() => {})}>
          <svg viewBox="0 0 10 10" aria-hidden="true"><path d="M2 2l6 6M8 2l-6 6" /></svg>
        </button>
      </div>
    </header>
  );
}

// The rooms down the side. Up and Down (Home, End) only move the highlight; Enter or a click opens
// the room, and the keyboard stays here, so keys pressed in the rail never reach a room.
function Rail(props: { rooms: Room[]; current: string; keys: StoredKeys | null; onPick: (id: string) => void }) {
  const listRef = useRef<HTMLElement>(null);
  const railButtons = () => Array.from(listRef.current?.querySelectorAll<HTMLButtonElement>('[data-room]') ?? []);
  // The one rail item Tab reaches: the one the keyboard was moved to, until a room is opened (by
  // Enter, a click or a key), then that room's.
  const rove = (to: (b: HTMLButtonElement) => boolean) => railButtons().forEach((b) => { b.tabIndex = to(b) ? 0 : -1; });
  useEffect(() => rove((b) => b.dataset.room === props.current), [props.current]);
  const onKeyDown = (e: KeyboardEvent) => {
    const buttons = railButtons();
    const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (e.key === 'ArrowDown') next = (i + 1) % buttons.length;
    else if (e.key === 'ArrowUp') next = (i + buttons.length - 1) % buttons.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = buttons.length - 1;
    if (next === null) return;
    e.preventDefault();
    const to = buttons[next];
    rove((b) => b === to);
    to?.focus();
  };
  return (
    <nav class="rail" ref={listRef} aria-label="Rooms" onKeyDown={onKeyDown}>
      {props.rooms.map((room) => (
        <RailItem key={room.id} room={room} current={room.id === props.current} onPick={props.onPick}
          chord={roomChord(room, props.keys)} />
      ))}
      {isNative() && <div class="rail-foot"><PlainSwitch chord={bindingChord('view.plain', props.keys)} /></div>}
    </nav>
  );
}

// The chord that does an action now (its default, or the person's own), or null when none does.
function bindingChord(binding: string, stored: StoredKeys | null): string | null {
  const action = KEY_ACTIONS.find((a) => a.binding === binding);
  return action ? chordFor(action, stored) : null;
}

const roomChord = (room: Room, stored: StoredKeys | null) => bindingChord(`room.${room.id}`, stored);

// A chord as the rail's small badge shows it (the item's title spells it out): a room's digit
// alone, the modifiers of any other as their signs.
function railChord(chord: string): string {
  const digit = /^Ctrl\+(\d)$/.exec(chord);
  if (digit) return digit[1];
  return chord.replace(/Ctrl\+/g, '⌃').replace(/Shift\+/g, '⇧').replace(/Alt\+/g, '⌥').replace(/Meta\+/g, '◆');
}

function RailItem(props: { room: Room; chord: string | null; current: boolean; onPick: (id: string) => void }) {
  const { room } = props;
  const built = builtOf(useProbe(room.probe)) !== 'not-built';
  const classes = ['rail-item', props.current ? 'is-current' : '', built ? '' : 'is-unbuilt'].filter(Boolean).join(' ');
  return (
    <button
      data-room={room.id}
      data-built={built ? 'true' : 'false'}
      class={classes}
      aria-current={props.current ? 'page' : undefined}
      tabIndex={props.current ? 0 : -1}
      title={(props.chord ? `${room.name}  (${props.chord})` : room.name) + (built ? '' : `: ${NOT_BUILT_YET}`)}
      onClick={() => props.onPick(room.id)}
    >
      <span class="rail-glyph" aria-hidden="true">{room.glyph}</span>
      <span class="rail-name">
        {room.name}
        {room.id === 'inbox' && built && isNative() && <InboxCount />}
        {room.id === 'extensions' && built && isNative() && <ExtensionsUpdatesCount />}
      </span>
      {!built && <span class="rail-mark" data-testid="rail-not-built" aria-label="not built yet" />}
      {props.chord && <kbd class="rail-key">{railChord(props.chord)}</kbd>}
    </button>
  );
}

// A room opened by its key gives the keyboard to its first control (the Inbox to its first waiting
// card, the first control it holds); one opened from the rail leaves the keyboard there.
function RoomView(props: { room: Room; takeKeyboard: boolean; visit: object }) {
  const reading = useProbe(props.room.probe);
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (props.takeKeyboard) return keyboardToFirstControl(() => body.current);
  }, [props.visit]);
  return (
    <section class="room" aria-labelledby="room-title">
      <header class="room-head">
        <h1 id="room-title">{props.room.name}</h1>
        <p class="room-hint">{props.room.hint}</p>
      </header>
      <div class="room-body" ref={body}>
        {reading && !((props.room.id === 'inbox' || props.room.id === 'preview' || props.room.id === 'extensions') && isNative()) &&
          <ProbedRoom reading={reading} />}
        {props.room.id === 'preview' && isNative() && <PreviewRoom />}
        {props.room.id === 'look' && isNative() && <DesignRoom />}
        {props.room.id === 'inbox' && isNative() && <InboxRoom takeKeyboard={props.takeKeyboard} visit={props.visit} />}
        {/* The project list first: the rooms of a project come in below it, never above the
            create bar the person is typing in. */}
        {props.room.id === 'projects' && <ProjectsRoom />}
        {props.room.id === 'projects' && <ProjectRooms />}
        {props.room.id === 'board' && isNative() && <BoardRoom />}
        {props.room.id === 'landing' && isNative() && <LandingRoom />}
        {props.room.id === 'machine' && isNative() && <MachineRoom />}
        {props.room.id === 'extensions' && isNative() && <ExtensionsRoom />}
        {props.room.id === 'settings' && <SettingsRoom />}
      </div>
    </section>
  );
}

// The status bar says whether the program answers and which version runs; the figures a developer
// reads (the round trip, the events, the windows) wait behind Details.
function StatusBar(props: {
  facts: Facts | null; roundTrip: number | null; events: number; problem: string | null; ideasRoom?: string;
}) {
  const f = props.facts;
  const [details, setDetails] = useState(false);
  return (
    <footer class="statusbar" data-testid="statusbar">
      <span class={props.problem ? 'dot dot-bad' : f ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
      <span data-testid="status-bridge">{props.problem ?? (f ? 'Connected' : '')}</span>
      {f && <span class="sep" />}
      {f && <span data-testid="status-version">Morvik {f.version}</span>}
      <span class="spacer" />
      {details && <span class="mono dim">{f?.engine}</span>}
      {details && <>
        {props.roundTrip !== null && (
          <span class="mono dim" title="Round trip of one command">
            {props.roundTrip < 1 ? '< 1 ms' : `${props.roundTrip.toFixed(0)} ms`}
          </span>
        )}
        <span class="mono dim" title="Events received">{props.events} events</span>
        <span class="mono dim" title="Open windows">{(f?.windows ?? [windowLabel()]).join(' · ')}</span>
        <span class="mono dim" title="This window">{windowLabel()}</span>
      </>}
      {props.ideasRoom !== undefined && isNative() && <IdeasButton room={props.ideasRoom} />}
      <button class="qbtn status-toggle" aria-expanded={details} data-testid="status-details"
        onClick={() => setDetails((d) => !d)}>Details</button>
    </footer>
  );
}

// The facts the status bar shows; read before the first frame (see `firstFrameReady`).
const FACTS = ['plugin:app|version', 'plugin:app|shell_version', 'plugin:window|get_all_windows'] as const;

function useFacts() {
  const version = useCommand('plugin:app|version', null);
  const engine = useCommand('plugin:app|shell_version', null);
  const windows = useCommand('plugin:window|get_all_windows', null);
  const [roundTrip, setRoundTrip] = useState<number | null>(null);
  const readings = [version, engine, windows];
  const problem = !isNative() ? 'The Morvik program is not running behind this page.'
    : readings.find((r) => r.error !== null)?.error ?? null;
  const facts: Facts | null = version.value !== null && engine.value !== null && windows.value !== null
    ? { version: version.value, engine: engine.value, windows: windows.value } : null;
  const known = facts !== null;
  useEffect(() => {
    if (!known) return;
    // One round trip, once the start-up rush is over: the median of a few calls in a row, made
    // once the first frame is up so that they never compete with it.
    (async () => {
      await afterFirstFrame();
      const times: number[] = [];
      for (let i = 0; i < 9; i++) {
        const t = performance.now();
        await call('plugin:app|version');
        times.push(performance.now() - t);
      }
      setRoundTrip(times.sort((a, b) => a - b)[4]);
    })().catch(() => {});
  }, [known]);
  const refresh = useCallback(() => readings.forEach((r) => r.refresh()), [version, engine, windows]);
  return { facts, problem, roundTrip, refresh };
}

// Everything the first frame shows, read before it is drawn so that it is drawn once, settled: the
// faces of the text, the status bar's facts, the rooms' marks, the rail's counts and the first
// room's list. A slow reading does not hold the window blank: after a short while the frame is
// drawn as it stands. The faces are the program's own files, slow only on a busy machine, and a
// frame drawn before them is drawn again in other faces, so they are given longer.
export function firstFrameReady(limitMs = 500, facesLimitMs = 3000): Promise<void> {
  const within = (wait: Promise<unknown>, ms: number) =>
    Promise.race([wait.then(() => {}, () => {}), new Promise<void>((r) => setTimeout(r, ms))]);
  const faces = ['500 13px "Plus Jakarta Sans"', '600 13px "Plus Jakarta Sans"', '700 13px "Plus Jakarta Sans"',
    '500 12px "IBM Plex Mono"', '600 11px "IBM Plex Mono"', 'italic 500 30px Newsreader', 'italic 400 14px Newsreader'];
  const readings: Promise<unknown>[] = [];
  if (isNative() && !isViewerWindow()) {
    for (const name of FACTS) readings.push(storeFor(name, null).prime());
    for (const room of ROOMS) if (room.probe) readings.push(probeStore(room.probe).prime());
    // The rail's count of updates (the count of open cards reads the Inbox room's probe).
    readings.push(storeFor('store_updates', 'store-updates').prime());
    readings.push(storeFor('projects_list', 'projects-changed').prime());
    readings.push(storeFor('keys_get', null).prime());
    readings.push(storeFor('person_get', null).prime());
    readings.push(storeFor('window_glass', null).prime());
  }
  // The faces are declared by the page's stylesheet, which may still be on its way when this runs:
  // until it is in, the page knows no face to wait for.
  const sheets = [...document.querySelectorAll<HTMLLinkElement>('link[rel=stylesheet]')]
    .filter((link) => !link.sheet)
    .map((link) => new Promise<void>((resolve) => {
      link.addEventListener('load', () => resolve(), { once: true });
      link.addEventListener('error', () => resolve(), { once: true });
    }));
  return Promise.all([
    within(Promise.all(sheets).then(() => Promise.all(faces.map((f) => document.fonts.load(f)))), facesLimitMs),
    within(Promise.all(readings), limitMs),
  ]).then(() => {});
}

// The person's own chords, read once the window asks; none where they cannot be asked for (outside
// the program, in a viewer window) or were refused, so the defaults hold.
function useStoredKeys(ask: boolean): StoredKeys | null {
  const [stored, setStored] = useState<StoredKeys | null>(null);
  useEffect(() => {
    if (!ask) return;
    const store = storeFor('keys_get', null);
    const take = (s: Snapshot<StoredKeys>) => setStored(s.error === null ? s.value : null);
    take(store.current);
    return store.watch(take);
  }, [ask]);
  return stored;
}

// The glass start-up put on the main window: the page's grounds let it show through, or stay solid.
function WindowGlass() {
  const glass = useCommand('window_glass', null);
  useLayoutEffect(() => {
    document.documentElement.dataset.windowGlass = glass.value ?? 'none';
  }, [glass.value]);
  return null;
}

export function App() {
  const viewer = isViewerWindow();
  // The room on screen, and whether it was opened by its key (Ctrl+1…9), in which case it takes the
  // keyboard back where the person left it; a room opened from the rail leaves the keyboard there.
  const [opened, setOpened] = useState<{ id: string; byKey: boolean }>({ id: ROOMS[0].id, byKey: true });
  const current = opened.id;
  const [events, setEvents] = useState(0);
  const [palette, setPalette] = useState(false);
  const { facts, problem, roundTrip, refresh } = useFacts();
  const room = useMemo(() => ROOMS.find((r) => r.id === current) ?? ROOMS[0], [current]);
  // The Team room stays in the page once visited (out of sight while another room is shown): its
  // terminals keep their screens, and coming back shows it as it was, at once.
  const teamVisited = useRef(false);
  if (room.id === 'team') teamVisited.current = true;

  // The check for a newer version waits for the first frame: nothing the first frame shows needs it,
  // and it may reach out over the network (the Settings card asks for it at once if shown before).
  useEffect(() => { void afterFirstFrame().then(checkOnOpen); }, []);

  useEffect(() => {
    const count = () => setEvents((n) => n + 1);
    const offs = ['projects-changed', 'sessions-changed', 'inbox-changed', 'board-changed', 'team-changed',
      'accounts-changed', 'events-changed', 'previews-changed', 'extensions-changed', 'store-updates',
      'update-progress', 'provider-limit', 'care-let-go'].map((name) => listen(name, count));
    // Machine care asks the window to let go of the screens it keeps of ended and quiet helpers.
    offs.push(listen('care-let-go', (payload) => {
      const request = readLetGo(payload);
      if (request) letGoOfScreens(request).catch(() => {});
    }));
    return () => offs.forEach((off) => off());
  }, []);

  // Where the person is, for the agents that ask: the room on screen, and the project in view. A
  // project's own rooms (in Projects) and the file open in one say more, after this.
  useLayoutEffect(() => {
    if (!viewer) attend({ room: room.name, root: null, file: null });
  }, [room]);
  useEffect(() => {
    if (viewer) return;
    attend({ project: projectInView() });
    return watchProjectInView((project) => attend({ project }));
  }, []);

  // The keys work from the first frame on: listening starts before it is painted.
  useLayoutEffect(() => {
    setRoomOpener((id) => setOpened({ id, byKey: true }));
    return () => setRoomOpener(null);
  }, []);

  // The person's own chords win over the defaults (see keys.ts).
  const storedKeys = useStoredKeys(isNative() && !viewer);
  const keys = useMemo(() => keyMap(storedKeys), [storedKeys]);
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const chord = chordOf(e);
      const binding = chord === null ? undefined : keys.get(chord);
      if (binding === undefined) return;
      e.preventDefault();
      if (binding === 'status.refresh') refresh();
      else if (binding === 'view.plain') togglePlain();
      else if (binding === 'palette.open') setPalette((open) => !open);
      else if (binding.startsWith('room.')) setOpened({ id: binding.slice('room.'.length), byKey: true });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [refresh, keys]);

  if (viewer) {
    // A viewer window has the system's own frame, so it draws no title bar of its own.
    return (
      <div class="shell shell-viewer">
        <main class="viewer" data-testid="viewer">
          <ViewerPage />
        </main>
        <StatusBar facts={facts} roundTrip={roundTrip} events={events} problem={problem} />
      </div>
    );
  }

  return (
    <div class="shell">
      {isNative() && <WindowGlass />}
      <TitleBar title="Morvik" room={room} canMinimize />
      <div class="frame">
        <Rail rooms={ROOMS} current={current} keys={storedKeys} onPick={(id) => setOpened({ id, byKey: false })} />
        <main class="stage" data-testid="stage">
          <StoreProblems />
          {isNative() && <FirstRunName />}
          {isNative() && <AwayBar room={room.id} />}
          {room.id !== 'team' && <RoomView room={room} takeKeyboard={opened.byKey} visit={opened} />}
          {teamVisited.current && (
            <TeamRoom room={TEAM_ROOM} takeKeyboard={opened.byKey} shown={room.id === 'team'} />
          )}
        </main>
        {palette && isNative() && <Palette onClose={() => setPalette(false)} />}
      </div>
      <StatusBar facts={facts} roundTrip={roundTrip} events={events} problem={problem} ideasRoom={room.name} />
    </div>
  );
}
