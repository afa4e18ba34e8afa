// What the program answers about a typed source, a new project's folder and the person's GitHub
// repositories, and the pure decisions the projects room's flows make from those answers.

import type { Arrival, SourceAnswer } from '../../commands';

export type { Arrival, SourceAnswer };

// How the reading of the text stands, for the add flow to show.
export type SourceView =
  | { state: 'empty' }
  | { state: 'refused'; sentence: string }
  | { state: 'blocked'; title: string; lines: string[]; problem: string }
  | { state: 'ready'; title: string; lines: string[]; action: string; asksKeep: boolean };

// The sentences that tell the person what a folder brings (the program's own wording of an arrival).
export function describeArrival(a: Arrival): string[] {
  const lines: string[] = [];
  if (a.history === 'none') {
    lines.push(`${a.path} is a plain folder with no history: one agent works in it at a time, in the folder itself. It can be given a private history later, which lets agents work side by side.`);
  } else {
    lines.push(`${a.path} is a git repository${a.branch !== null ? ` on ${a.branch}` : ' (detached)'}${a.history === 'private' ? ', with a private history that is never pushed' : ''}.`);
  }
  lines.push(a.hasBrain ? 'It has a Morvik brain: every agent there reads its decisions first.' : 'It has no Morvik brain yet.');
  if (a.preview !== null) lines.push(`It can be previewed (${a.preview}).`);
  if (a.tokens) lines.push('It carries design tokens.');
  if (a.leftWorktrees > 0) lines.push(`${a.leftWorktrees} agent worktree(s) an earlier run left there will be listed again.`);
  if (a.remote !== null) lines.push(`It came from ${a.remote}.`);
  return lines;
}

export function viewOfSource(text: string, answer: SourceAnswer | null, refusal: string | null): SourceView {
  if (text.trim() === '') return { state: 'empty' };
  if (refusal !== null) return { state: 'refused', sentence: refusal };
  if (answer === null) return { state: 'empty' };
  if (answer.kind === 'remote') {
    const lines = [`It will be cloned from ${answer.cloneUrl ?? answer.name} into ${answer.path}.`];
    if (answer.web) lines.push(`Its page: ${answer.web}`);
    // A destination that holds something is judged again by the clone itself, which reuses a clone
    // of the same repository; the problem is shown, but adding stays possible.
    return { state: 'ready', title: answer.name, lines: answer.problem ? [...lines, answer.problem] : lines,
      action: 'Clone and add', asksKeep: false };
  }
  const lines = answer.arrival ? describeArrival(answer.arrival) : [];
  if (answer.alreadyHere) lines.unshift(`It is already on this computer, at ${answer.path}.`);
  if (answer.problem !== null) return { state: 'blocked', title: answer.name || answer.path, lines, problem: answer.problem };
  return { state: 'ready', title: answer.name, lines, action: 'Add', asksKeep: answer.arrival?.history === 'none' };
}

// Runs the latest of a series of asks and drops answers that arrive after a newer ask began, so a
// slow reading of an earlier keystroke never overwrites the reading of the text as it is now.
export function latestOnly<A, T>(ask: (arg: A) => Promise<T>) {
  let newest = 0;
  return (arg: A, use: (result: { ok: true; value: T } | { ok: false; error: unknown }) => void): void => {
    const mine = ++newest;
    ask(arg).then(
      (value) => { if (mine === newest) use({ ok: true, value }); },
      (error) => { if (mine === newest) use({ ok: false, error }); },
    );
  };
}

// The last progress line git wrote, shortened for a one-line status.
export function progressLine(message: unknown): string | null {
  if (typeof message !== 'object' || message === null) return null;
  const line = (message as { line?: unknown }).line;
  return typeof line === 'string' ? line : null;
}
