// The rooms of one project as the program keeps them (`layout_get`), and the pure decisions of the
// rooms frame and of the banner that shows what kept a store from loading.

import type { LayoutAnswer } from './commands';

export const PROJECT_ROOMS = [
  'talk', 'design', 'build', 'code', 'terminal', 'integrations', 'frame', 'operations', 'extensions',
] as const;
export type ProjectRoom = (typeof PROJECT_ROOMS)[number];

// The room to open: the one open last when it is still a room, else talk.
export function openingRoom(layout: LayoutAnswer | null): ProjectRoom {
  const last = layout?.lastRoom;
  return (PROJECT_ROOMS as readonly string[]).includes(last ?? '') ? (last as ProjectRoom) : 'talk';
}

// The note the person left in a room, when its memory holds one.
export function roomNote(layout: LayoutAnswer | null, room: string): string {
  const memory = layout?.rooms[room];
  if (memory && typeof memory === 'object' && !Array.isArray(memory)) {
    const note = (memory as Record<string, unknown>).note;
    if (typeof note === 'string') return note;
  }
  return '';
}

// The memory a room is given when the person opens it: when it was last visited.
export const visitMemory = (now: number): Record<string, unknown> => ({ visitedAt: now });

// The sentences to show in the banner, each once and in the order given; nulls and empty texts are
// left out.
export function storeProblems(...problems: (string | null | undefined)[]): string[] {
  const seen = new Set<string>();
  for (const p of problems) if (p) seen.add(p);
  return [...seen];
}

export const roomTitle = (room: string): string => room.charAt(0).toUpperCase() + room.slice(1);
