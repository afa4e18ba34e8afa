import { useMemo } from 'preact/hooks';
import type { KnownSession, SessionView } from '../../commands';
import { useCommand } from '../../store';
import { type Mentions, labelNamedApart, namedApart, namedWith, sessionTell, toldApartName } from './sessions';

// The first line of each session's task, by session id, read again as sessions change.
export function useSessionTasks(): ReadonlyMap<string, string> {
  const tasks = useCommand('sessions_tasks', 'sessions-changed');
  return useMemo(() => new Map((tasks.value ?? []).map((t) => [t.session, t.task])), [tasks.value]);
}

// What the event log tells of each session it names, listed or gone, by session id, read again as
// events come.
export function useKnownSessions(): ReadonlyMap<string, KnownSession> {
  const known = useCommand('sessions_known', 'events-changed');
  return useMemo(() => new Map((known.value ?? []).map((k) => [k.session, k])), [known.value]);
}

// Sessions named apart by their id, read again as sessions change: `sentence` names the session a
// sentence of the program's is about apart from others under its label (where the sentence first
// names it, or wherever it does), and `name` is a session's name. A session no longer listed
// (dismissed, cleared away, from before a restart) is named by what the event log knew of it: its
// label and its branch. A sentence that names its session by its id names it as the person knows it.
export interface ToldApart {
  sentence: (sentence: string, session: string | null | undefined, mentions?: Mentions) => string;
  name: (session: string, label: string) => string;
}

export function useToldApart(): ToldApart {
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const known = useKnownSessions();
  const tasks = useSessionTasks();
  return useMemo(() => {
    const listed = new Map((sessions.value ?? []).map((s) => [s.id, s]));
    const task = (id: string) => tasks.get(id) ?? null;
    const goneTell = (k: KnownSession) => task(k.session) ?? k.branch;
    const nameOf = (id: string): string | null => {
      const s = listed.get(id);
      if (s) return toldApartName(s, task(id));
      const k = known.get(id);
      if (!k) return null;
      const tell = goneTell(k);
      return tell === null ? k.label : namedWith(k.label, tell);
    };
    return {
      sentence: (sentence, id, mentions) => {
        if (!id) return sentence;
        const s = listed.get(id);
        const k = known.get(id);
        const named = s ? namedApart(sentence, s, task(id), mentions)
          : k ? labelNamedApart(sentence, k.label, goneTell(k), mentions) : sentence;
        const name = named.includes(id) ? nameOf(id) : null;
        return name === null ? named : named.split(id).join(name);
      },
      name: (id, label) => nameOf(id) ?? label,
    };
  }, [sessions.value, known, tasks]);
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
