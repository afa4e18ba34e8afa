import { useEffect, useRef } from 'preact/hooks';

// A ref whose element takes the keyboard when it appears. The autofocus attribute is not enough:
// the browser honours it only for the first element that asks, once per page.
export function useFocusOnMount<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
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

// Gives the keyboard back when a dialog, sheet or form closes: to the control `opener` names (the
// one that opened it, or the natural next one), or else to where the keyboard was when it opened.
// Only when the close left the keyboard on nothing (the page body): a close that sent it somewhere
// on purpose keeps it there. Checked a frame later, once the controls the close brings back (and
// re-enables) are in place.
export function useFocusReturn(opener?: () => HTMLElement | null | undefined) {
  const was = useRef<Element | null>(document.activeElement);
  const named = useRef(opener);
  named.current = opener;
  useEffect(() => () => {
    const back = was.current;
    returnFocusNextFrame(() => named.current?.() ?? null, () => back);
  }, []);
}

// `returnFocus` a frame later, unless the keyboard was put somewhere in the meantime: frames can
// come late on a busy machine, and a return that waited must not take the keyboard from where the
// person (or a later close) has since put it.
export function returnFocusNextFrame(to: () => Element | null, otherwise?: () => Element | null | undefined) {
  let moved = false;
  const onFocus = () => { moved = true; };
  document.addEventListener('focusin', onFocus, true);
  requestAnimationFrame(() => {
    document.removeEventListener('focusin', onFocus, true);
    if (!moved) returnFocus(to(), otherwise);
  });
}

// The keyboard to `to` (or else to what `otherwise` names) when it is on nothing.
export function returnFocus(to: Element | null, otherwise?: () => Element | null | undefined) {
  const active = document.activeElement;
  if (active && active !== document.body) return;
  const usable = (e: Element | null | undefined): e is HTMLElement =>
    e instanceof HTMLElement && e !== document.body && e.isConnected && !(e as HTMLButtonElement).disabled;
  const target = usable(to) ? to : otherwise?.();
  if (usable(target)) target.focus();
}
