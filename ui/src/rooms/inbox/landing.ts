// What a landing card shows: the work that will land, and how the landing went, one sentence per
// piece of work. Texts come from the program and the agents and are shown as text.

import type { LandingPlanEntry, LandingProgress, LandingResult } from '../../commands';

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

// How each piece of work ended, in landing order: the sentence the history keeps of it, which names
// the helper (`named` names it apart from others under its label), then for work that landed what
// followed its merge.
export function outcomeLines(results: LandingResult[],
  named: (sentence: string, session: string) => string = (sentence) => sentence): OutcomeLine[] {
  if (results.length === 0) return [{ said: 'Nothing landed: none of this card\'s work was waiting to land.', output: null }];
  return results.map((r) => {
    const said = named(r.said, r.session);
    if (!r.commit) return { said, output: checkTail(r) };
    // The look check's sentence, when the repository keeps approved pictures, comes first.
    const notes = [r.look, r.pushed, r.kept, r.aside].filter((n): n is string => !!n);
    return { said: [said, ...notes].join(' '), output: null };
  });
}

// Why a card's work did not land last time, with the helper it names told apart (`named`): the first
// of the card's work still waiting (`plan`) that it names, since a landing goes in plan order and
// stops at the first piece that does not land.
export function stopNamed(problem: string, plan: LandingPlanEntry[] | null,
  named: (sentence: string, session: string) => string): string {
  for (const e of plan ?? []) {
    const said = named(problem, e.session);
    if (said !== problem) return said;
  }
  return problem;
}

// The landing's progress as the trail keeps it once the landing has ended: what the outcome below
// does not tell. A step under way (its checks are running) is over once its work has ended, and the
// outcome tells how each piece of work ended, with its checks' result where it says it (work that
// landed says its checks passed, work its checks stopped says so).
export function trailOf(progress: LandingProgress[], results: LandingResult[] | null): string[] {
  const ended = new Map((results ?? []).map((r) => [r.session, r]));
  return progress.filter((p) => {
    const r = ended.get(p.session);
    if (!r) return true;
    if (p.kind === 'checks') return r.commit === null && r.checksPassed;
    return false;
  }).map((p) => p.said);
}

// Whether everything taken up landed.
export function allLanded(results: LandingResult[]): boolean {
  return results.length > 0 && results.every((r) => r.commit !== null);
}
