import { describe, expect, it } from 'vitest';
import { ListStore, type Snapshot, storeRegistry } from './store';

// A program stand-in: each reading waits until the test answers it, and announcements are sent
// by hand.
function program<T>() {
  const pending: { resolve: (v: T) => void; reject: (e: unknown) => void }[] = [];
  const listeners = new Set<() => void>();
  return {
    reads: 0,
    read(): Promise<T> {
      this.reads += 1;
      return new Promise<T>((resolve, reject) => pending.push({ resolve, reject }));
    },
    onChange: (fn: () => void) => {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    announce: () => listeners.forEach((fn) => fn()),
    listening: () => listeners.size,
    // Answers the oldest reading still out, and lets the store's promise chain run.
    async answer(value: T | { refuse: string }) {
      const next = pending.shift()!;
      if (typeof value === 'object' && value !== null && 'refuse' in value) next.reject(value.refuse);
      else next.resolve(value as T);
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

function watched<T>(store: ListStore<T>) {
  const seen: Snapshot<T>[] = [];
  const stop = store.watch((s) => seen.push(s));
  return { seen, stop, last: () => seen[seen.length - 1] };
}

describe('a shared list', () => {
  it('is read once per announcement however many parts of the page show it', async () => {
    const p = program<string[]>();
    const store = new ListStore(() => p.read(), p.onChange);
    const a = watched(store);
    const b = watched(store);
    const c = watched(store);
    expect(p.reads).toBe(1);
    await p.answer(['Shop']);
    p.announce();
    expect(p.reads).toBe(2);
    await p.answer(['Shop', 'Blog']);
    for (const w of [a, b, c]) expect(w.last()).toEqual({ value: ['Shop', 'Blog'], error: null, loaded: true });
    expect(p.listening()).toBe(1);
  });

  it('reads once more after a burst of announcements that came while a reading was out', async () => {
    const p = program<number>();
    const store = new ListStore(() => p.read(), p.onChange);
    const w = watched(store);
    p.announce();
    p.announce();
    p.announce();
    expect(p.reads).toBe(1);
    await p.answer(1);
    expect(p.reads).toBe(2);
    await p.answer(2);
    expect(p.reads).toBe(2);
    expect(w.last().value).toBe(2);
  });

  it('keeps a list a command answered over a reading that began before it', async () => {
    const p = program<string>();
    const store = new ListStore(() => p.read(), p.onChange);
    const w = watched(store);
    store.set('after the change');
    await p.answer('before the change');
    expect(w.last().value).toBe('after the change');
    // A reading begun after the change is newer and lands.
    p.announce();
    await p.answer('read afresh');
    expect(w.last().value).toBe('read afresh');
  });

  it('keeps the answer of the change sent last over a late answer of one sent before it', () => {
    const p = program<string>();
    const store = new ListStore(() => p.read(), p.onChange);
    const w = watched(store);
    const first = store.sending();
    const second = store.sending();
    store.set('after both changes', second);
    store.set('after the first change only', first);
    expect(w.last().value).toBe('after both changes');
    // A change sent later still lands.
    store.set('after a third change', store.sending());
    expect(w.last().value).toBe('after a third change');
  });

  it('shows a refusal as sent and keeps the list it had', async () => {
    const p = program<string>();
    const store = new ListStore(() => p.read(), p.onChange);
    const w = watched(store);
    await p.answer('list');
    p.announce();
    await p.answer({ refuse: 'The project list is unavailable.' });
    expect(w.last()).toEqual({ value: 'list', error: 'The project list is unavailable.', loaded: true });
    p.announce();
    await p.answer('list again');
    expect(w.last()).toEqual({ value: 'list again', error: null, loaded: true });
  });

  it('stops listening when its last watcher goes and reads afresh for the next', async () => {
    const p = program<string>();
    const store = new ListStore(() => p.read(), p.onChange);
    const a = watched(store);
    const b = watched(store);
    await p.answer('one');
    a.stop();
    expect(p.listening()).toBe(1);
    b.stop();
    expect(p.listening()).toBe(0);
    p.announce();
    expect(p.reads).toBe(1);
    watched(store);
    expect(p.reads).toBe(2);
    expect(store.current.value).toBe('one');
  });
});

describe('a list read before the first frame', () => {
  it('is taken by its first watcher without a second reading, unless a change came meanwhile', async () => {
    const p = program<string>();
    const store = new ListStore(() => p.read(), p.onChange);
    const primed = store.prime();
    await p.answer('at start');
    await primed;
    watched(store);
    expect(p.reads).toBe(1);
    expect(store.current.value).toBe('at start');

    const q = program<string>();
    const other = new ListStore(() => q.read(), q.onChange);
    const ready = other.prime();
    await q.answer('at start');
    await ready;
    q.announce();
    watched(other);
    expect(q.reads).toBe(2);
  });
});

describe('the stores of a window', () => {
  it('are one per command, arguments and event', () => {
    const storeFor = storeRegistry((() => new Promise(() => {})) as never, () => () => {});
    expect(storeFor('projects_list', 'projects-changed')).toBe(storeFor('projects_list', 'projects-changed'));
    expect(storeFor('layout_get', null, { project: 'a' })).toBe(storeFor('layout_get', null, { project: 'a' }));
    expect(storeFor('layout_get', null, { project: 'a' })).not.toBe(storeFor('layout_get', null, { project: 'b' }));
    expect(storeFor('projects_list', 'projects-changed')).not.toBe(storeFor('projects_list', null));
  });

  it('answer a burst of events with one call out and at most one more, shared by every part showing it', async () => {
    // A structured session announces each step; the team room and its side both show the listing.
    const calls: ((answer: string[]) => void)[] = [];
    let made = 0;
    const listeners = new Set<() => void>();
    const storeFor = storeRegistry(
      (() => {
        made += 1;
        return new Promise<string[]>((resolve) => calls.push(resolve));
      }) as never,
      (_event, fn) => {
        listeners.add(fn);
        return () => listeners.delete(fn);
      },
    );
    const burst = () => {
      for (let i = 0; i < 1000; i += 1) listeners.forEach((fn) => fn());
    };
    const answer = async (value: string[]) => {
      calls.shift()!(value);
      await new Promise((r) => setTimeout(r, 0));
    };
    const room = watched(storeFor('c2_list', 'c2-event'));
    const side = watched(storeFor('c2_list', 'c2-event'));
    expect(made).toBe(1);
    burst();
    expect(made).toBe(1);
    // The thousand events meanwhile are folded into one call after it, which sees them all.
    await answer(['s1']);
    expect(made).toBe(2);
    burst();
    expect(made).toBe(2);
    await answer(['s1', 's2']);
    expect(made).toBe(3);
    await answer(['s1', 's2', 's3']);
    expect(made).toBe(3);
    expect(calls.length).toBe(0);
    for (const w of [room, side]) expect(w.last().value).toEqual(['s1', 's2', 's3']);
  });
});
