// What the review view decides from the program's answers: how each line of a patch is shown, the
// text of a file's counts, which steps a slider position shows, and who else changed a file.

import type { DiffOverlap, ProjectState, SessionView, StepDiff } from '../../commands';

export type PatchLineKind = 'add' | 'remove' | 'hunk' | 'head' | 'plain';

// One line of a unified diff: header lines, hunk headers, additions and removals apart.
export function patchLineKind(line: string): PatchLineKind {
  if (line.startsWith('+++ ') || line.startsWith('--- ') || line.startsWith('diff ') || line.startsWith('index ') ||
    line.startsWith('new file') || line.startsWith('deleted file') || line.startsWith('old mode') ||
    line.startsWith('new mode')) return 'head';
  if (line.startsWith('@@')) return 'hunk';
  if (line.startsWith('+')) return 'add';
  if (line.startsWith('-')) return 'remove';
  return 'plain';
}

// The lines of a patch with their kinds; a final line feed gives no empty last line.
export function patchLines(patch: string): { text: string; kind: PatchLineKind }[] {
  if (patch === '') return [];
  const lines = patch.endsWith('\n') ? patch.slice(0, -1).split('\n') : patch.split('\n');
  return lines.map((text) => ({ text, kind: patchLineKind(text) }));
}

// "+3 −1", or "binary" when git counted no lines.
export function countsText(added: number | null, removed: number | null): string {
  if (added === null || removed === null) return 'binary';
  return `+${added} \u2212${removed}`;
}

// The distinct step numbers in order, for the slider.
export function stepNumbers(steps: StepDiff[]): number[] {
  const out: number[] = [];
  for (const s of steps) if (out[out.length - 1] !== s.step) out.push(s.step);
  return out;
}

// The other helpers that changed `path` in the same repository, the session itself left out.
export function othersOn(overlaps: DiffOverlap[], repository: string, path: string, me: string): string[] {
  const hit = overlaps.find((o) => o.repository === repository && o.path === path);
  return hit ? hit.helpers.filter((h) => h !== me) : [];
}

// The project a session works for: the one it names, else the first whose repositories include its
// repository's folder.
export function projectOf(session: SessionView, projects: ProjectState[]): string | null {
  if (session.project) return session.project;
  const bare = (path: string) => path.replace(/\/+$/, '');
  const found = projects.find((p) => p.repositories.some((r) => bare(r.path) === bare(session.repoPath)));
  return found ? found.name : null;
}
