import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { call } from '../../commands';
import { type SessionView, agentInfo, sessionState, stoppedByYou } from './sessions';
import { SessionTell, useSessionTasks } from './session-tell';
import { useRoomShown } from './shown';

// How many of a screen's last lines a glance shows, and how often it looks again.
const GLANCE_LINES = 8;
const GLANCE_MS = 2000;

type Look = { text: string } | { error: string };

// Every session at a glance: the last lines of each one's screen, side by side, read again every
// few seconds while the glance is in sight. Enter (or a click) opens a session's terminal; Escape
// closes the glance.
export function Glance(props: { sessions: SessionView[]; onOpen: (id: string) => void; onClose: () => void }) {
  const shown = useRoomShown();
  const [looks, setLooks] = useState<Map<string, Look>>(new Map());
  const grid = useRef<HTMLDivElement>(null);
  const tasks = useSessionTasks();
  const ids = props.sessions.map((s) => s.id);
  useEffect(() => {
    if (!shown) return;
    let stopped = false;
    let timer: number | undefined;
    const look = async () => {
      const next = new Map<string, Look>();
      await Promise.all(ids.map((id) => call('session_screen', { id, lines: GLANCE_LINES }).then(
        (text) => next.set(id, { text }),
        (e) => next.set(id, { error: errorText(e) }),
      )));
      if (stopped) return;
      setLooks(next);
      timer = window.setTimeout(look, GLANCE_MS);
    };
    void look();
    return () => {
      stopped = true;
      window.clearTimeout(timer);
    };
  }, [shown, ids.join('\n')]);
  useEffect(() => grid.current?.querySelector<HTMLElement>('button')?.focus(), []);
  return (
    <div class="glance" data-testid="glance" onKeyDown={(e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      props.onClose();
    }}>
      <div class="term-bar">
        <span class="term-title">At a glance</span>
        <span class="dim term-part">each session's last lines</span>
        <span class="spacer" />
        <button class="btn" data-testid="glance-close" onClick={props.onClose}>Close</button>
      </div>
      {props.sessions.length === 0 && <p class="dim glance-none">No sessions yet.</p>}
      <div class="glance-grid" ref={grid}>
        {props.sessions.map((s) => {
          const look = looks.get(s.id);
          return (
            <button key={s.id} class="glance-card" data-testid="glance-card" data-session={s.id}
              onClick={() => props.onOpen(s.id)}>
              <span class="glance-head">
                <span class={s.live ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
                <span class="session-label">{s.label}</span>
                <span class="dim">{agentInfo(s.agent).name} · {sessionState(s, stoppedByYou.has(s.id))}</span>
                <SessionTell session={s} task={tasks.get(s.id) ?? null} />
              </span>
              {look && 'error' in look ? <span class="answer-error glance-said">{look.error}</span>
                : look && look.text === '' ? <span class="dim glance-said">Nothing on its screen yet.</span>
                  : <pre class="glance-screen mono" data-testid="glance-screen">{look?.text ?? ''}</pre>}
            </button>
          );
        })}
      </div>
    </div>
  );
}
