// What a landing card shows: the work that will land, and how the landing went, one sentence per
// repository. Texts come from the program and the agents and are shown as text.

import type { LandingPlanEntry, LandingResult } from '../../commands';

// One line of what will land: "shop: Helper's morvik/s1 onto main, 2 commits and 1 file it left
// uncommitted, then land:check"; with approved pictures of its look, "… then land:check and the look
// check". The files the helper left uncommitted in its worktree are its own, not the person's: the
// landing commits them before it merges.
export function planLine(e: LandingPlanEntry): string {
  const parts: string[] = [];
  if (e.ahead > 0) parts.push(`${e.ahead} commit${e.ahead === 1 ? '' : 's'}`);
  if (e.uncommitted > 0) parts.push(`${e.uncommitted} file${e.uncommitted === 1 ? '' : 's'} it left uncommitted`);
  const checks = e.checks ? `, then ${e.checks}` : ', with no checks declared';
  const look = !e.look ? '' : e.checks ? ' and the look check' : ', then the look check';
  return `${e.repository}: ${e.label}'s ${e.branch} onto ${e.base}, ${parts.join(' and ')}${checks}${look}.`;
}

// One repository's end, and under a failed check what the check printed last.
export interface OutcomeLine { said: string; output: string | null }

// The most of a check's output shown where its failure is told; the whole is in Projects › Checks.
const CHECK_LINES_SHOWN = 12;

// The last lines of what the check printed, when the work stopped at its checks.
export function checkTail(r: LandingResult): string | null {
  if (r.commit !== null || r.checksOutcome === null || r.checksPassed) return null;
  const lines = r.checkOutput.replace(/\s+$/, '').split('\n');
  const tail = lines.slice(-CHECK_LINES_SHOWN).join('\n');
  return tail.trim() === '' ? null : tail;
}

// How each repository's work ended, in landing order.
export function outcomeLines(results: LandingResult[]): OutcomeLine[] {
  if (results.length === 0) return [{ said: 'Nothing landed: none of this card\'s work was waiting to land.', output: null }];
  return results.map((r) => {
    if (!r.commit) return { said: `${r.repository}: ${r.problem ?? 'it did not land.'}`, output: checkTail(r) };
    // The look check's sentence, when the repository keeps approved pictures, comes first.
    const notes = [r.look, r.pushed, r.kept, r.aside].filter((n): n is string => !!n);
    return { said: [`${r.repository}: landed as ${r.commit}.`, ...notes].join(' '), output: null };
  });
}

// The landing's progress as the trail keeps it once the landing has ended: the line that told a
// stop as it happened goes, since the outcome below tells it.
export function trailOf(progress: string[], results: LandingResult[] | null): string[] {
  const problems = (results ?? []).map((r) => r.problem).filter((p): p is string => !!p);
  return progress.filter((line) => !problems.some((p) => line.endsWith(`: ${p}`)));
}

// Whether everything taken up landed.
export function allLanded(results: LandingResult[]): boolean {
  return results.length > 0 && results.every((r) => r.commit !== null);
}
