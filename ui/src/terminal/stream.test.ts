import { describe, expect, it } from 'vitest';
import { Terminal } from '@xterm/xterm';
import {
  type GridSize, InputQueue, ResizeSender, type Timers, TerminalStream, answerOnlyLiveQueries, gridFor,
} from './stream';

function recorder() {
  const seen: string[] = [];
  const stream = new TerminalStream({
    reset: () => seen.push('reset'),
    write: (data) => seen.push(`write ${data}`),
    exited: (code) => seen.push(`exit ${code}`),
  });
  return { seen, stream };
}

// A promise the test settles by hand, to hold a call "in flight".
function pending() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('a terminal stream', () => {
  it('redraws from the replay, follows the output and tells the exit once', () => {
    const { seen, stream } = recorder();
    stream.receive({ kind: 'replay', data: 'kept\r\n' });
    stream.receive({ kind: 'output', data: '$ ' });
    stream.receive({ kind: 'exit', code: 0 });
    stream.receive({ kind: 'exit', code: 1 });
    stream.receive({ kind: 'output', data: 'late' });
    expect(seen).toEqual(['reset', 'write kept\r\n', 'write $ ', 'exit 0']);
    expect(stream.hasEnded).toBe(true);
  });

  it('tells the end of an ended terminal after its replay, with or without a code', () => {
    for (const [code, told] of [[null, 'exit null'], [undefined, 'exit null'], [137, 'exit 137']] as const) {
      const { seen, stream } = recorder();
      stream.receive({ kind: 'replay', data: 'last picture' });
      stream.receive({ kind: 'exit', code });
      expect(seen).toEqual(['reset', 'write last picture', told]);
    }
  });

  it('counts what the terminal sends while it takes in a replay as its own answers, not typing', () => {
    const parsed: (() => void)[] = [];
    const stream = new TerminalStream({
      reset: () => {},
      write: (_data, done) => done && parsed.push(done),
      exited: () => {},
    });
    expect(stream.replaying).toBe(false);
    // A replay holding a query the program asked at its start; live output follows before it is parsed.
    stream.receive({ kind: 'replay', data: 'kept\u001b[c' });
    stream.receive({ kind: 'output', data: '\u001b[6n' });
    expect(stream.replaying).toBe(true);
    expect(parsed).toHaveLength(1);
    parsed[0]();
    expect(stream.replaying).toBe(false);
  });

  it('leaves the queries in a replay unanswered and answers the live ones, with typing going through', async () => {
    const term = new Terminal({ allowProposedApi: true });
    const sent: string[] = [];
    let parses = Promise.resolve();
    const stream = new TerminalStream({
      reset: () => term.reset(),
      write: (data, parsed) => {
        parses = new Promise((done) => term.write(data, () => {
          parsed?.();
          done();
        }));
      },
      exited: () => {},
    });
    answerOnlyLiveQueries(term.parser, () => stream.replaying);
    term.onData((data) => sent.push(data));
    // Device attributes (both), the status and the cursor's place, a mode, a setting and a colour (a
    // colour is answered only by a terminal drawn on a page).
    const queries = '\u001b[c\u001b[>c\u001b[5n\u001b[6n\u001b[?6n\u001b[?25$p\u001bP$qr\u001b\\\u001b]10;?\u001b\\';
    stream.receive({ kind: 'replay', data: `kept${queries}` });
    term.input('x', true);
    await parses;
    expect(sent).toEqual(['x']);
    stream.receive({ kind: 'output', data: queries });
    await parses;
    expect(sent.slice(1).map((answer) => answer.slice(0, 3))).toEqual(
      ['\u001b[?', '\u001b[>', '\u001b[0', '\u001b[1', '\u001b[?', '\u001b[?', '\u001bP1']);
  });

  it('passes over messages it does not know, keeping the text of those it does exactly', () => {
    const { seen, stream } = recorder();
    for (const m of [null, 'output', { kind: 'output' }, { kind: 'output', data: 7 }, { kind: 'exit', code: 'x' },
      { kind: 'exit', code: 1.5 }, { kind: 'bell' }])
      stream.receive(m);
    expect(seen).toEqual([]);
    stream.receive({ kind: 'output', data: '\u001b[31m● Got: é\u0000' });
    expect(seen).toEqual(['write \u001b[31m● Got: é\u0000']);
    expect(stream.hasEnded).toBe(false);
  });
});

