// Page windows laid over boxes of this page. A preview's page (and each design frame's) is a view
// of the program's own, laid over the interface: it covers exactly the rectangle it is sent, above
// everything the interface draws there. So the interface sends each box and the part of it that
// can be seen: cut by the window and by every scrolling part around the box (the room, a row of
// frames), and nothing at all while something is laid over the rooms (the palette, a sheet). The
// program lays the page out at its box's size and cuts away what is not in view, so a page partly
// scrolled off goes with its room as the interface around it does.
//
// `followBoxes` keeps a set of page windows over their boxes, following scrolling, resizing and
// anything that moves a box; a room uses it through `usePageBoxes`.

import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import { errorText } from './bridge';
import type { Rect } from './commands';
import { inTurns } from './turns';

export type { Rect };

// What lies over the rooms now; while anything does, no page window is shown.
let covers = 0;

// Marks something laid over the rooms until the returned function is called.
export function coverPages(): () => void {
  covers += 1;
  let released = false;
  return () => {
    if (!released) covers -= 1;
    released = true;
  };
}

// Marks the component's own sheet as laid over the rooms while it is there.
export function useCoverPages() {
  useEffect(() => coverPages(), []);
}

export function pagesCovered(): boolean {
  return covers > 0;
}

const NOTHING: Rect = { x: 0, y: 0, width: 0, height: 0 };

// The part of `a` inside `b` (an empty rectangle at `a`'s corner when they do not meet).
export function intersect(a: Rect, b: Rect): Rect {
  const left = Math.max(a.x, b.x), top = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width), bottom = Math.min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return { x: a.x, y: a.y, width: 0, height: 0 };
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// Whole pixels inside `r`, its edges rounded inwards.
export function innerPixels(r: Rect): Rect {
  const left = Math.ceil(r.x - 1e-3), top = Math.ceil(r.y - 1e-3);
  const right = Math.floor(r.x + r.width + 1e-3), bottom = Math.floor(r.y + r.height + 1e-3);
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

// The inside of an element's border (what scrolls inside it, its scroll bars left out).
function inside(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { x: r.left + el.clientLeft, y: r.top + el.clientTop, width: el.clientWidth, height: el.clientHeight };
}

function clips(el: Element): boolean {
  const s = getComputedStyle(el);
  return s.overflowX !== 'visible' || s.overflowY !== 'visible';
}

// A box and the part of it in view: the window's and every clipping ancestor's inside.
export function boxInView(el: HTMLElement, covered = pagesCovered()): { box: Rect; visible: Rect } {
  const box = innerPixels(inside(el));
  if (covered || !el.isConnected) return { box, visible: { ...NOTHING, x: box.x, y: box.y } };
  let visible = intersect(box, { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight });
  for (let up = el.parentElement; up && up !== document.documentElement && visible.width > 0; up = up.parentElement)
    if (clips(up)) visible = intersect(visible, inside(up));
  return { box, visible: innerPixels(visible) };
}

const same = (a: Rect | undefined, b: Rect): boolean =>
  !!a && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

export interface PageBox {
  el: () => HTMLElement | null;
  // Lays its page window over `box`, showing `visible` of it.
  place: (box: Rect, visible: Rect) => Promise<unknown>;
}

// How the follower measures a box and waits for the next frame (the page's own, but for tests).
export interface Frames {
  measure: (el: HTMLElement) => { box: Rect; visible: Rect };
  next: (run: () => void) => number;
  cancel: (frame: number) => void;
}

const PAGE_FRAMES: Frames = {
  measure: (el) => boxInView(el),
  next: (run) => requestAnimationFrame(run),
  cancel: (frame) => cancelAnimationFrame(frame),
};

// Showing a room's pages hides every other page, so those asks go out in the order the rooms made
// them. A room left hides its pages before the next room shows its own, however long the left
// room's last placing takes.
const inTurn = inTurns();

// Follows `boxes` from frame to frame and places each page window again when its box or the part
// in view changed, one placing at a time for each (the latest rectangles win, none lands late);
// `show` is asked once every box was placed the first time. `hide` is asked when following stops,
// after whatever was on its way and before any room's later `show`. Errors go to `onError`, a
// success after one to `onError(null)`.
export function followBoxes(boxes: PageBox[], show: () => Promise<unknown>, hide: () => Promise<unknown>,
  onError: (said: string | null) => void, frames: Frames = PAGE_FRAMES): () => void {
  let stopped = false;
  let frame = 0;
  let shown: Promise<unknown> | null = null;
  const sent: Rect[][] = boxes.map(() => []);
  const busy: (Promise<unknown> | null)[] = boxes.map(() => null);
  const all = () => Promise.all([...busy, shown]);
  const tick = () => {
    frame = 0;
    if (stopped) return;
    boxes.forEach((b, i) => {
      const el = b.el();
      if (!el || busy[i]) return;
      const { box, visible } = frames.measure(el);
      if (same(sent[i][0], box) && same(sent[i][1], visible)) return;
      sent[i] = [box, visible];
      // A refusal is said, and asked again only once the box moves.
      busy[i] = b.place(box, visible).then(() => onError(null), (e) => onError(errorText(e)))
        .finally(() => { busy[i] = null; });
    });
    if (!shown && boxes.every((b, i) => !b.el() || sent[i].length > 0)) {
      shown = all().then(() => (stopped ? undefined : inTurn(() => (stopped ? Promise.resolve() : show()))))
        .then(() => {}, (e) => onError(errorText(e)));
    }
    frame = frames.next(tick);
  };
  tick();
  return () => {
    stopped = true;
    frames.cancel(frame);
    const before = all();
    void inTurn(() => before.then(hide)).catch(() => {});
  };
}

// The boxes of a room's page windows, followed while the room shows them: `refs` holds the boxes'
// elements, `place` lays page `i` over its box, `show` shows the room's pages once placed and
// `hide` hides them when the room lets them go. `key` names the set of pages (a new key, a new
// set).
export function usePageBoxes(key: string, count: number,
  place: (i: number, box: Rect, visible: Rect) => Promise<unknown>, show: () => Promise<unknown>,
  hide: () => Promise<unknown>, onError: (said: string | null) => void) {
  const refs = useRef<(HTMLElement | null)[]>([]);
  useLayoutEffect(() => {
    const boxes = Array.from({ length: count }, (_, i): PageBox => ({
      el: () => refs.current[i] ?? null,
      place: (box, visible) => place(i, box, visible),
    }));
    return followBoxes(boxes, show, hide, onError);
  }, [key]);
  return refs;
}
