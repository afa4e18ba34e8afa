// The parts of the window its first frame does not show come with code of their own, which the
// page's first script leaves out, so that the first frame waits for none of it: the rooms other
// than Projects, the Settings cards, the panels of a project's rooms and the palette. A part's code
// is loaded when the part is first shown, or once the first frame is up (`loadLaterParts`),
// whichever comes first. Once it is in, the part is drawn in the same frame as whatever shows it,
// not a frame (and a blank picture) later; code that cannot be loaded is said in a sentence where
// the part would be, and noted in the diagnostics log.

import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { noteInterfaceFault } from './interface-faults';

// Where a part's code stands: not in yet, in, or refused (with the sentence to show).
export type Loading<T> = { loaded: T } | { failed: string } | null;

export interface LaterCode<T> {
  current(): Loading<T>;
  // Loads the code once however often it is asked for, and again after a failure; never rejects.
  load(): Promise<Loading<T>>;
}

export const notLoaded = (what: string, error: unknown) => `${what} could not be loaded: ${errorText(error)}`;

export function laterCode<T>(what: string, load: () => Promise<T>): LaterCode<T> {
  let state: Loading<T> = null;
  let loading: Promise<Loading<T>> | null = null;
  return {
    current: () => state,
    load: () =>
      (loading ??= load().then(
        (loaded) => (state = { loaded }),
        (error) => {
          loading = null;
          state = { failed: notLoaded(what, error) };
          noteInterfaceFault(what, state.failed);
          return state;
        },
      )),
  };
}

const parts: LaterCode<unknown>[] = [];

// A component drawn by the component `load` brings; `what` names it in the sentence of a failure
// ("The Inbox room").
export function later<P extends object>(what: string, load: () => Promise<ComponentType<P>>) {
  const code = laterCode(what, load);
  parts.push(code);
  return function Later(props: P): JSX.Element | null {
    const [state, setState] = useState(code.current());
    useEffect(() => {
      if (!state || 'failed' in state) code.load().then(setState);
    }, []);
    if (state && 'loaded' in state) {
      const Part = state.loaded;
      return <Part {...props} />;
    }
    if (state) return <p class="answer-error" role="alert" data-testid="part-not-loaded">{state.failed}</p>;
    return null;
  };
}

// Loads every part's code, so the person finds each part drawn at once when they open it.
export function loadLaterParts(): Promise<unknown> {
  return Promise.all(parts.map((part) => part.load()));
}
