// Moving between rooms from inside one: a room asks the workbench to open another, and may leave it
// a wish, such as the repository a new agent should start in.

type Opener = (room: string) => void;

let opener: Opener | null = null;
let startIn: { project: string; path: string } | null = null;
let showIn: string | null = null;

// The workbench registers how it opens a room (by its key: the room takes the keyboard).
export function setRoomOpener(open: Opener | null): void {
  opener = open;
}

// Opens a room as its key would.
export function openRoom(room: string): void {
  opener?.(room);
}

// Opens the Team room with its start form set to the repository.
export function startAgentIn(project: string, path: string): void {
  startIn = { project, path };
  opener?.('team');
}

// The repository the start form should show, once: taken by the form that shows it.
export function takeStartWish(): { project: string; path: string } | null {
  const wish = startIn;
  startIn = null;
  return wish;
}

// Opens the Team room with the session's terminal open and holding the keyboard.
export function showSession(id: string): void {
  showIn = id;
  opener?.('team');
}

// The session the Team room should open, once: taken by the room that opens it.
export function takeSessionWish(): string | null {
  const wish = showIn;
  showIn = null;
  return wish;
}

// The project the person has in view: the one a room that shows a single project shows now.
let inView: string | null = null;
const inViewWatchers = new Set<(project: string) => void>();

// A room tells which project it shows, whenever that changes.
export function showingProject(project: string): void {
  if (project === inView) return;
  inView = project;
  for (const watcher of Array.from(inViewWatchers)) watcher(project);
}

export const projectInView = (): string | null => inView;

// Calls `watcher` whenever the project in view changes, until the returned function is called.
export function watchProjectInView(watcher: (project: string) => void): () => void {
  inViewWatchers.add(watcher);
  return () => inViewWatchers.delete(watcher);
}

// The ◐'s press, registered by the ◐ while it is drawn, so its key works from anywhere.
let plainToggle: (() => void) | null = null;

// Registers the ◐'s press; the returned function takes it away unless another has come since.
export function setPlainToggle(toggle: () => void): () => void {
  plainToggle = toggle;
  return () => {
    if (plainToggle === toggle) plainToggle = null;
  };
}

export function togglePlain(): void {
  plainToggle?.();
}

let recipesWish = false;

// Opens Settings with its Recipes card in view.
export function openRecipes(): void {
  recipesWish = true;
  opener?.('settings');
}

// Whether the Recipes card should come into view, once: taken by the card.
export function takeRecipesWish(): boolean {
  const wish = recipesWish;
  recipesWish = false;
  return wish;
}
