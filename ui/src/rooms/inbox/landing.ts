// What a landing card shows: the work that will land, and how the landing went, one sentence per
// repository. Texts come from the program and the agents and are shown as text.

import type { LandingPlanEntry, LandingResult } from '../../commands';

// One line of what will land: "shop: morvik/s1 onto main, 2 commits and 1 uncommitted file, then
// land:check"; with approved pictures of its look, "… then land:check and the look check".
export function planLine(e: LandingPlanEntry): string {
  const parts: string[] = [];
  if (e.ahead > 0) parts.push(`${e.ahead} commit${e.ahead === 1 ? '' : 's'}`);
  if (e.uncommitted > 0) parts.push(`${e.uncommitted} uncommitted file${e.uncommitted === 1 ? '' : 's'}`);
  const checks = e.checks ? `, then ${e.checks}` : ', with no checks declared';
  const look = !e.look ? '' : e.checks ? ' and the look check' : ', then the look check';
  return `${e.repository}: ${e.label}'s ${e.branch} onto ${e.base}, ${parts.join(' and ')}${checks}${look}.`;
}

// How each repository's work ended, in landing order.
export function outcomeLines(results: LandingResult[]): string[] {
  if (results.length === 0) return ['Nothing landed: none of this card\'s work was waiting to land.'];
  return results.map((r) => {
    if (!r.commit) return `${r.repository}: ${r.problem ?? 'it did not land.'}`;
    // The look check's sentence, when the repository keeps approved pictures, comes first.
    const notes = [r.look, r.pushed, r.kept, r.aside].filter((n): n is string => !!n);
    return [`${r.repository}: landed as ${r.commit}.`, ...notes].join(' ');
  });
}

// Whether everything taken up landed.
export function allLanded(results: LandingResult[]): boolean {
  return results.length > 0 && results.every((r) => r.commit !== null);
}
