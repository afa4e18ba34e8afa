// One shared reading per list in a window: every part of the page that shows a list (the project
// list, the sessions, the accounts) watches the same store, so a change the program announces is
// read once, however many parts show it. The store reads when its first watcher arrives and again
// at each announcement; it stops listening when its last watcher goes.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { errorText, listen as bridgeListen } from './bridge';
import { type AnswerOf, type ArgsParam, type CommandName, call as bridgeCall } from './commands';

export interface Snapshot<T> {
  // The newest answer; kept while a later reading is refused, so the page keeps what it showed.
  value: T | null;
  // The program's sentence when the latest reading was refused, else null.
  error: string | null;
  // Whether any reading has come back yet.
  loaded: boolean;
}

type Watcher<T> = (snapshot: Snapshot<T>) => void;

export class ListStore<T> {
  private snapshot: Snapshot<T> = { value: null, error: null, loaded: false };
  private readonly watchers = new Set<Watcher<T>>();
  private unlisten: (() => void) | null = null;
  private reading = false;
  private readAgain = false;
  // Whether the list may have changed unseen: nobody listened for a while (or it was never read).
  private stale = true;
  private readonly settled: (() => void)[] = [];
  // Bumped by every answer put in directly; a reading that began before one is older than it.
  private generation = 0;
  // Changes are numbered as they are sent; the answer of one sent before the change whose answer is
  // shown is older than it, however late it comes.
  private sent = 0;
  private shownSent = 0;

  constructor(
    private readonly read: () => Promise<T>,
    private readonly onChange: ((refresh: () => void) => () => void) | null,
  ) {}

  get current(): Snapshot<T> {
    return this.snapshot;
  }

  // Calls `watcher` with every new snapshot until the returned function is called.
  watch(watcher: Watcher<T>): () => void {
    this.watchers.add(watcher);
    if (this.watchers.size === 1) {
      this.unlisten?.();
      this.unlisten = this.onChange?.(() => this.refresh()) ?? null;
      if (this.stale) this.refresh();
    }
    return () => {
      if (!this.watchers.delete(watcher) || this.watchers.size > 0) return;
      this.unlisten?.();
      this.unlisten = null;
      this.stale = true;
    };
  }

  // Reads the list before anyone shows it (for the first frame), unless a reading is already out;
  // resolves once a reading has come back. The first watcher then takes it without reading again.
  prime(): Promise<void> {
    if (this.snapshot.loaded && !this.stale) return Promise.resolve();
    const done = new Promise<void>((resolve) => this.settled.push(resolve));
    // Until someone watches, a change only marks the reading as old, to be read again then.
    if (this.watchers.size === 0 && this.unlisten === null) {
      this.unlisten = this.onChange?.(() => {
        if (this.watchers.size === 0) this.stale = true;
      }) ?? null;
    }
    if (!this.reading) this.refresh();
    return done;
  }

  // Reads the list again. One reading is out at a time: asked meanwhile, one more follows it, so a
  // burst of changes costs at most two readings and the last one sees them all.
  refresh(): void {
    if (this.reading) {
      this.readAgain = true;
      return;
    }
    this.reading = true;
    this.stale = false;
    const began = this.generation;
    const settle = (next: Snapshot<T>) => {
      if (began === this.generation) this.publish(next);
    };
    this.read()
      .then(
        (value) => settle({ value, error: null, loaded: true }),
        (error) => settle({ value: this.snapshot.value, error: errorText(error), loaded: true }),
      )
      .finally(() => {
        this.reading = false;
        this.settled.splice(0).forEach((resolve) => resolve());
        if (this.readAgain) {
          this.readAgain = false;
          this.refresh();
        }
      });
  }

  // The number of a change about to be sent, for `set` to order its answer by.
  sending(): number {
    this.sent += 1;
    return this.sent;
  }

  // Puts a list in that a changing command answered; a reading already out is older and is dropped,
  // and so is this answer when a change sent after it (`sent`, from `sending`) has been answered.
  set(value: T, sent?: number): void {
    if (sent !== undefined) {
      if (sent < this.shownSent) return;
      this.shownSent = sent;
    }
    this.generation += 1;
    this.publish({ value, error: null, loaded: true });
  }

  private publish(next: Snapshot<T>): void {
    this.snapshot = next;
    for (const watcher of Array.from(this.watchers)) watcher(next);
  }
}

type Listen = (event: string, fn: () => void) => () => void;

// The stores of one window, one per command, arguments and announcing event.
export function storeRegistry(caller: typeof bridgeCall, listen: Listen) {
  const stores = new Map<string, ListStore<unknown>>();
  return <N extends CommandName>(name: N, event: string | null, ...args: ArgsParam<N>): ListStore<AnswerOf<N>> => {
    const key = JSON.stringify([name, event, args[0] ?? {}]);
    let store = stores.get(key) as ListStore<AnswerOf<N>> | undefined;
    if (!store) {
      store = new ListStore(() => caller(name, ...args), event === null ? null : (refresh) => listen(event, refresh));
      stores.set(key, store as ListStore<unknown>);
    }
    return store;
  };
}

export const storeFor = storeRegistry(bridgeCall, bridgeListen);

export interface CommandList<T> extends Snapshot<T> {
  refresh: () => void;
  sending: () => number;
  set: (value: T, sent?: number) => void;
}

// The shared reading of `name`, read again whenever `event` is announced (never, when null).
export function useCommand<N extends CommandName>(name: N, event: string | null, ...args: ArgsParam<N>):
  CommandList<AnswerOf<N>> {
  const store = storeFor(name, event, ...args);
  const [snapshot, setSnapshot] = useState(store.current);
  useEffect(() => {
    setSnapshot(store.current);
    return store.watch(setSnapshot);
  }, [store]);
  const actions = useMemo(() => ({
    refresh: () => store.refresh(),
    sending: () => store.sending(),
    set: (value: AnswerOf<N>, sent?: number) => store.set(value, sent),
  }), [store]);
  return { ...snapshot, ...actions };
}
