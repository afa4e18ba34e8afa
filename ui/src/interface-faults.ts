// The interface's own faults go into the program's diagnostics log as notes of kind "interface",
// where the person finds them in the Machine room and may send them with a report: a script error
// nothing caught, a refusal nothing took, a part whose code could not be loaded. The same note goes
// at most once a minute: a fault repeating in a loop costs one call a minute, not one a frame.

import { errorText, isNative } from './bridge';
import { call } from './commands';

const ONCE_IN_MS = 60_000;

type Send = (part: string, message: string) => void;

// A noter that hands each note to `send`, leaving out a note sent less than a minute before.
export function faultNoter(send: Send, now: () => number = Date.now) {
  const sentAt = new Map<string, number>();
  return (part: string, message: string): void => {
    const at = now();
    for (const [key, when] of sentAt) if (at - when >= ONCE_IN_MS) sentAt.delete(key);
    const key = JSON.stringify([part, message]);
    if (sentAt.has(key)) return;
    sentAt.set(key, at);
    send(part, message);
  };
}

// A note that cannot be written is dropped: telling of it would be a fault of its own.
export const noteInterfaceFault = faultNoter((part, message) => {
  if (isNative()) call('diagnostics_note', { kind: 'interface', part, message }).catch(() => {});
});

// Where a script error happened, as short as still tells: the file's own name and the line.
export function scriptFault(e: Pick<ErrorEvent, 'message' | 'filename' | 'lineno' | 'error'>): string {
  const message = e.message || (e.error === undefined ? 'an error without words' : errorText(e.error));
  const file = e.filename ? e.filename.slice(e.filename.lastIndexOf('/') + 1) : '';
  return file ? `${message} (${file}:${e.lineno})` : message;
}

// Notes every error and refusal the page lets fall, from now on.
export function watchInterfaceFaults(target: Window = window): void {
  target.addEventListener('error', (e) => noteInterfaceFault('the page', scriptFault(e)));
  target.addEventListener('unhandledrejection', (e) => noteInterfaceFault('a refusal nothing took', errorText(e.reason)));
}