describe('the keystrokes queue', () => {
  it('keeps one write out at a time and sends what was typed meanwhile together, in order', async () => {
    const calls: { data: string; done: ReturnType<typeof pending> }[] = [];
    const queue = new InputQueue((data) => {
      const done = pending();
      calls.push({ data, done });
      return done.promise;
    }, () => {});
    queue.push('l');
    queue.push('s');
    queue.push('');
    queue.push(' -l\r');
    expect(calls.map((c) => c.data)).toEqual(['l']);
    calls[0].done.resolve();
    await settle();
    expect(calls.map((c) => c.data)).toEqual(['l', 's -l\r']);
    calls[1].done.resolve();
    await settle();
    queue.push('x');
    expect(calls.map((c) => c.data)).toEqual(['l', 's -l\r', 'x']);
  });

  it('tells a refusal as sent, drops what waited behind it and takes later typing afresh', async () => {
    const refusals: unknown[] = [];
    const calls: { data: string; done: ReturnType<typeof pending> }[] = [];
    const queue = new InputQueue((data) => {
      const done = pending();
      calls.push({ data, done });
      return done.promise;
    }, (e) => refusals.push(e));
    queue.push('a');
    queue.push('b');
    calls[0].done.reject('session s1-1 has ended');
    await settle();
    expect(refusals).toEqual(['session s1-1 has ended']);
    expect(calls.map((c) => c.data)).toEqual(['a']);
    queue.push('c');
    expect(calls.map((c) => c.data)).toEqual(['a', 'c']);
  });
});

// Timers the test moves by hand.
function manualTimers() {
  let now = 0;
  let next = 1;
  const due = new Map<number, { at: number; fn: () => void }>();
  const timers: Timers = {
    set: (fn, ms) => {
      due.set(next, { at: now + ms, fn });
      return next++;
    },
    clear: (handle) => {
      due.delete(handle as number);
    },
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...due].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at > now) continue;
      due.delete(id);
      t.fn();
    }
  };
  return { timers, advance };
}

describe('the resize sender', () => {
  function rig() {
    const { timers, advance } = manualTimers();
    const calls: { size: GridSize; done: ReturnType<typeof pending> }[] = [];
    const refusals: unknown[] = [];
    const sender = new ResizeSender((size) => {
      const done = pending();
      calls.push({ size, done });
      return done.promise;
    }, (e) => refusals.push(e), 100, timers);
    return { sender, calls, refusals, advance, sizes: () => calls.map((c) => `${c.size.cols}x${c.size.rows}`) };
  }

  it('sends the size once it has held still, and not again while it stays the same', async () => {
    const r = rig();
    r.sender.want({ cols: 80, rows: 24 });
    r.advance(60);
    r.sender.want({ cols: 90, rows: 24 });
    r.advance(60);
    r.sender.want({ cols: 100, rows: 30 });
    r.advance(99);
    expect(r.sizes()).toEqual([]);
    r.advance(1);
    expect(r.sizes()).toEqual(['100x30']);
    r.calls[0].done.resolve();
    await settle();
    r.sender.want({ cols: 100, rows: 30 });
    r.advance(100);
    expect(r.sizes()).toEqual(['100x30']);
  });

  it('waits for a resize in flight and then sends only the newest size', async () => {
    const r = rig();
    r.sender.want({ cols: 80, rows: 24 });
    r.advance(100);
    r.sender.want({ cols: 81, rows: 24 });
    r.advance(100);
    r.sender.want({ cols: 82, rows: 25 });
    r.advance(100);
    expect(r.sizes()).toEqual(['80x24']);
    r.calls[0].done.resolve();
    await settle();
    expect(r.sizes()).toEqual(['80x24', '82x25']);
  });

  it('tells a refusal as sent, tries a later size afresh and sends nothing once stopped', async () => {
    const r = rig();
    r.sender.want({ cols: 80, rows: 24 });
    r.advance(100);
    r.calls[0].done.reject('session s1-2 has ended');
    await settle();
    expect(r.refusals).toEqual(['session s1-2 has ended']);
    r.sender.want({ cols: 80, rows: 24 });
    r.advance(100);
    expect(r.sizes()).toEqual(['80x24', '80x24']);
    r.calls[1].done.resolve();
    await settle();
    r.sender.want({ cols: 120, rows: 40 });
    r.sender.stop();
    r.advance(1000);
    r.sender.want({ cols: 130, rows: 40 });
    r.advance(1000);
    expect(r.sizes()).toEqual(['80x24', '80x24']);
  });
});

describe('the grid of a pane', () => {
  it('fits whole cells, never less than 2 by 2 nor more than a terminal holds', () => {
    const cases: [number, number, number, number, GridSize][] = [
      [800, 480, 8, 16, { cols: 100, rows: 30 }],
      [807.9, 495.5, 8, 16, { cols: 100, rows: 30 }],
      [0, 0, 8, 16, { cols: 2, rows: 2 }],
      [800, 480, 0, 0, { cols: 2, rows: 2 }],
      [1e9, 1e9, 1, 1, { cols: 65535, rows: 65535 }],
    ];
    for (const [w, h, cw, ch, grid] of cases) expect(gridFor(w, h, cw, ch)).toEqual(grid);
  });
});
