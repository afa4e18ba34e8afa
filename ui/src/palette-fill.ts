// The palette's phrasings name their subjects by placeholders ("Land {project}'s work…", "Talk to
// {repository} in {project}"). Before a line is shown every placeholder is filled: once for each
// project, repository or session the window knows that fits all of them, the project in view first.
// A phrasing nothing fits is shown as the action's plain words instead, never with its braces.

import type { ProjectState, SessionView } from './commands';
import { distinctNames } from './rooms/team/sessions';

// The subjects one filled phrasing names, by placeholder.
export type Binding = Record<string, string>;

const PLACEHOLDER = /\{([a-z]+)\}/g;

export function placeholdersOf(phrase: string): string[] {
  return [...phrase.matchAll(PLACEHOLDER)].map((m) => m[1]);
}

// Every subject the window can name, each with the project it belongs to: the project in view's
// first, then the others in the list's order; projects put away are left out.
// Sessions are named by their label, with what tells them apart where two carry the same one.
export function paletteBindings(projects: ProjectState[], sessions: SessionView[], inView: string | null,
  tasks: ReadonlyMap<string, string> = new Map()): Binding[] {
  const open = projects.filter((p) => !p.archived);
  const ordered = [...open.filter((p) => p.name === inView), ...open.filter((p) => p.name !== inView)];
  const bindings: Binding[] = [];
  for (const p of ordered) bindings.push({ project: p.name });
  for (const p of ordered) for (const r of p.repositories) bindings.push({ project: p.name, repository: r.name });
  const rank = (s: SessionView) => {
    const at = ordered.findIndex((p) => p.name === s.project);
    return at < 0 ? ordered.length : at;
  };
  const names = distinctNames(sessions, tasks);
  for (const s of [...sessions].sort((a, b) => rank(a) - rank(b))) {
    const session = names.get(s.id) ?? s.label;
    bindings.push(s.project ? { session, project: s.project } : { session });
  }
  return bindings;
}

export interface Filled {
  text: string;
  values: Binding;
}

// The phrasing filled with every binding that names all its placeholders, each text once, in the
// bindings' order; the phrasing itself when it has none; nothing when no binding fits.
export function fillPhrase(phrase: string, bindings: Binding[]): Filled[] {
  const names = placeholdersOf(phrase);
  if (names.length === 0) return [{ text: phrase, values: {} }];
  const seen = new Set<string>();
  const filled: Filled[] = [];
  for (const b of bindings) {
    if (!names.every((n) => Object.hasOwn(b, n))) continue;
    const text = phrase.replace(PLACEHOLDER, (_, n: string) => b[n]);
    if (seen.has(text)) continue;
    seen.add(text);
    filled.push({ text, values: b });
  }
  return filled;
}
