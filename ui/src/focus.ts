import { useEffect, useRef } from 'preact/hooks';

// A ref whose element takes the keyboard when it appears. The autofocus attribute is not enough:
// the browser honours it only for the first element that asks, once per page.
export function useFocusOnMount<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  useEffect(() => ref.current?.focus(), []);
  return ref;
}
