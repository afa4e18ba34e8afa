// Asking the Projects room to open a project's Land sheet from elsewhere (the palette): the wish is
// kept until the project's card takes it, whether the room is on screen already or opens for it.

import { openRoom } from '../navigation';

let wish: string | null = null;
const watchers = new Set<() => void>();

export function landIn(project: string): void {
  wish = project;
  for (const watcher of Array.from(watchers)) watcher();
  openRoom('projects');
}

// Whether a Land of `project` was asked for; the wish is taken.
export function takeLandWish(project: string): boolean {
  if (wish !== project) return false;
  wish = null;
  return true;
}

// Calls `watcher` at every wish until the returned function is called.
export function watchLandWish(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}
