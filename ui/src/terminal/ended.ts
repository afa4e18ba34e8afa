// How an ended session ended, said as what happened rather than as its program's exit code: in a
// few words for the session lists and the pane's bar, and as a sentence under its terminal.

import type { SessionEnd } from '../commands';

// A program killed by a signal reports 128 and the signal's number; the signals an agent's program
// meets, each said as what it means.
const SIGNALS: Record<number, string> = {
  1: 'its terminal was closed',
  2: 'it was interrupted',
  3: 'it was told to quit',
  6: 'it gave up on itself',
  9: 'it was killed',
  11: 'it crashed',
  13: 'what it was writing to went away',
  15: 'it was told to stop',
};

const signalOf = (code: number): number | null => {
  const n = code - 128;
  return SIGNALS[n] === undefined ? null : n;
};

export interface Ending {
  live: boolean;
  exitCode: number | null;
  endedBy?: SessionEnd | null;
}

// Who ended it, when someone did: the person (in this window or, kept, before a restart), machine
// care, the program's own closing, or its next start (which found it still running); or, for one
// whose program outlived the program out of its reach, that it still runs.
function endedBy(s: Ending, stoppedByYou: boolean): SessionEnd | null {
  return stoppedByYou ? 'person' : s.endedBy ?? null;
}

// The session's state in a few words.
export function endedState(s: Ending, stoppedByYou = false): string {
  if (s.live) return 'running';
  switch (endedBy(s, stoppedByYou)) {
    case 'person': return 'stopped by you';
    case 'machine-care': return 'stopped by machine care';
    case 'closing': return 'ended when Morvik closed';
    case 'start': return 'ended when Morvik started again';
    case 'still-running': return 'still running outside Morvik';
    default: break;
  }
  const code = s.exitCode;
  if (code === null) return 'ended';
  if (code === 0) return 'finished';
  const signal = signalOf(code);
  return signal !== null ? `stopped · signal ${signal}` : `failed · exit code ${code}`;
}

// The sentence under an ended session's terminal. `code` is what its terminal last said of its
// program's end, which the session's record may not know yet.
export function endedSentence(s: Ending, code: number | null, stoppedByYou = false): string {
  switch (endedBy(s, stoppedByYou)) {
    case 'person': return 'You stopped it.';
    case 'machine-care': return 'It was stopped by machine care.';
    case 'closing': return 'It ended when Morvik closed.';
    case 'start': return 'It was still running after Morvik closed; Morvik ended it when it started again.';
    case 'still-running': return 'It still runs outside Morvik, which could not end it when it started again.';
    default: break;
  }
  if (code === null) return 'Its program ended.';
  if (code === 0) return 'Its program finished.';
  const signal = signalOf(code);
  return signal !== null ? `Its program stopped: ${SIGNALS[signal]} (signal ${signal}).`
    : `Its program failed with exit code ${code}.`;
}
