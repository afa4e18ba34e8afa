import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

// A ref whose element takes the keyboard when it appears. The autofocus attribute is not enough:
// the browser honours it only for the first element that asks, once per page.
export function useFocusOnMount<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
}

// Text goes only where the keyboard is. A control hidden while it has the keyboard (the Team room
// taken out of sight with a helper's terminal in it) leaves the keyboard on nothing, but the page
// keeps its caret in that control, and the text of the keys typed next would go in there: into a
// running helper, from another room.
export function typeOnlyWhereTheKeyboardIs() {
  document.addEventListener('beforeinput', (e) => {
    if (e.target !== document.activeElement) e.preventDefault();
  }, true);
}

// A key handler by which Escape closes a form, unless `busy` says its work is under way.
export function escapeCloses(close: () => void, busy = false) {
  return (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || busy) return;
    e.preventDefault();
    e.stopPropagation();
    close();
  };
}

// A sheet, panel or question laid into the page: its first control (the element `first` is given
// to) takes the keyboard as it opens, Escape closes it unless `busy`, and when it goes the keyboard
// is handed on as `useFocusReturn` says. Put `onKeyDown` on the sheet's outermost element.
export function useSheet<T extends HTMLElement = HTMLElement>(
  close: () => void,
  options: { opener?: Opener; busy?: boolean } = {},
) {
  const first = useFocusOnMount<T>();
  useFocusReturn(options.opener);
  return { first, onKeyDown: escapeCloses(close, options.busy) };
}

// Names the control the keyboard goes to once a sheet closes; false when the close sent the person
// elsewhere (another room, say), so the keyboard is left where that put it.
export type Opener = () => HTMLElement | null | undefined | false;

// Gives the keyboard back when a dialog, sheet or form closes: to the control `opener` names (the
// one that opened it, or the natural next one), or else to where the keyboard was when it opened,
// or else to the rail's item of the room on screen. Only when the close left the keyboard on
// nothing (the page body): a close that sent it somewhere on purpose keeps it there. A named
// control that is not usable yet (disabled while its work finishes, or still to come, as Resume
// comes once a stopped session has ended) is waited for a while.
export function useFocusReturn(opener?: Opener) {
  const was = useRef<Element | null>(document.activeElement);
  const named = useRef(opener);
  named.current = opener;
  useEffect(() => () => {
    const back = was.current;
    const to = named.current;
    if (to?.() === false) return;
    returnFocusNextFrame(() => to?.() || null, () => back, to ? k_named_patience_ms : 0);
  }, []);
}

// How long a close waits for the control it names to become usable.
const k_named_patience_ms = 15_000;

// Hands the keyboard on to the control an act goes on with (`to`), when the act left it on nothing
// or still on `pressed`, the control that started it: that control was disabled while the act
// worked (the browser may leave the keyboard on it or drop it), or went with the part the act
// closed. A control still to come, or not usable yet, is waited for a while.
export function handKeyboardTo(to: () => Element | null | undefined, pressed: Element | null = null) {
  returnFocusNextFrame(() => to() ?? null, undefined, k_named_patience_ms, pressed);
}

// An act whose answer takes its control away (a button that goes, or is disabled once it has
// nothing left to do) hands the keyboard on as that answer is drawn, before the frame, so it never
// rests on nothing in between: call the returned function as the answer comes, before the state
// that draws it is set, naming where the keyboard goes on and the control that was pressed. It
// moves only when the keyboard is on nothing or still on that control; a control still to come is
// waited for a while, as `handKeyboardTo` waits.
export function useHandOver(): (to: () => Element | null | undefined, pressed: Element | null) => void {
  const pending = useRef<{ to: () => Element | null | undefined; pressed: Element | null } | null>(null);
  useLayoutEffect(() => {
    const hand = pending.current;
    if (!hand) return;
    pending.current = null;
    const target = hand.to();
    if (usable(target)) returnFocus(target, undefined, hand.pressed);
    else handKeyboardTo(hand.to, hand.pressed);
  });
  return (to, pressed) => {
    const hand = { to, pressed };
    pending.current = hand;
    // An answer drawn only later (or not at all) is handed on as `handKeyboardTo` hands it.
    requestAnimationFrame(() => {
      if (pending.current !== hand) return;
      pending.current = null;
      handKeyboardTo(to, pressed);
    });
  };
}

// Work that an act starts and that takes a while (a preview starting, a design session opening)
// hands the keyboard to its state line, where the person reads how it goes: an element marked
// `data-state-line`, with tabIndex -1. The part that comes once the work is ready takes the
// keyboard from there (`useKeyboardFromStateLine`), and so does one that comes before the line is
// drawn, while the keyboard is still where the act left it. The hand-over under way: until when,
// and the control pressed.
const handing = { until: 0, pressed: null as Element | null };

