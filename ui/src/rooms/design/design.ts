// The design room's read side: how big each frame's box is drawn, and how an inspected row reads.

import type { DesignFrame, LookShot, StyleRow } from '../../commands';

const BOX_HEIGHT = 300;

const MIN_BOX_WIDTH = 120;
// A frame's page is drawn at a third of its width where the row has room, and at no less than a
// quarter (below that the program lays the page out wider than its box).
const WIDEST = 1 / 3;
const NARROWEST = 1 / 4;

// The box a frame's page is laid over: the frame's width at `scale` (at least 120 pixels), and a
// fixed height, so the frames of every size stand side by side.
export function frameBox(frame: DesignFrame, scale = WIDEST): { width: number; height: number } {
  return { width: Math.max(MIN_BOX_WIDTH, Math.round(frame.size.width * scale)), height: BOX_HEIGHT };
}

// The scale at which the frames' boxes, `gap` pixels apart, fill a row `available` pixels wide,
// between a quarter and a third of their widths: where even a quarter does not fit, the row
// scrolls sideways.
export function framesScale(frames: DesignFrame[], available: number | null, gap: number): number {
  if (available === null || frames.length === 0) return WIDEST;
  let room = available - gap * (frames.length - 1);
  let widths = frames.map((f) => f.size.width);
  // A frame held at the least box width takes that much of the row; the others share the rest.
  for (;;) {
    const total = widths.reduce((a, b) => a + b, 0);
    const scale = total > 0 ? room / total : WIDEST;
    const held = widths.filter((w) => w * scale < MIN_BOX_WIDTH);
    if (held.length === 0 || held.length === widths.length) return Math.min(WIDEST, Math.max(NARROWEST, scale));
    room -= held.length * MIN_BOX_WIDTH;
    widths = widths.filter((w) => w * scale >= MIN_BOX_WIDTH);
  }
}

// Where a row's declaration stands, or why it cannot be changed exactly.
export function rowPlace(row: StyleRow): string {
  if (row.exact && row.file !== null) return row.line === null ? row.file : `${row.file}:${row.line}`;
  return row.whyNot ?? '';
}

// A computed value as a person reads it: its numbers to two places at most ("21.423912px" reads
// "21.42px"); the value the row changes stays the declared one.
export function shownValue(value: string): string {
  return value.replace(/\d+\.\d{3,}/g, (n) => String(Math.round(Number(n) * 100) / 100));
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
