// Where the person's attention is, told to the program for the agents that ask where the person is
// (the program stamps it with the time and whether the project's orchestrator is set aside): the
// project in view, the room they are in, and the file open in front of them. A burst of changes
// (a room opened, then its file) is told once, when it has settled; the same place is not told twice.

import { errorText, isNative } from './bridge';
import { call } from './commands';
import { noteInterfaceFault } from './interface-faults';

export interface Attention {
  project: string | null;
  room: string | null;
  root: string | null;
  file: string | null;
}

const SETTLE_MS = 250;

type Tell = (attention: Attention) => void;

// A teller that merges each change into what it knows and tells `tell` once the changes rest.
export function attentionTeller(tell: Tell, settle = SETTLE_MS) {
  let now: Attention = { project: null, room: null, root: null, file: null };
  let told: string | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return (change: Partial<Attention>): void => {
    now = { ...now, ...change };
    clearTimeout(timer);
    timer = setTimeout(() => {
      const text = JSON.stringify(now);
      if (text === told) return;
      told = text;
      tell(now);
    }, settle);
  };
}

// The window's one teller. Opening a room puts the file it showed away, so a room names its file
// (`root`, `file`) after the room itself.
export const attend = attentionTeller((focus) => {
  if (isNative()) call('focus_set', { focus }).catch((e) => noteInterfaceFault('where the person is', errorText(e)));
});
