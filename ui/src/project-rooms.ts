// The rooms of one project as the program keeps them (`layout_get`), and the pure decisions of the
// rooms frame and of the banner that shows what kept a store from loading.

import type { LayoutAnswer } from './commands';
import type { RoomProbe } from './rooms';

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

// What each room of a project will hold, and the command whose answer tells whether its part is
// built (none where no reading command exists yet: the room is not built until it has one).
export const PROJECT_ROOM_PARTS: Record<ProjectRoom, { holds: string; probe?: RoomProbe }> = {
  talk: { holds: 'Talking with the project\'s orchestrator and its helpers, and reading their transcripts.' },
  design: { holds: 'The project\'s plan: what the application is and must do, its pages and flows, mock pages, the applications you like, and the tasks that come from them.', probe: 'plan_get' },
  build: { holds: 'The work being built: each agent\'s work items, what they wait on and what is done.' },
  code: { holds: 'The repositories\' files, their history, and the decisions behind a line.', probe: 'files_roots' },
  terminal: { holds: 'Terminals of your own in the project\'s repositories.' },
  integrations: { holds: 'The connectors the project\'s agents may use, and the accounts behind them.', probe: 'connectors_view' },
  frame: { holds: 'Your application in frames at set sizes, side by side.' },
  operations: { holds: 'Landing finished work: checks, merges, pushes and checkpoints to go back to, and the measurements agents wrote down.' },
  extensions: { holds: 'The extensions at work in this project: their actions, panels and skills.', probe: 'extensions_list' },
};
