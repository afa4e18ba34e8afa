import { describe, expect, it } from 'vitest';
import type { LandingPlanEntry, LandingResult } from '../commands';
import { checkLines, entriesInScope, fileCardLine, filesUnnamed, pushLine, repositoriesOf } from './land';

const entry = (session: string, repositoryPath: string, more: Partial<LandingPlanEntry> = {}): LandingPlanEntry => ({
  session, label: session, repository: repositoryPath.split('/').pop() ?? '', repositoryPath, uses: [], branch: `morvik/${session}`,
  worktree: `/wt/${session}`, base: 'main', ahead: 1, uncommitted: 0, live: false, checks: null, look: false, push: true,
  origin: true, ...more,
});
const PLAN = [entry('s1', '/src/lib'), entry('s2', '/src/shop'), entry('s3', '/src/shop')];

describe('the Land sheet', () => {
  it('covers the scope it was opened for: a project, a repository by its folder, or named sessions', () => {
    const covered = (scope: Parameters<typeof entriesInScope>[1]) => entriesInScope(PLAN, scope).map((e) => e.session);
    expect(covered({ project: 'Shop' })).toEqual(['s1', 's2', 's3']);
    expect(covered({ project: 'Shop', repository: '/src/shop/' })).toEqual(['s2', 's3']);
    expect(covered({ project: 'Shop', sessions: ['s3', 's1'] })).toEqual(['s1', 's3']);
    expect(repositoriesOf(PLAN).map((e) => e.session)).toEqual(['s1', 's2']);
  });

  it('says what follows each merge and what stands in the way', () => {
    expect(pushLine(PLAN[0])).toBe('Then main is pushed to origin.');
    expect(pushLine({ ...PLAN[0], push: false })).toBe('Not pushed: pushing is off for lib.');
    expect(pushLine({ ...PLAN[0], origin: false })).toBe('lib has no origin: it lands here only.');
    const stopped = { repository: 'shop', problem: 'Your checkout of shop has changes that are not committed (a.txt).' } as LandingResult;
    expect(checkLines(null, false)).toEqual(['Nothing of yours stands in the way: your checkouts have no uncommitted changes.']);
    expect(checkLines(null, true)).toEqual(['Your uncommitted files will be set aside while it lands, and put back after.']);
    expect(checkLines([stopped], false)).toEqual(['shop: Your checkout of shop has changes that are not committed (a.txt).']);
    // Each file in the way is said once: beside the sentence only those it does not name.
    const theirs = (theirFiles: string[], problem: string) => ({ ...stopped, theirFiles, problem });
    const refusal = 'Your checkout of shop has changes that are not committed (README.md, a, a.txt); commit them.';
    expect(filesUnnamed([theirs(['README.md', 'a', 'a.txt'], refusal)])).toEqual([]);
    expect(filesUnnamed([theirs(['README.md', 'a', 'a.txt', 'b.txt', 'a.t'], refusal)])).toEqual(['b.txt', 'a.t']);
    expect(filesUnnamed([theirs(['.env', 'x'], "H's work brings .env and x, which your checkout keeps")])).toEqual([]);
    expect(filesUnnamed(null)).toEqual([]);
    expect(fileCardLine({ sizeBytes: 2150, madeByAgent: true }, 'Helper')).toBe('2.1 KB \u00b7 changed by Helper');
    expect(fileCardLine({ sizeBytes: 12, madeByAgent: false }, 'Helper')).toBe("12 bytes \u00b7 not among Helper's changes");
  });
});
