import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../../commands';
import { daySpan, evidenceLines, itemsByGroup, stepStatus, waitText } from './board';

const item = (over: Partial<BoardItem>): BoardItem => ({
  id: 'w1', seat: { level: 'main', project: null, repository: null }, title: 't', work: { kind: 'ideRelease' },
  owner: null, status: 'Waiting', startedAt: null, group: 'next',
  evidence: { commit: null, tests: null, pictures: null }, waitingOn: null, createdAt: 1, changedAt: 1, ...over,
});

describe('the board room', () => {
  it('moves along the usual way and stops at its ends', () => {
    expect(stepStatus('Waiting', 1)).toBe('Working');
    expect(stepStatus('Working', 1)).toBe('Finished');
    expect(stepStatus('Landed', 1)).toBeNull();
    expect(stepStatus('Waiting', -1)).toBeNull();
    expect(stepStatus('Blocked', 1)).toBe('Finished');
    expect(stepStatus('Investigating', -1)).toBe('Waiting');
    expect(stepStatus('Stopped', -1)).toBe('Working');
  });

  it('puts items in their group, in board order', () => {
    const g = itemsByGroup([item({ id: 'w1' }), item({ id: 'w2', group: 'done' }), item({ id: 'w3' })]);
    expect(g.get('next')?.map((i) => i.id)).toEqual(['w1', 'w3']);
    expect(g.get('done')?.map((i) => i.id)).toEqual(['w2']);
    expect(g.get('needs-you')).toEqual([]);
  });

  it('reads evidence and waits', () => {
    const e = item({
      evidence: { commit: { sha: ' 0123456789abcdef0123', branch: 'main' }, tests: { passed: 3, failed: 1, suite: 'unit' }, pictures: 'shots' },
      waitingOn: { reason: 'the review' },
    });
    expect(evidenceLines(e)).toEqual(['commit 0123456789ab on main', 'unit: 3 passed, 1 failed', 'pictures in shots']);
    expect(waitText(e)).toBe('waits on the review');
    expect(waitText(item({ waitingOn: { card: 'c4' } }))).toBe('waits on card c4');
  });

  it('spans a whole UTC day', () => {
    expect(daySpan('1970-01-02')).toEqual({ from: 86400, to: 172799 });
  });
});
