import { describe, expect, it } from 'vitest';
import type { LandingPlanEntry, LandingResult } from '../../commands';
import { allLanded, outcomeLines, planLine, trailOf } from './landing';

const entry: LandingPlanEntry = {
  session: 's1', label: 'Helper', repository: 'shop', repositoryPath: '/src/shop', uses: [], branch: 'morvik/s1',
  worktree: '/wt/s1', base: 'main', ahead: 2, uncommitted: 1, live: false, checks: 'land:check', look: false,
  push: true, origin: true,
};
const landed: LandingResult = {
  session: 's1', repository: 'shop', branch: 'morvik/s1', checks: null, checksPassed: false, checksOutcome: null,
  attention: null, checkOutput: '', commit: 'abc1234', problem: null, look: null, kept: null, theirFiles: [],
  aside: 'Your files are back as they were.', pushed: 'Pushed main to origin.',
};

describe('landing card', () => {
  it('says what will land, with its commits and checks', () => {
    expect(planLine(entry)).toBe("shop: Helper's morvik/s1 onto main, 2 commits and 1 file it left uncommitted, then land:check.");
    expect(planLine({ ...entry, ahead: 1, uncommitted: 0, checks: null }))
      .toBe("shop: Helper's morvik/s1 onto main, 1 commit, with no checks declared.");
    expect(planLine({ ...entry, look: true })).toBe(
      "shop: Helper's morvik/s1 onto main, 2 commits and 1 file it left uncommitted, then land:check and the look check.");
    expect(planLine({ ...entry, look: true, checks: null, uncommitted: 0 }))
      .toBe("shop: Helper's morvik/s1 onto main, 2 commits, with no checks declared, then the look check.");
  });
  it('says how each repository ended, landed or stopped, with what a failed check printed last', () => {
    const stopped = { ...landed, repository: 'lib', commit: null, problem: 'lib\'s checks (land:check) failed, so its work did not land.' };
    const failed = {
      ...stopped, checks: 'land:check', checksOutcome: 'blocking' as const,
      checkOutput: `${Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join('\n')}\n\n`,
    };
    const said = (lines: ReturnType<typeof outcomeLines>) => lines.map((l) => l.said);
    expect(said(outcomeLines([landed, stopped]))).toEqual([
      'shop: landed as abc1234. Pushed main to origin. Your files are back as they were.',
      "lib: lib's checks (land:check) failed, so its work did not land.",
    ]);
    expect(outcomeLines([landed, failed]).map((l) => l.output)).toEqual([
      null, Array.from({ length: 12 }, (_, i) => `line ${i + 9}`).join('\n'),
    ]);
    // Checks that passed, or printed nothing, are not shown as a failure's reason.
    expect(outcomeLines([{ ...failed, checksPassed: true, checksOutcome: 'attention' }])[0].output).toBe(null);
    expect(outcomeLines([{ ...failed, checkOutput: ' \n' }])[0].output).toBe(null);
    const looked = { ...landed, look: 'shop looks exactly as approved at every size (phone).', aside: null };
    expect(said(outcomeLines([looked]))).toEqual([
      'shop: landed as abc1234. shop looks exactly as approved at every size (phone). Pushed main to origin.',
    ]);
    expect(allLanded([landed, stopped])).toBe(false);
    expect(allLanded([landed])).toBe(true);
    expect(said(outcomeLines([]))).toEqual(["Nothing landed: none of this card's work was waiting to land."]);
  });

  it('keeps in the trail the steps, not the stop the outcome tells', () => {
    const stopped = { ...landed, commit: null, problem: "shop's checks (land:check) failed, so its work did not land." };
    const progress = [
      "shop's checks (land:check) are running.",
      "shop's checks (land:check) failed before landing morvik/s1.",
      "Helper's work did not land in shop: shop's checks (land:check) failed, so its work did not land.",
    ];
    expect(trailOf(progress, [stopped])).toEqual(progress.slice(0, 2));
    expect(trailOf(progress, [landed])).toEqual(progress);
    expect(trailOf(progress, null)).toEqual(progress);
  });
});
