import { describe, expect, it } from 'vitest';
import { groupByRepository, placeLine, rewoundSentence, worktreesNote } from './checkpoints';
import type { Checkpoint, CheckpointPlace } from './commands';

const checkpoint = (id: string, paths: [string, string][]): Checkpoint => ({
  id, project: 'Shop', label: id, automatic: false, at: 1,
  entries: paths.map(([path, kind]) => ({ path, kind, branch: 'main', head: null, snapshot: 's' })),
});

describe('checkpoints by repository', () => {
  it('puts each checkpoint under every repository whose checkout it holds, and the rest last', () => {
    const list = [
      checkpoint('c3', [['/src/shop/', 'checkout'], ['/src/api', 'checkout']]),
      checkpoint('c2', [['/wt/helper', 'worktree']]),
      checkpoint('c1', [['/src//shop', 'checkout']]),
    ];
    const groups = groupByRepository(list, [{ name: 'shop', path: '/src/shop' }, { name: 'api', path: '/src/api' }]);
    expect(groups.map((g) => [g.name, g.checkpoints.map((c) => c.id)])).toEqual([
      ['shop', ['c3', 'c1']], ['api', ['c3']], ['Other folders', ['c2']],
    ]);
    expect(groupByRepository([list[0]], [{ name: 'shop', path: '/src/shop' }]).length).toBe(1);
  });

  it('words worktrees and what going back did', () => {
    expect(worktreesNote(checkpoint('a', [['/r', 'checkout']]))).toBe('');
    expect(worktreesNote(checkpoint('a', [['/w', 'worktree'], ['/v', 'worktree']]))).toBe('and 2 agent worktrees');
    expect(rewoundSentence('Lunch', 1, 0)).toBe('Went back to \u201cLunch\u201d: 1 folder brought back.');
    expect(rewoundSentence('Lunch', 2, 1)).toBe('Went back to \u201cLunch\u201d: 2 folders brought back. One was left as it was:');
    // Undoing says what it undid, with no quotes in quotes; a checkpoint of the person's so named is theirs.
    expect(rewoundSentence('Before going back to \u201cLunch\u201d', 1, 0, true))
      .toBe('Undid going back to \u201cLunch\u201d: 1 folder brought back.');
    expect(rewoundSentence('Before undoing the return to \u201cLunch\u201d', 1, 0, true))
      .toBe('Went back to \u201cLunch\u201d: 1 folder brought back.');
    expect(rewoundSentence('Before going back to \u201cLunch\u201d', 1, 0))
      .toBe('Went back to \u201cBefore going back to \u201cLunch\u201d\u201d: 1 folder brought back.');
  });
});

describe('placeLine', () => {
  it('says what a folder came to since its checkpoint, or why it was not compared', () => {
    const place = (over: Partial<CheckpointPlace>): CheckpointPlace => ({
      path: '/src/shop', kind: 'checkout', branch: 'main', branchNow: 'main', head: '1111111aaaa', headNow: '1111111aaaa',
      files: [], added: 0, removed: 0, problem: null, ...over,
    });
    const file = { path: 'a.txt', status: 'modified' as const, added: 2, removed: 1 };
    for (const [over, line] of [
      [{}, '/src/shop (checkout): nothing differs; main then and now, at 1111111'],
      [{ files: [file], added: 2, removed: 1, headNow: '2222222bbbb' },
        '/src/shop (checkout): 1 file differs, +2 \u22121; main then and now, 1111111 \u2192 2222222'],
      [{ branchNow: null }, '/src/shop (checkout): nothing differs; main then, detached now, at 1111111'],
      [{ kind: 'worktree', problem: 'it is gone \u2014 a worktree whose work has landed since, or a folder moved away' },
        '/src/shop (worktree): it is gone \u2014 a worktree whose work has landed since, or a folder moved away'],
    ] as [Partial<CheckpointPlace>, string][]) expect(placeLine(place(over))).toBe(line);
  });
});
