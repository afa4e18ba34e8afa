import { useMemo } from 'preact/hooks';
import type { SessionView } from '../../commands';
import { useCommand } from '../../store';
import { type Mentions, namedApart, sessionTell, toldApartName } from './sessions';

// The first line of each session's task, by session id, read again as sessions change.
export function useSessionTasks(): ReadonlyMap<string, string> {
  const tasks = useCommand('sessions_tasks', 'sessions-changed');
  return useMemo(() => new Map((tasks.value ?? []).map((t) => [t.session, t.task])), [tasks.value]);
}

// Sessions named apart by their id, read again as sessions change: `sentence` names the session a
// sentence of the program's is about apart from others under its label (where the sentence first
// names it, or wherever it does), and `name` is a session's name (the label it was known by once it
// is no longer listed).
export interface ToldApart {
  sentence: (sentence: string, session: string | null | undefined, mentions?: Mentions) => string;
  name: (session: string, label: string) => string;
}

export function useToldApart(): ToldApart {
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const tasks = useSessionTasks();
  return useMemo(() => {
    const listed = new Map((sessions.value ?? []).map((s) => [s.id, s]));
    const task = (id: string) => tasks.get(id) ?? null;
    return {
      sentence: (sentence, id, mentions) => (id ? namedApart(sentence, listed.get(id), task(id), mentions) : sentence),
      name: (id, label) => {
        const s = listed.get(id);
        return s ? toldApartName(s, task(id)) : label;
      },
    };
  }, [sessions.value, tasks]);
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
