import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../../commands';
import { bytesText, daySpan, evidenceLines, historySizeText, itemsByGroup, stepStatus, waitText } from './board';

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

  it('reads sizes as a person does', () => {
    expect([0, 1, 65, 1023, 1024, 1234, 10 * 1024 * 1024 + 1, 67108864, 5 * 1024 ** 3].map(bytesText)).toEqual(
      ['0 bytes', '1 byte', '65 bytes', '1023 bytes', '1 KB', '1.2 KB', '10 MB', '64 MB', '5 GB']);
    expect(historySizeText({ files: 1, bytes: 1234, cap: 67108864 })).toBe('1 file, 1.2 KB of 64 MB kept.');
    expect(historySizeText({ files: 3, bytes: 300, cap: 1024 })).toBe('3 files, 300 bytes of 1 KB kept.');
  });
});
