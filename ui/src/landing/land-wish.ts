// Asking a room from elsewhere (the palette) to show one project's landing: the Projects room its
// Land sheet, the Landing room its checkpoints to go back to. A wish is kept until the room takes
// it, whether the room is on screen already or opens for it.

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

let rewindWish: string | null = null;
const rewindWatchers = new Set<() => void>();

// Opens the Landing room on `project`'s checkpoints, the keyboard on going back to the newest.
export function rewindIn(project: string): void {
  rewindWish = project;
  for (const watcher of Array.from(rewindWatchers)) watcher();
  openRoom('landing');
}

// The project whose checkpoints were asked for, once; the wish is taken.
export function takeRewindWish(): string | null {
  const wish = rewindWish;
  rewindWish = null;
  return wish;
}

export function watchRewindWish(watcher: () => void): () => void {
  rewindWatchers.add(watcher);
  return () => rewindWatchers.delete(watcher);
}
