import { describe, expect, it } from 'vitest';
import type { LandingPlanEntry, LandingProgress, LandingResult } from '../../commands';
import { allLanded, outcomeLines, planLine, stopNamed, trailOf } from './landing';

const entry: LandingPlanEntry = {
  session: 's1', label: 'Helper', repository: 'shop', repositoryPath: '/src/shop', uses: [], branch: 'morvik/s1',
  worktree: '/wt/s1', base: 'main', ahead: 2, uncommitted: 1, live: false, checks: 'land:check', look: false,
  push: true, origin: true,
};
const landed: LandingResult = {
  session: 's1', repository: 'shop', branch: 'morvik/s1', checks: null, checksPassed: false, checksOutcome: null,
  attention: null, checkOutput: '', commit: 'abc1234', problem: null, look: null, kept: null, theirFiles: [],
  aside: 'Your files are back as they were.', pushed: 'Pushed main to origin.',
  said: "Helper's work landed in shop as abc1234, its checks passed.",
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
  it('says how each piece of work ended, as the history tells it, with what a failed check printed last', () => {
    const problem = "lib's checks (land:check) failed, so its work did not land.";
    const stopped = { ...landed, repository: 'lib', commit: null, problem, said: `Helper: ${problem}` };
    const failed = {
      ...stopped, checks: 'land:check', checksOutcome: 'blocking' as const,
      checkOutput: `${Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join('\n')}\n\n`,
    };
    const said = (lines: ReturnType<typeof outcomeLines>) => lines.map((l) => l.said);
    expect(said(outcomeLines([landed, stopped]))).toEqual([
      "Helper's work landed in shop as abc1234, its checks passed. Pushed main to origin. Your files are back as they were.",
      "Helper: lib's checks (land:check) failed, so its work did not land.",
    ]);
    // The helper is named as the person tells it apart.
    expect(said(outcomeLines([stopped], (s, session) => s.replace('Helper', `Helper (${session})`))))
      .toEqual(["Helper (s1): lib's checks (land:check) failed, so its work did not land."]);
    expect(outcomeLines([landed, failed]).map((l) => l.output)).toEqual([
      null, Array.from({ length: 12 }, (_, i) => `line ${i + 9}`).join('\n'),
    ]);
    // Checks that passed, or printed nothing, are not shown as a failure's reason.
    expect(outcomeLines([{ ...failed, checksPassed: true, checksOutcome: 'attention' }])[0].output).toBe(null);
    expect(outcomeLines([{ ...failed, checkOutput: ' \n' }])[0].output).toBe(null);
    const looked = { ...landed, look: 'shop looks exactly as approved at every size (phone).', aside: null };
    expect(said(outcomeLines([looked]))).toEqual([
      "Helper's work landed in shop as abc1234, its checks passed. shop looks exactly as approved at every size (phone). "
        + 'Pushed main to origin.',
    ]);
    expect(allLanded([landed, stopped])).toBe(false);
    expect(allLanded([landed])).toBe(true);
    expect(said(outcomeLines([]))).toEqual(["Nothing landed: none of this card's work was waiting to land."]);
  });

  it('keeps in the trail only what the outcome does not tell', () => {
    const step = (said: string, kind: LandingProgress['kind'] = 'step'): LandingProgress =>
      ({ session: 's1', repository: 'shop', kind, said });
    const running = step("shop's checks (land:check) are running.");
    const failedChecks = step("shop's checks (land:check) failed before landing morvik/s1.", 'checks');
    const passedChecks = step("shop's checks (land:check) passed before landing morvik/s1.", 'checks');
    const stoppedBy = (problem: string, checksPassed: boolean) =>
      ({ ...landed, commit: null, problem, said: `Helper: ${problem}`, checksPassed });
    const byChecks = stoppedBy("shop's checks (land:check) failed, so its work did not land.", false);
    const byLook = stoppedBy("shop's look is not as approved, so its work did not land.", true);
    // Each ended piece of work: its checks are no longer running.
    const cases: [string, LandingProgress[], LandingResult[] | null, string[]][] = [
      // Stopped by its checks: the outcome says they failed.
      ['stopped by its checks', [running, failedChecks, step(byChecks.said, 'landing-stopped')], [byChecks], []],
      // Landed: the outcome says it landed and that its checks passed.
      ['landed', [running, passedChecks, step(landed.said, 'landed')], [landed], []],
      // Stopped after its checks passed: only the stop is the outcome's.
      ['stopped by its look', [running, passedChecks, step(byLook.said, 'landing-stopped')], [byLook],
        [passedChecks.said]],
      // Another session's progress, and a landing that answered no results, stay whole.
      ['another session', [{ ...running, session: 's2' }, { ...passedChecks, session: 's2' }], [landed],
        [running.said, passedChecks.said]],
      ['no results', [running, failedChecks], null, [running.said, failedChecks.said]],
    ];
    for (const [name, progress, results, kept] of cases) expect(trailOf(progress, results), name).toEqual(kept);
  });

  it('names apart the helper whose work stopped: the first of the work still waiting that its words name', () => {
    // Names a session apart as the window does: its label, with its branch after it.
    const branches: Record<string, [string, string]> = { s1: ['Helper', 'morvik/s1'], s2: ['Helper', 'morvik/s2'],
      s3: ['Lib helper', 'morvik/s3'] };
    const named = (sentence: string, session: string) =>
      sentence.replace(branches[session][0], `${branches[session][0]} (${branches[session][1]})`);
    const waiting = (...sessions: string[]) => sessions.map((session) => ({ ...entry, session }));
    const stop = "Helper: shop's checks (land:check) failed, so its work did not land.";
    const cases: [string, LandingPlanEntry[] | null, string][] = [
      ['two helpers under one label: the first waiting, where the landing stopped', waiting('s1', 's2'),
        "Helper (morvik/s1): shop's checks (land:check) failed, so its work did not land."],
      ['work its words do not name comes first', waiting('s3', 's2'),
        "Helper (morvik/s2): shop's checks (land:check) failed, so its work did not land."],
      ['the plan not read yet', null, stop],
    ];
    for (const [name, plan, said] of cases) expect(stopNamed(stop, plan, named), name).toBe(said);
  });
});
