import type { SessionView } from '../../commands';
import { sessionState, seatText, stoppedByYou } from '../team/sessions';
import { SessionTell, useSessionTasks } from '../team/session-tell';

// The sessions of a room as a list the keyboard walks: Up and Down (Home, End) open the next one;
// the one open is the list's one stop for Tab.
export function SessionPicker(props: {
  label: string;
  sessions: SessionView[];
  open: string | null;
  onOpen: (id: string) => void;
  testid: string;
}) {
  const tasks = useSessionTasks();
  const ids = props.sessions.map((s) => s.id);
  const at = ids.indexOf(props.open ?? '');
  const onKeyDown = (e: KeyboardEvent) => {
    if (ids.length === 0) return;
    let next: number | null = null;
    if (e.key === 'ArrowDown') next = Math.min(ids.length - 1, at + 1);
    else if (e.key === 'ArrowUp') next = Math.max(0, at - 1);
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = ids.length - 1;
    if (next === null) return;
    e.preventDefault();
    props.onOpen(ids[next]);
    const list = e.currentTarget as HTMLElement;
    requestAnimationFrame(() => list.querySelector<HTMLElement>(`[data-session="${CSS.escape(ids[next!])}"]`)?.focus());
  };
  return (
    <div class="picker" role="listbox" aria-label={props.label} data-testid={props.testid} onKeyDown={onKeyDown}>
      {props.sessions.map((s, i) => {
        const isOpen = s.id === props.open;
        return (
          <div key={s.id} role="option" aria-selected={isOpen} tabIndex={isOpen || (at < 0 && i === 0) ? 0 : -1}
            data-session={s.id} class={isOpen ? 'picker-item is-open' : 'picker-item'} title={s.cwd}
            onClick={() => props.onOpen(s.id)}>
            <span class={s.live ? 'dot dot-ok' : 'dot'} aria-hidden="true" />
            <span class="picker-label">{s.label}</span>
            <SessionTell session={s} task={tasks.get(s.id) ?? null} />
            <span class="picker-sub dim">
              {seatText(s)} · <span data-testid="picker-state">{sessionState(s, stoppedByYou.has(s.id))}</span>
            </span>
          </div>
        );
      })}
    </div>
  );
}
