import { useMemo } from 'preact/hooks';
import type { SessionView } from '../../commands';
import { useCommand } from '../../store';
import { sessionTell } from './sessions';

// The first line of each session's task, by session id, read again as sessions change.
export function useSessionTasks(): ReadonlyMap<string, string> {
  const tasks = useCommand('sessions_tasks', 'sessions-changed');
  return useMemo(() => new Map((tasks.value ?? []).map((t) => [t.session, t.task])), [tasks.value]);
}

// What tells a session apart from others under its label (its task, else its branch), on a line of
// its own that wraps rather than cut the part that differs.
export function SessionTell(props: { session: SessionView; task: string | null }) {
  const tell = sessionTell(props.session, props.task);
  if (tell === null) return null;
  return (
    <span class={props.task ? 'session-tell' : 'session-tell mono'} data-testid="session-tell" title={tell}>{tell}</span>
  );
}
