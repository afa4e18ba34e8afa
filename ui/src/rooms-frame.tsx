import { useCallback, useEffect, useState } from 'preact/hooks';
import { errorText, invoke, isNative, listen } from './bridge';
import {
  PROJECT_ROOMS, type LayoutAnswer, type ProjectRoom, openingRoom, roomNote, roomTitle, storeProblems, visitMemory,
} from './project-rooms';

interface ProjectsAnswer {
  projects: { name: string }[];
  problem: string | null;
}

// What kept a store from loading at start, as the program words it: the project list's problem and
// the room layout's. Shown above every room until the program starts again.
export function StoreProblems() {
  const [problems, setProblems] = useState<string[]>([]);
  const refresh = useCallback(() => {
    if (!isNative()) return;
    Promise.all([
      invoke<ProjectsAnswer>('projects_list').then((a) => a.problem, (e) => errorText(e)),
      invoke<LayoutAnswer>('layout_get', { project: '' }).then((a) => a.problem, (e) => errorText(e)),
    ]).then((found) => setProblems(storeProblems(...found)));
  }, []);
  useEffect(() => {
    refresh();
    return listen('projects-changed', refresh);
  }, [refresh]);
  if (problems.length === 0) return null;
  return (
    <div class="banner" role="alert" data-testid="store-problems">
      {problems.map((p) => <p key={p}>{p}</p>)}
    </div>
  );
}

// One project's rooms: the tabs of its nine rooms, the one open last opened again, and a note per
// room kept in the room's memory.
export function ProjectRooms() {
  const [projects, setProjects] = useState<string[]>([]);
  const [project, setProject] = useState<string | null>(null);
  const [layout, setLayout] = useState<LayoutAnswer | null>(null);
  const [room, setRoom] = useState<ProjectRoom>('talk');
  const [note, setNote] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);

  const loadProjects = useCallback(() => {
    if (!isNative()) return;
    invoke<ProjectsAnswer>('projects_list')
      .then((a) => {
        const names = a.projects.map((p) => p.name);
        setProjects(names);
        setProject((current) => (current !== null && names.includes(current) ? current : names[0] ?? null));
      })
      .catch(() => setProjects([]));
  }, []);
  useEffect(() => {
    loadProjects();
    return listen('projects-changed', loadProjects);
  }, [loadProjects]);

  useEffect(() => {
    if (project === null) return;
    invoke<LayoutAnswer>('layout_get', { project })
      .then((answer) => {
        setLayout(answer);
        const opening = openingRoom(answer);
        setRoom(opening);
        setNote(roomNote(answer, opening));
      })
      .catch((e) => setRefusal(errorText(e)));
  }, [project]);

  const say = (p: Promise<unknown>) => p.then(() => setRefusal(null), (e) => setRefusal(errorText(e)));

  const open = (next: ProjectRoom) => {
    if (project === null) return;
    setRoom(next);
    setNote(roomNote(layout, next));
    say(invoke('layout_set_last_room', { project, room: next }));
    say(invoke('layout_set_room', { project, room: next, memory: visitMemory(Date.now()) }));
  };

  const keepNote = () => {
    if (project === null) return;
    const memory = { note: note === '' ? null : note };
    setLayout((l) => (l ? { ...l, rooms: { ...l.rooms, [room]: { ...(l.rooms[room] as object), note } } } : l));
    say(invoke('layout_set_room', { project, room, memory }));
  };

  if (projects.length === 0) return null;
  return (
    <div class="card project-rooms" data-testid="project-rooms">
      <div class="card-head">
        <select class="mono" value={project ?? ''} onChange={(e) => setProject((e.target as HTMLSelectElement).value)}
          aria-label="Project">
          {projects.map((name) => <option key={name} value={name}>{name}</option>)}
        </select>
      </div>
      <div class="room-tabs" role="tablist" aria-label="Rooms of the project">
        {PROJECT_ROOMS.map((r) => (
          <button key={r} role="tab" data-project-room={r} aria-selected={r === room}
            class={r === room ? 'room-tab is-current' : 'room-tab'} onClick={() => open(r)}>
            {roomTitle(r)}
          </button>
        ))}
      </div>
      <label class="room-note">
        <span class="dim">Note for {roomTitle(room)}</span>
        <textarea data-testid="room-note" value={note} rows={3}
          onInput={(e) => setNote((e.target as HTMLTextAreaElement).value)} onBlur={keepNote} />
      </label>
      {refusal && <p class="answer-error" role="status">{refusal}</p>}
    </div>
  );
}
