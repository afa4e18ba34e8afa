import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, isNative } from './bridge';
import { type LayoutAnswer, call } from './commands';
import { PROJECT_ROOMS, PROJECT_ROOM_PARTS, type ProjectRoom, openingRoom, roomNote, roomTitle, storeProblems, visitMemory } from './project-rooms';
import { NotBuilt, ProbedRoom, useProbe } from './room-state';
import { showingProject } from './navigation';
import { attend } from './attention';
import { useCommand } from './store';
import { later } from './later';

// The panels of a project's rooms come with code of their own (see later.tsx).
const FilesPanel = later('The Code room', () => import('./files-panel').then((m) => m.FilesPanel));
const PlanPanel = later('The Design room', () => import('./plan-panel').then((m) => m.PlanPanel));
const ConnectorsPanel = later('The Integrations room', () => import('./connectors-panel').then((m) => m.ConnectorsPanel));
const CheckpointsPanel = later('The checkpoints', () => import('./checkpoints-panel').then((m) => m.CheckpointsPanel));
const ObservationsPanel = later('The measurements', () => import('./observations-panel').then((m) => m.ObservationsPanel));
const BuildRoom = later('The Build room', () => import('./rooms/board/board-room').then((m) => m.BuildRoom));
const TalkRoom = later('The Talk room', () => import('./rooms/project/talk-room').then((m) => m.TalkRoom));
const TerminalRoom = later('The Terminal room', () => import('./rooms/project/terminal-room').then((m) => m.TerminalRoom));
const FrameRoom = later('The Frame room', () => import('./rooms/project/frame-room').then((m) => m.FrameRoom));
const ProjectExtensions = later('The Extensions room of the project',
  () => import('./rooms/extensions/project-extensions').then((m) => m.ProjectExtensions));

// What each room of a project shows, for the project's name.
const ROOM_VIEWS: Record<ProjectRoom, (props: { project: string }) => JSX.Element | null> = {
  talk: TalkRoom,
  design: PlanPanel,
  build: BuildRoom,
  code: FilesPanel,
  terminal: TerminalRoom,
  integrations: ConnectorsPanel,
  frame: FrameRoom,
  operations: (props) => (
    <>
      <CheckpointsPanel project={props.project} />
      <ObservationsPanel />
    </>
  ),
  extensions: ProjectExtensions,
};

// A project's room; outside the program, what it will hold, in the calm empty state.
function ProjectRoomBody(props: { room: ProjectRoom; project: string | null }) {
  const part = PROJECT_ROOM_PARTS[props.room];
  const reading = useProbe(part.probe, props.project ?? '');
  const View = ROOM_VIEWS[props.room];
  return (
    <div class="project-room-body" data-project-room-body={props.room}>
      {props.project !== null && isNative() ? <View key={props.project} project={props.project} />
        : reading ? <ProbedRoom reading={reading} holds={part.holds} /> : <NotBuilt holds={part.holds} />}
    </div>
  );
}

// What kept a store from loading at start, as the program words it: the project list's problem and
// the room layout's. Shown above every room until the program starts again.
export function StoreProblems() {
  const list = useCommand('projects_list', 'projects-changed');
  // The layout's problem is settled at start: it is read once.
  const layout = useCommand('layout_get', null, { project: '' });
  if (!isNative()) return null;
  const problems = storeProblems(list.error ?? list.value?.problem, layout.error ?? layout.value?.problem);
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
  const list = useCommand('projects_list', 'projects-changed');
  const projects = list.value?.projects.map((p) => p.name) ?? [];
  const [picked, setProject] = useState<string | null>(null);
  const project = picked !== null && projects.includes(picked) ? picked : projects[0] ?? null;
  const [layout, setLayout] = useState<LayoutAnswer | null>(null);
  const [room, setRoom] = useState<ProjectRoom>('talk');
  const [note, setNote] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);
  const [forgotten, setForgotten] = useState<string | null>(null);
  // The project in which the person has opened a room since it was shown: the answer of its layout
  // then comes too late to choose the room, which stays the person's pick. Kept apart from the
  // effect that asks, which may run only after the first clicks.
  const openedIn = useRef<string | null>(null);
  const pickProject = (name: string) => {
    openedIn.current = null;
    setProject(name);
    showingProject(name);
  };

  useEffect(() => {
    if (project === null) return;
    let current = true;
    call('layout_get', { project })
      .then((answer) => {
        if (!current) return;
        setLayout(answer);
        if (openedIn.current === project) return;
        const opening = openingRoom(answer);
        setRoom(opening);
        setNote(roomNote(answer, opening));
      })
      .catch((e) => current && setRefusal(errorText(e)));
    return () => {
      current = false;
    };
  }, [project]);

  // The agents that ask are told which of the project's rooms the person is in.
  useEffect(() => {
    if (project !== null) attend({ project, room: roomTitle(room), root: null, file: null });
  }, [project, room]);

  const say = (p: Promise<unknown>) => p.then(() => setRefusal(null), (e) => setRefusal(errorText(e)));
  // The room memory's last write, which a forget waits for: the two run as tasks in either order.
  const keeping = useRef<Promise<unknown>>(Promise.resolve());

  const open = (next: ProjectRoom) => {
    if (project === null) return;
    setForgotten(null);
    openedIn.current = project;
    setRoom(next);
    setNote(roomNote(layout, next));
    say(call('layout_set_last_room', { project, room: next }));
    keeping.current = say(call('layout_set_room', { project, room: next, memory: visitMemory(Date.now()) }));
  };

  const keepNote = () => {
    if (project === null) return;
    const memory = { note: note === '' ? null : note };
    setLayout((l) => (l ? { ...l, rooms: { ...l.rooms, [room]: { ...(l.rooms[room] as object), note } } } : l));
    keeping.current = say(call('layout_set_room', { project, room, memory }));
  };

  // Forgets how the room was left: its note and what it kept of its arrangement.
  const forget = () => {
    if (project === null) return;
    const at = room;
    keeping.current.then(() => call('layout_forget', { project, room: at })).then(() => {
      setLayout((l) => (l ? { ...l, rooms: Object.fromEntries(Object.entries(l.rooms).filter(([r]) => r !== at)) } : l));
      setNote('');
      setRefusal(null);
      setForgotten(`How ${roomTitle(at)} was left is forgotten: it opens as new.`);
    }, (e) => setRefusal(errorText(e)));
  };

  if (projects.length === 0) return null;
  return (
    <div class="card project-rooms" data-testid="project-rooms">
      <div class="card-head">
        <select class="mono" value={project ?? ''} onChange={(e) => pickProject((e.target as HTMLSelectElement).value)}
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
      <ProjectRoomBody room={room} project={project} />
      <label class="room-note">
        <span class="dim">Your note for {roomTitle(room)}</span>
        <textarea data-testid="room-note" value={note} rows={3}
          onInput={(e) => setNote((e.target as HTMLTextAreaElement).value)} onBlur={keepNote} />
      </label>
      <div class="button-row">
        <button class="btn" data-testid="room-forget" onClick={forget}>Forget how {roomTitle(room)} was left</button>
      </div>
      {forgotten && <p class="dim" role="status" data-testid="room-forgotten">{forgotten}</p>}
      {refusal && <p class="answer-error" role="status">{refusal}</p>}
    </div>
  );
}