export function keyboardToStateLine(line: () => Element | null | undefined, pressed: Element | null = null) {
  handing.until = performance.now() + k_named_patience_ms;
  handing.pressed = pressed;
  // Once the keyboard is put anywhere, the line included, the hand-over is done.
  const done = () => {
    handing.until = 0;
    handing.pressed = null;
    document.removeEventListener('focusin', done, true);
  };
  document.addEventListener('focusin', done, true);
  handKeyboardTo(line, pressed);
}

// A ref whose element takes the keyboard as it appears, when the keyboard waits on a state line or
// an act is handing it to one (`keyboardToStateLine`); never from anywhere the person put it.
export function useKeyboardFromStateLine<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    const at = document.activeElement;
    const waits = at instanceof HTMLElement && at.hasAttribute('data-state-line');
    if (waits || (performance.now() < handing.until && keyboardOnNothing(handing.pressed))) ref.current?.focus();
  }, []);
  return ref;
}

// `returnFocus` a frame later, unless the keyboard was put somewhere in the meantime: frames can
// come late on a busy machine, and a return that waited must not take the keyboard from where the
// person (or a later close) has since put it. With `patienceMs`, a `to` that is not usable yet is
// looked for again each frame until it is, or the time is up, and only then `otherwise`; one that
// has left the page is not waited for. The keyboard on `left` (a control the act leaves behind)
// counts as on nothing.
export function returnFocusNextFrame(to: () => Element | null, otherwise?: () => Element | null | undefined,
  patienceMs = 0, left: Element | null = null) {
  let moved = false;
  const onFocus = (e: FocusEvent) => { if (e.target !== left) moved = true; };
  document.addEventListener('focusin', onFocus, true);
  const until = performance.now() + patienceMs;
  const look = () => {
    if (!moved && !keyboardOnNothing(left)) moved = true;
    const named = to();
    const gone = !!named && !named.isConnected;
    if (!moved && !usable(named) && !gone && performance.now() < until) {
      requestAnimationFrame(look);
      return;
    }
    document.removeEventListener('focusin', onFocus, true);
    if (!moved) returnFocus(to(), otherwise, left);
  };
  requestAnimationFrame(look);
}

// The keyboard to `to` (or else to what `otherwise` names, or else the rail's item of the room on
// screen) when it is on nothing (or on `left`).
export function returnFocus(to: Element | null, otherwise?: () => Element | null | undefined, left: Element | null = null) {
  if (!keyboardOnNothing(left)) return;
  const target = [to, otherwise?.(), document.querySelector('.rail [aria-current=page]')].find(usable);
  target?.focus();
}

// The first control in `within` that the keyboard can be put on, in the page's order, or null.
export function firstControl(within: Element | null | undefined): HTMLElement | null {
  if (!within) return null;
  const controls = within.querySelectorAll<HTMLElement>(
    'button, input, select, textarea, summary, a[href], [tabindex]:not([tabindex="-1"])');
  return [...controls].find((e) => usable(e) && e.tabIndex >= 0 && e.getClientRects().length > 0 &&
    !e.closest('.xterm')) ?? null;
}

// Gives the keyboard to the first control of what `within` names once it has one (a room's part
// comes with its code, and its controls with its readings), when the keyboard is on nothing or in
// the rail; not once it has been put anywhere (by the person, or the part itself), and not after
// `patienceMs`. A part still reading says so with aria-busy, and is waited for. Returns a function
// that stops the wait.
export function keyboardToFirstControl(within: () => Element | null, patienceMs = k_named_patience_ms): () => void {
  let stopped = false;
  const stop = () => {
    stopped = true;
    document.removeEventListener('focusin', stop, true);
  };
  document.addEventListener('focusin', stop, true);
  const until = performance.now() + patienceMs;
  const look = () => {
    if (stopped) return;
    if (!keyboardOnNothing() && !document.activeElement?.closest('.rail')) return stop();
    const part = within();
    const first = part && !part.querySelector('[aria-busy=true]') ? firstControl(part) : null;
    if (first) {
      stop();
      first.focus();
    } else if (performance.now() < until) requestAnimationFrame(look);
    else stop();
  };
  requestAnimationFrame(look);
  return stop;
}

// Whether the keyboard is on nothing: the page body, an element no longer in the page, or one in a
// part just hidden (a room taken out of sight with its terminal holding the keyboard: the browser
// moves the keyboard off it to the body only a frame later, and a look in between must not take it
// for a place the person put the keyboard); or on `left`, a control an act leaves behind.
export function keyboardOnNothing(left: Element | null = null): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected || !!active.closest('[hidden], [inert]') ||
    (left !== null && active === left);
}

function usable(e: Element | null | undefined): e is HTMLElement {
  return e instanceof HTMLElement && e !== document.body && e.isConnected && !(e as HTMLButtonElement).disabled &&
    !e.closest('[hidden], [inert]');
}
