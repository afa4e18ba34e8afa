import { describe, expect, it } from 'vitest';
import type { ProjectState, SessionView } from '../../commands';
import { countsText, othersOn, patchLines, projectOf, stepNumbers } from './review';

describe('review', () => {
  it('tells the lines of a patch apart', () => {
    const lines = patchLines('--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n keep\n-old\n+new\n--not a header\n');
    expect(lines.map((l) => l.kind)).toEqual(['head', 'head', 'hunk', 'plain', 'remove', 'add', 'remove']);
    expect(patchLines('')).toEqual([]);
  });

  it('writes counts and binary files', () => {
    expect(countsText(3, 1)).toBe('+3 \u22121');
    expect(countsText(null, null)).toBe('binary');
  });

  it('gives each step number once, and the other helpers of a file', () => {
    expect(stepNumbers([
      { step: 4, file: 'a', patch: '' }, { step: 4, file: 'b', patch: '' }, { step: 5, file: 'a', patch: '' },
    ])).toEqual([4, 5]);
    const overlaps = [{ repository: 'shop', path: 'a.txt', helpers: ['A (1)', 'B (2)'] }];
    expect(othersOn(overlaps, 'shop', 'a.txt', 'A (1)')).toEqual(['B (2)']);
    expect(othersOn(overlaps, 'other', 'a.txt', 'A (1)')).toEqual([]);
  });

  it('finds the project of a session by its repository when it names none', () => {
    const projects = [
      { name: 'Blog', repositories: [{ path: '/w/blog' }] },
      { name: 'Shop', repositories: [{ path: '/w/shop/' }] },
    ] as unknown as ProjectState[];
    const session = { project: null, repoPath: '/w/shop' } as unknown as SessionView;
    expect(projectOf(session, projects)).toBe('Shop');
    expect(projectOf({ ...session, project: 'Named' }, projects)).toBe('Named');
    expect(projectOf({ ...session, repoPath: '/w/other' }, projects)).toBe(null);
  });
});
