// The terminal screens the window keeps, and letting go of them when machine care asks (the
// `care-let-go` event): the screens of ended helpers, and of helpers quiet for the minutes asked,
// that are not on screen, reported back with `care_screens_let_go`. A screen shown again is made
// anew from the output the program keeps.

import { call } from '../commands';

export interface KeptScreen {
  name: string;
  onScreen(): boolean;
  ended(): boolean;
  // When its program last wrote to it, in milliseconds since 1970.
  lastOutputAt(): number;
  // About how much screen history it holds, in bytes.
  bytes(): number;
  letGo(): void;
}

export interface LetGoRequest {
  by: string;
  quietMinutes: number;
}

const kept = new Set<KeptScreen>();

// Keeps `screen` until the returned call forgets it.
export function keepScreen(screen: KeptScreen): () => void {
  kept.add(screen);
  return () => {
    kept.delete(screen);
  };
}

// The screens to let go of, in the order kept: not on screen, and ended or quiet long enough.
export function screensToLetGo(screens: Iterable<KeptScreen>, quietMinutes: number, now: number): KeptScreen[] {
  return [...screens].filter((s) => !s.onScreen() && (s.ended() || now - s.lastOutputAt() >= quietMinutes * 60000));
}

// Lets go of what `request` asks and tells the program which, with the history freed. Nothing is
// told when nothing was let go of.
export async function letGoOfScreens(request: LetGoRequest, now = Date.now(),
  report: (by: string, screens: string[], bytes: number) => Promise<unknown> =
  (by, screens, bytes) => call('care_screens_let_go', { by, screens, bytes })): Promise<string[]> {
  const chosen = screensToLetGo(kept, request.quietMinutes, now);
  if (chosen.length === 0) return [];
  let bytes = 0;
  for (const s of chosen) {
    bytes += s.bytes();
    kept.delete(s);
    s.letGo();
  }
  const names = chosen.map((s) => s.name);
  await report(request.by, names, bytes);
  return names;
}

// The payload of a `care-let-go` event, or null when it is not one.
export function readLetGo(payload: unknown): LetGoRequest | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  return typeof p.by === 'string' && Number.isInteger(p.quietMinutes) && (p.quietMinutes as number) >= 0
    ? { by: p.by, quietMinutes: p.quietMinutes as number } : null;
}
