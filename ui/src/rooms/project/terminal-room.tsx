// A project's Terminal room: shells of the person's own, opened in the project's repositories, each
// in a pane the keyboard types into, stopped (after asking) or dismissed from here.

import './project-rooms.css';
import { useRef, useState } from 'preact/hooks';
import { channel, errorText } from '../../bridge';
import { type SessionView, call } from '../../commands';
import { useCommand } from '../../store';
import { gridFor } from '../../terminal/stream';
import { TerminalView, measureCell } from '../../terminal/terminal-view';
import { sessionState, stopForYou, stoppedByYou } from '../team/sessions';
import { StopQuestion } from '../team/stop-question';
import { ownTerminals } from './project';
import { SessionPicker } from './session-picker';
import { useProject } from './use-project';

export function TerminalRoom(props: { project: string }) {
  const listed = useCommand('sessions_list', 'sessions-changed');
  const project = useProject(props.project);
  const terminals = project ? ownTerminals(listed.value ?? [], project) : [];
  const [open, setOpen] = useState<string | null>(null);
  const current = terminals.find((s) => s.id === open) ?? terminals[terminals.length - 1] ?? null;
  const [focusFor, setFocusFor] = useState<string | null>(null);
  const paneRef = useRef<HTMLDivElement>(null);

  // The grid a new shell starts at: what fits the pane now.
  const grid = () => {
    const cell = measureCell();
    const el = paneRef.current;
    return el ? gridFor(el.clientWidth - 22, 340 - 12, cell.width, cell.height) : { cols: 100, rows: 24 };
  };
  const opened = (s: SessionView) => {
    listed.set((listed.value ?? []).filter((x) => x.id !== s.id).concat(s));
    setOpen(s.id);
    setFocusFor(s.id);
    listed.refresh();
  };

  return (
    <div class="terminals" data-testid="terminal-room" ref={paneRef}>
      <OpenTerminal repositories={(project?.repositories ?? []).filter((r) => r.present)} grid={grid} onOpened={opened} />
      {terminals.length === 0 ? (
        <p class="dim" data-testid="terminals-none">No terminal of yours is open in {props.project}.</p>
      ) : (
        <div class="terminals-body">
          <SessionPicker label="Your terminals" sessions={terminals} open={current?.id ?? null} testid="terminal-list"
            onOpen={setOpen} />
          {current && (
            <ShellPane key={current.id} session={current} wantFocus={focusFor === current.id}
              onFocused={() => setFocusFor(null)} onDismissed={() => { setOpen(null); listed.refresh(); }} />
          )}
        </div>
      )}
    </div>
  );
}

function OpenTerminal(props: {
  repositories: { name: string; path: string }[];
  grid: () => { cols: number; rows: number };
  onOpened: (s: SessionView) => void;
}) {
  const [path, setPath] = useState('');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const chosen = path || props.repositories[0]?.path || '';
  const openOne = async () => {
    const events = channel(() => {});
    if (!events) return;
    setBusy(true);
    setSaid(null);
    try {
      props.onOpened(await call('terminal_open', { path: chosen, ...props.grid(), onEvent: events }));
    } catch (e) {
      setSaid(errorText(e));
    } finally {
      // The pane attaches to the shell's stream on its own.
      events.close();
      setBusy(false);
    }
  };
  if (props.repositories.length === 0) return <p class="dim">Add a repository to this project to open a terminal in it.</p>;
  return (
    <div class="button-row terminals-open">
      <select class="field" aria-label="Repository" data-testid="terminal-repository" value={chosen}
        onChange={(e) => setPath((e.target as HTMLSelectElement).value)}>
        {props.repositories.map((r) => <option key={r.path} value={r.path}>{r.name}</option>)}
      </select>
      <button class="btn" data-testid="terminal-open" disabled={busy || chosen === ''} onClick={() => void openOne()}>
        {busy ? 'Opening…' : 'Open a terminal'}
      </button>
      {said && <p class="answer-error" role="status" data-testid="terminal-open-said">{said}</p>}
    </div>
  );
}

function ShellPane(props: { session: SessionView; wantFocus: boolean; onFocused: () => void; onDismissed: () => void }) {
  const s = props.session;
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const stopButton = useRef<HTMLButtonElement>(null);
  const stop = () => {
    setAsking(false);
    setBusy(true);
    setSaid(null);
    stopForYou(s.id).catch((e) => setSaid(errorText(e))).finally(() => setBusy(false));
  };
  const dismiss = () => {
    setBusy(true);
    setSaid(null);
    call('session_dismiss', { id: s.id }).then(props.onDismissed, (e) => setSaid(errorText(e))).finally(() => setBusy(false));
  };
  const state = sessionState(s, stoppedByYou.has(s.id));
  return (
    <div class="term-frame terminals-pane" data-testid="shell-pane">
      <div class="term-bar">
        <span class={s.live ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
        <span class="term-title" title={s.label}>{s.label}</span>
        <span class="mono dim term-cwd" title={s.cwd}>{s.cwd}</span>
        <span class="spacer" />
        <span class="dim term-state" data-testid="shell-state">{state}</span>
        {s.live ? (
          <button class="btn" data-testid="shell-stop" ref={stopButton} disabled={busy || asking} onClick={() => setAsking(true)}>
            {busy ? 'Stopping…' : 'Stop'}
          </button>
        ) : (
          <button class="btn" data-testid="shell-dismiss" disabled={busy} onClick={dismiss}>Dismiss</button>
        )}
      </div>
      {asking && s.live && <StopQuestion session={s} onYes={stop} onNo={() => setAsking(false)} opener={() => stopButton.current} />}
      {said && <p class="answer-error term-bar-said" role="status" data-testid="shell-said">{said}</p>}
      <div class="term-body terminals-term">
        <TerminalView sessionId={s.id} name={s.label} live={s.live} wantFocus={props.wantFocus && s.live}
          onFocused={props.onFocused} stoppedByYou={stoppedByYou.has(s.id)} endedBy={s.endedBy} />
      </div>
    </div>
  );
}
