import { describe, expect, it } from 'vitest';
import type { LandingPlanEntry, LandingResult } from '../../commands';
import { allLanded, outcomeLines, planLine } from './landing';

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
    expect(planLine(entry)).toBe("shop: Helper's morvik/s1 onto main, 2 commits and 1 uncommitted file, then land:check.");
    expect(planLine({ ...entry, ahead: 1, uncommitted: 0, checks: null }))
      .toBe("shop: Helper's morvik/s1 onto main, 1 commit, with no checks declared.");
    expect(planLine({ ...entry, look: true })).toBe(
      "shop: Helper's morvik/s1 onto main, 2 commits and 1 uncommitted file, then land:check and the look check.");
    expect(planLine({ ...entry, look: true, checks: null, uncommitted: 0 }))
      .toBe("shop: Helper's morvik/s1 onto main, 2 commits, with no checks declared, then the look check.");
  });
  it('says how each repository ended, landed or stopped', () => {
    const stopped = { ...landed, repository: 'lib', commit: null, problem: 'lib\'s checks (land:check) failed, so its work did not land.' };
    expect(outcomeLines([landed, stopped])).toEqual([
      'shop: landed as abc1234. Pushed main to origin. Your files are back as they were.',
      "lib: lib's checks (land:check) failed, so its work did not land.",
    ]);
    const looked = { ...landed, look: 'shop looks exactly as approved at every size (phone).', aside: null };
    expect(outcomeLines([looked])).toEqual([
      'shop: landed as abc1234. shop looks exactly as approved at every size (phone). Pushed main to origin.',
    ]);
    expect(allLanded([landed, stopped])).toBe(false);
    expect(allLanded([landed])).toBe(true);
    expect(outcomeLines([])).toEqual(["Nothing landed: none of this card's work was waiting to land."]);
  });
});
