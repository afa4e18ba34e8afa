// How a project's checkpoints are shown: grouped by the repository whose checkout they hold, with
// the time and what each one holds in a few words. Pure, so the grouping is tested without a window.

import type { Checkpoint } from './commands';

export interface RepositoryRef {
  name: string;
  path: string;
}

export interface CheckpointGroup {
  name: string;
  path: string | null; // null: the checkpoints that hold none of the project's present repositories
  checkpoints: Checkpoint[];
}

const key = (path: string): string => path.replace(/\/+/g, '/').replace(/(.)\/$/, '$1');

// One group per repository, in the project's order, each with the checkpoints (newest first, as
// given) that hold its checkout; the rest last, in a group without a path, only when there are any.
export function groupByRepository(checkpoints: Checkpoint[], repositories: RepositoryRef[]): CheckpointGroup[] {
  const groups: CheckpointGroup[] = repositories.map((r) => ({ name: r.name, path: r.path, checkpoints: [] }));
  const elsewhere: Checkpoint[] = [];
  for (const c of checkpoints) {
    let placed = false;
    for (const g of groups) {
      if (c.entries.some((e) => e.kind === 'checkout' && key(e.path) === key(g.path ?? ''))) {
        g.checkpoints.push(c);
        placed = true;
      }
    }
    if (!placed) elsewhere.push(c);
  }
  if (elsewhere.length > 0) groups.push({ name: 'Other folders', path: null, checkpoints: elsewhere });
  return groups;
}

// "2 agent worktrees", "1 agent worktree", or empty: the worktrees a checkpoint holds besides checkouts.
export function worktreesNote(c: Checkpoint): string {
  const n = c.entries.filter((e) => e.kind === 'worktree').length;
  if (n === 0) return '';
  return n === 1 ? 'and 1 agent worktree' : `and ${n} agent worktrees`;
}

// What going back did, in one sentence.
export function rewoundSentence(label: string, restored: number, skipped: number): string {
  const folders = restored === 1 ? '1 folder' : `${restored} folders`;
  const passed = skipped === 0 ? '' : skipped === 1 ? ' One was left as it was:' : ` ${skipped} were left as they were:`;
  return `Went back to \u201c${label}\u201d: ${folders} brought back.${passed}`;
}
