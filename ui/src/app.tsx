import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText, isNative, isViewerWindow, listen, windowLabel } from './bridge';
import { call } from './commands';
import { AccountsPanel } from './accounts-panel';
import { ProjectRooms, StoreProblems } from './rooms-frame';
import { ROOMS, type Room } from './rooms';
import { ProjectsRoom } from './rooms/projects/projects-room';
import { TeamRoom } from './rooms/team/team-room';
import { closeWindow, isMaximized, minimizeWindow, startDragging, toggleMaximize } from './window';
import { ViewerPage } from './viewer';
import { WindowSettingsCard } from './window_settings';

interface Facts {
  version: string;
  engine: string;
  windows: string[];
}

type Answer = { ok: true; text: string } | { ok: false; text: string };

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
      <div class="titlebar-mark" aria-hidden="true">
        <img src="/morvik.svg" alt="" width={16} height={16} />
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

function Rail(props: { rooms: Room[]; current: string; onPick: (id: string) => void }) {
  const listRef = useRef<HTMLElement>(null);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    const i = props.rooms.findIndex((r) => r.id === props.current);
    const next = props.rooms[(i + (e.key === 'ArrowDown' ? 1 : props.rooms.length - 1)) % props.rooms.length];
    props.onPick(next.id);
    const button = listRef.current?.querySelector<HTMLButtonElement>(`[data-room="${next.id}"]`);
    button?.focus();
  };
  return (
    <nav class="rail" ref={listRef} aria-label="Rooms" onKeyDown={onKeyDown}>
      {props.rooms.map((room, i) => (
        <button
          key={room.id}
          data-room={room.id}
          class={room.id === props.current ? 'rail-item is-current' : 'rail-item'}
          aria-current={room.id === props.current ? 'page' : undefined}
          tabIndex={room.id === props.current ? 0 : -1}
          title={`${room.name}  (Ctrl+${i + 1})`}
          onClick={() => props.onPick(room.id)}
        >
          <span class="rail-glyph" aria-hidden="true">{room.glyph}</span>
          <span class="rail-name">{room.name}</span>
          <kbd class="rail-key">{i + 1}</kbd>
        </button>
      ))}
    </nav>
  );
}

function RoomView(props: { room: Room }) {
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [busy, setBusy] = useState(false);
  const ask = useCallback(() => {
    setBusy(true);
    call(props.room.probe)
      .then((v) => setAnswer({ ok: true, text: JSON.stringify(v, null, 2) }))
      .catch((e) => setAnswer({ ok: false, text: errorText(e) }))
      .finally(() => setBusy(false));
  }, [props.room.probe]);
  // A room with a view of its own shows its list itself; the others show their command's answer.
  const ownView = props.room.id === 'projects';
  useEffect(() => {
    setAnswer(null);
    if (isNative() && !ownView) ask();
  }, [props.room.id, ask, ownView]);

  return (
    <section class="room" aria-labelledby="room-title">
      <header class="room-head">
        <h1 id="room-title">{props.room.name}</h1>
        <p class="room-hint">{props.room.hint}</p>
      </header>
      <div class="room-body">
        {!ownView && <div class="card">
          <div class="card-head">
            <span class="mono dim">{props.room.probe}</span>
            <button class="btn" onClick={ask} disabled={busy}>{busy ? 'Asking…' : 'Ask again'}</button>
          </div>
          {answer === null ? (
            <p class="dim">{isNative() ? 'Asking…' : 'The Morvik program is not running behind this page.'}</p>
          ) : answer.ok ? (
            <pre class="answer mono" data-testid="room-answer">{answer.text}</pre>
          ) : (
            <p class="answer-error" role="status" data-testid="room-answer">{answer.text}</p>
          )}
        </div>}
        {props.room.id === 'projects' && <ProjectRooms />}
        {props.room.id === 'settings' && <AccountsPanel />}
        {props.room.id === 'projects' && <ProjectsRoom />}
        {props.room.id === 'settings' && isNative() && <WindowSettingsCard />}
      </div>
    </section>
  );
}

function StatusBar(props: { facts: Facts | null; roundTrip: number | null; events: number; problem: string | null }) {
  const f = props.facts;
  return (
    <footer class="statusbar" data-testid="statusbar">
      <span class={props.problem ? 'dot dot-bad' : f ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
      <span data-testid="status-bridge">{props.problem ?? (f ? 'Connected' : 'Connecting…')}</span>
      {f && <span class="sep" />}
      {f && <span class="mono" data-testid="status-version">Morvik {f.version}</span>}
      {f && <span class="mono dim">{f.engine}</span>}
      <span class="spacer" />
      {props.roundTrip !== null && <span class="mono dim" title="Round trip of one command">{props.roundTrip < 1 ? '< 1 ms' : `${props.roundTrip.toFixed(0)} ms`}</span>}
      <span class="mono dim" title="Events received">{props.events} events</span>
      {f && f.windows.length > 1 && <span class="mono dim" title="Open windows">{f.windows.join(' · ')}</span>}
      <span class="mono dim">{windowLabel()}</span>
    </footer>
  );
}

function useFacts() {
  const [facts, setFacts] = useState<Facts | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [roundTrip, setRoundTrip] = useState<number | null>(null);
  const refresh = useCallback(() => {
    if (!isNative()) {
      setProblem('The Morvik program is not running behind this page.');
      return;
    }
    Promise.all([
      call('plugin:app|version'),
      call('plugin:app|shell_version'),
      call('plugin:window|get_all_windows'),
    ])
      .then(async ([version, engine, windows]) => {
        setFacts({ version, engine, windows });
        setProblem(null);
        // One round trip, once the start-up rush is over: the median of a few calls in a row.
        const times: number[] = [];
        for (let i = 0; i < 9; i++) {
          const t = performance.now();
          await call('plugin:app|version');
          times.push(performance.now() - t);
        }
        setRoundTrip(times.sort((a, b) => a - b)[4]);
      })
      .catch((e) => setProblem(errorText(e)));
  }, []);
  useEffect(refresh, [refresh]);
  return { facts, problem, roundTrip, refresh };
}

export function App() {
  const viewer = isViewerWindow();
  const [current, setCurrent] = useState(ROOMS[0].id);
  const [events, setEvents] = useState(0);
  const { facts, problem, roundTrip, refresh } = useFacts();
  const room = useMemo(() => ROOMS.find((r) => r.id === current) ?? ROOMS[0], [current]);

  useEffect(() => {
    const count = () => setEvents((n) => n + 1);
    const offs = ['projects-changed', 'sessions-changed', 'inbox-changed', 'board-changed', 'team-changed',
      'accounts-changed', 'events-changed', 'previews-changed', 'extensions-changed', 'store-updates',
      'update-progress', 'provider-limit', 'care-let-go'].map((name) => listen(name, count));
    return () => offs.forEach((off) => off());
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
      const n = Number.parseInt(e.key, 10);
      if (n >= 1 && n <= ROOMS.length) {
        e.preventDefault();
        setCurrent(ROOMS[n - 1].id);
      } else if (e.key === 'r') {
        e.preventDefault();
        refresh();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [refresh]);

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
      <TitleBar title="Morvik" room={room} canMinimize />
      <div class="frame">
        <Rail rooms={ROOMS} current={current} onPick={setCurrent} />
        <main class="stage" data-testid="stage">
          <StoreProblems />
          {room.id === 'team' ? <TeamRoom room={room} /> : <RoomView room={room} />}
        </main>
      </div>
      <StatusBar facts={facts} roundTrip={roundTrip} events={events} problem={problem} />
    </div>
  );
}
