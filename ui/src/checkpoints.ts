// How a project's checkpoints are shown: grouped by the repository whose checkout they hold, with
// the time and what each one holds in a few words. Pure, so the grouping is tested without a window.

import type { Checkpoint, CheckpointPlace } from './commands';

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

// What going back did, in one sentence. Going back to an undo point (labelled "Before going back to
// “…”" or "Before undoing the return to “…”") says what it undid, so no quotes stand in quotes.
export function rewoundSentence(label: string, restored: number, skipped: number, undoPoint = false): string {
  const folders = restored === 1 ? '1 folder' : `${restored} folders`;
  const passed = skipped === 0 ? '' : skipped === 1 ? ' One was left as it was:' : ` ${skipped} were left as they were:`;
  const undone = undoPoint ? /^Before (going back to|undoing the return to) \u201c(.*)\u201d$/su.exec(label) : null;
  if (undone) {
    const what = undone[1] === 'going back to' ? 'Undid going back to' : 'Went back to';
    return `${what} \u201c${undone[2]}\u201d: ${folders} brought back.${passed}`;
  }
  return `Went back to \u201c${label}\u201d: ${folders} brought back.${passed}`;
}

const counted = (added: number, removed: number) => `+${added} \u2212${removed}`;
const short = (head: string | null) => (head === null ? 'no commit' : head.slice(0, 7));

// What one folder of a checkpoint came to since: "/src/shop (checkout): 2 files differ, +3 −1; main
// then and now, 1a2b3c4 → 5d6e7f8", or that nothing differs, or why it was not compared.
export function placeLine(p: CheckpointPlace): string {
  if (p.problem !== null) return `${p.path} (${p.kind}): ${p.problem}`;
  const files = p.files.length === 0 ? 'nothing differs'
    : `${p.files.length === 1 ? '1 file differs' : `${p.files.length} files differ`}, ${counted(p.added, p.removed)}`;
  const branch = p.branch === p.branchNow ? `${p.branch ?? 'detached'} then and now`
    : `${p.branch ?? 'detached'} then, ${p.branchNow ?? 'detached'} now`;
  const head = p.head === p.headNow ? `at ${short(p.head)}` : `${short(p.head)} \u2192 ${short(p.headNow)}`;
  return `${p.path} (${p.kind}): ${files}; ${branch}, ${head}`;
}
