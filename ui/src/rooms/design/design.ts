// The design room's read side: how big each frame's box is drawn, and how an inspected row reads.

import type { DesignFrame, LookShot, StyleRow } from '../../commands';

const BOX_HEIGHT = 300;

// The box a frame's page is laid over: a third of the frame's width (at least 120 pixels), and a
// fixed height, so the frames of every size stand side by side.
export function frameBox(frame: DesignFrame): { width: number; height: number } {
  return { width: Math.max(120, Math.round(frame.size.width / 3)), height: BOX_HEIGHT };
}

// Where a row's declaration stands, or why it cannot be changed exactly.
export function rowPlace(row: StyleRow): string {
  if (row.exact && row.file !== null) return row.line === null ? row.file : `${row.file}:${row.line}`;
  return row.whyNot ?? '';
}

// What the row's declaration says, with the rule it is in: ".card { padding: 4px 8px; }".
export function rowDeclared(row: StyleRow): string {
  if (row.declared === null) return '';
  const from = row.inherited ? ' (from an ancestor)' : '';
  return `${row.rule ?? ''} { ${row.declared} }${from}`;
}

// A shot's name as the summary says it: the size alone for the page "/", else the page at the size.
export function shotLabel(shot: LookShot): string {
  return shot.page === '/' ? shot.size.name : `${shot.page} at ${shot.size.name}`;
}

// What a shot shows: the marked picture when pixels differ, else the fresh one.
export function shotPicture(shot: LookShot): string {
  return shot.state === 'differs' && shot.marked !== null ? shot.marked : shot.now;
}

// How a shot stands, in words.
export function shotState(shot: LookShot): string {
  if (shot.state === 'new') return 'new: nothing approved yet';
  if (shot.state === 'same') return 'same as approved';
  const outside = shot.outside === null ? '' : shot.outside === 0 ? ', all where the change applies'
    : `, ${shot.outside} outside where the change applies`;
  return `differs: ${shot.pixels} pixels${shot.resized ? ', and the page\'s length changed' : ''}${outside}`;
}
