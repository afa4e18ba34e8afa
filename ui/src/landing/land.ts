// What the Land sheet decides and says: which of a project's landable work it covers, what stands
// in the way before landing, whether each repository is pushed afterwards, and how the landing went.
// Pure, so each sentence is tested without a window.

import type { LandingPlanEntry, LandingResult, ProjectState } from '../commands';

// What one Land covers: a whole project, one repository of it (by its folder), or named sessions.
export interface LandScope {
  project: string;
  repository?: string;
  sessions?: string[];
}

const folderKey = (path: string): string => path.replace(/\/+/g, '/').replace(/(.)\/$/, '$1');

// The plan's entries that the scope covers, in plan order.
export function entriesInScope(entries: LandingPlanEntry[], scope: LandScope): LandingPlanEntry[] {
  return entries.filter((e) =>
    (scope.sessions === undefined || scope.sessions.includes(e.session)) &&
    (scope.repository === undefined || folderKey(e.repositoryPath) === folderKey(scope.repository)));
}

// The project a repository folder belongs to, for a session the program names no project for.
export function projectOfFolder(projects: ProjectState[], folder: string): string | null {
  const key = folderKey(folder);
  return projects.find((p) => p.repositories.some((r) => folderKey(r.path) === key))?.name ?? null;
}

// Said when the plan holds nothing the scope covers.
export function nothingWaiting(scope: LandScope, label: string | null): string {
  if (label !== null) return `Nothing of ${label}'s is waiting to land: its branch holds no work its checkout lacks.`;
  return `Nothing in ${scope.project} is waiting to land: no helper's branch holds work its checkout lacks.`;
}

// Said of a helper whose work waits to land while it still runs, in the words of the landing's own
// refusal: its work lands only once it has ended.
export const runningSentence = (e: LandingPlanEntry): string => `${e.label} is still running; stop it before its work lands.`;

// What the check before landing found: the person's own files in the way, repository by
// repository, or that nothing of theirs stands in the way.
export function checkLines(found: LandingResult[] | null, aside: boolean): string[] {
  if (found === null || found.length === 0) {
    return [aside ? 'Your uncommitted files will be set aside while it lands, and put back after.'
      : 'Nothing of yours stands in the way: your checkouts have no uncommitted changes.'];
  }
  return found.map((r) => `${r.repository}: ${r.problem ?? 'your files are in the way.'}`);
}

// The files in the way that the check's sentences do not name (each names the first few): listed
// beside them, so every one is said once.
export function filesUnnamed(found: LandingResult[] | null): string[] {
  const named = (sentence: string, file: string): boolean => {
    const at = (from: number): number => sentence.indexOf(file, from);
    for (let i = at(0); i >= 0; i = at(i + 1)) {
      const before = i === 0 ? ' ' : sentence[i - 1];
      const after = sentence[i + file.length] ?? ' ';
      if (/[\s(]/.test(before) && /[\s,);]/.test(after)) return true;
    }
    return false;
  };
  return (found ?? []).flatMap((r) => r.theirFiles.filter((f) => !named(r.problem ?? '', f)));
}

// Whether the check found the person's files in the way of the landing.
export const blocked = (found: LandingResult[] | null): boolean => found !== null && found.length > 0;

// What happens after the merge in one entry's repository.
export function pushLine(e: LandingPlanEntry): string {
  if (!e.origin) return `${e.repository} has no origin: it lands here only.`;
  return e.push ? `Then ${e.base} is pushed to origin.` : `Not pushed: pushing is off for ${e.repository}.`;
}

// One line per repository of the entries, the first entry of each standing for it, in plan order.
export function repositoriesOf(entries: LandingPlanEntry[]): LandingPlanEntry[] {
  const seen = new Set<string>();
  return entries.filter((e) => {
    const key = folderKey(e.repositoryPath);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

const sizeText = (bytes: number): string =>
  bytes < 1024 ? `${bytes} bytes` : bytes < 1048576 ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / 1048576).toFixed(1)} MB`;

// A file's card beside its patch: its size, and whether it is among the helper's changes.
export function fileCardLine(card: { sizeBytes: number; madeByAgent: boolean }, label: string): string {
  return `${sizeText(card.sizeBytes)} \u00b7 ${card.madeByAgent ? `changed by ${label}` : `not among ${label}'s changes`}`;
}
