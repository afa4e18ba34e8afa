// The plumbing between a terminal pane and a session's terminal in the program, kept free of the
// screen so it can be tested alone: the stream the pane receives, the keystrokes it sends and the
// sizes it asks for.

import type { IDisposable, IParser } from '@xterm/xterm';

// One message of a session's terminal stream, as the program sends it on the pane's channel.
export type TerminalMessage =
  | { kind: 'replay'; data: string }
  | { kind: 'output'; data: string }
  | { kind: 'exit'; code: number | null };

export interface StreamSink {
  // Start from a clean screen: what follows is the terminal's kept output from the beginning.
  reset(): void;
  // Writes output; `parsed`, when given, is called once the terminal has taken all of it in.
  write(data: string, parsed?: () => void): void;
  exited(code: number | null): void;
}

// The message as a stream event, or null for anything the stream does not know.
export function readMessage(message: unknown): TerminalMessage | null {
  if (typeof message !== 'object' || message === null) return null;
  const m = message as Record<string, unknown>;
  if ((m.kind === 'replay' || m.kind === 'output') && typeof m.data === 'string') return { kind: m.kind, data: m.data };
  if (m.kind === 'exit' && (m.code === null || m.code === undefined || Number.isInteger(m.code)))
    return { kind: 'exit', code: (m.code as number | null | undefined) ?? null };
  return null;
}

// One attachment's stream: the replay of everything kept, then live output, then one exit. A
// replay redraws from a clean screen; nothing is written after the exit, and the exit is told once.
export class TerminalStream {
  private ended = false;
  private replaysInParse = 0;

  constructor(private readonly sink: StreamSink) {}

  get hasEnded(): boolean {
    return this.ended;
  }

  // True while a replay is being taken in, until the terminal has parsed all of it.
  get replaying(): boolean {
    return this.replaysInParse > 0;
  }

  receive(message: unknown): void {
    const m = readMessage(message);
    if (m === null || this.ended) return;
    if (m.kind === 'replay') {
      this.sink.reset();
      this.replaysInParse += 1;
      this.sink.write(m.data, () => {
        this.replaysInParse -= 1;
      });
    } else if (m.kind === 'output') {
      this.sink.write(m.data);
    } else {
      this.ended = true;
      this.sink.exited(m.code);
    }
  }
}

// The queries a terminal answers by sending a report back as input: the device's attributes, its
// status and the cursor's place, a mode's state and a setting's.
const REPORT_QUERIES = [
  { final: 'c' },
  { prefix: '>', final: 'c' },
  { final: 'n' },
  { prefix: '?', final: 'n' },
  { intermediates: '$', final: 'p' },
  { prefix: '?', intermediates: '$', final: 'p' },
] as const;
// The colours a program can ask for with `?` in place of the colour.
const COLOUR_QUERIES = [4, 10, 11, 12];

// Leaves the queries in a replay unanswered. The kept output holds the queries the program asked long
// ago; answered again as the terminal redraws, the answers would reach the program as if typed now.
// The queries are passed over while they are parsed, so what the person types meanwhile, and the
// answers to live queries, go through untouched whatever the timing.
export function answerOnlyLiveQueries(parser: IParser, replaying: () => boolean): IDisposable[] {
  // A handler that says it took the sequence keeps the terminal's own from answering it.
  return [
    ...REPORT_QUERIES.map((id) => parser.registerCsiHandler(id, replaying)),
    parser.registerDcsHandler({ intermediates: '$', final: 'q' }, replaying),
    ...COLOUR_QUERIES.map((ident) =>
      parser.registerOscHandler(ident, (data) => replaying() && data.split(';').includes('?'))),
  ];
}

// The person's keystrokes on their way to the terminal. Every call to the program runs as a task of
// its own, so two writes in flight could arrive in either order: one write is out at a time, and
// what is typed meanwhile goes together in the next one. A refused write is told once and what
// waited behind it is dropped (it was typed into a terminal that did not take the write before it).
export class InputQueue {
  private inFlight = false;
  private waiting = '';

  constructor(
    private readonly send: (data: string) => Promise<unknown>,
    private readonly refused: (error: unknown) => void,
  ) {}

  push(data: string): void {
    if (data === '') return;
    this.waiting += data;
    if (!this.inFlight) this.next();
  }

  private next(): void {
    const data = this.waiting;
    this.waiting = '';
    if (data === '') return;
    this.inFlight = true;
    this.send(data).then(
      () => {
        this.inFlight = false;
        this.next();
      },
      (error) => {
        this.inFlight = false;
        this.waiting = '';
        this.refused(error);
      },
    );
  }
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface GridSize {
  cols: number;
  rows: number;
}

// The pane's size on its way to the program's terminal. A window being dragged changes the size
// many times a second, and each change would make the program in the terminal redraw: the size is
// sent once it has held still for `delayMs`, only when it differs from what the terminal has, and
// never while an earlier resize is still out (two in flight could land in either order).
export class ResizeSender {
  private wanted: GridSize | null = null;
  private sent: GridSize | null = null;
  private timer: unknown = null;
  private inFlight = false;
  private stopped = false;

  constructor(
    private readonly send: (size: GridSize) => Promise<unknown>,
    private readonly refused: (error: unknown) => void,
    private readonly delayMs = 120,
    private readonly timers: Timers = realTimers,
  ) {}

  // Asks for this size; sent after the delay unless another size is asked for first. `again` sends
  // it even when it is the size last sent (another pane may have changed it since).
  want(size: GridSize, again = false): void {
    if (this.stopped) return;
    if (again) this.sent = null;
    this.wanted = size;
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.flush();
    }, this.delayMs);
  }

  // Nothing more is sent (the terminal has ended or the pane is gone).
  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }

  private flush(): void {
    const size = this.wanted;
    if (this.stopped || this.inFlight || size === null) return;
    if (this.sent !== null && this.sent.cols === size.cols && this.sent.rows === size.rows) return;
    this.inFlight = true;
    this.send(size).then(
      () => {
        this.inFlight = false;
        this.sent = size;
        this.flush();
      },
      (error) => {
        this.inFlight = false;
        // The terminal keeps its old size; a later change is tried afresh.
        if (this.wanted === size) this.wanted = null;
        this.refused(error);
        this.flush();
      },
    );
  }
}

// The grid that fits a pane of this many pixels with cells of this size: at least 2 by 2 (the
// smallest terminal the program makes) and at most what a terminal's size can hold.
export function gridFor(width: number, height: number, cellWidth: number, cellHeight: number): GridSize {
  const fit = (pixels: number, cell: number) =>
    Math.min(65535, Math.max(2, cell > 0 && Number.isFinite(pixels) ? Math.floor(pixels / cell) : 2));
  return { cols: fit(width, cellWidth), rows: fit(height, cellHeight) };
}
