import { describe, expect, it } from 'vitest';
import type { BoardItem } from '../../commands';
import {
  bytesText, daySpan, evidenceLines, evidenceOf, historySizeText, itemsByGroup, readsText, seatKey, seatName,
  stepStatus, toolCallText, waitText, workOf,
} from './board';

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

  it('says how often the earlier history was read this month in words', () => {
    const read = { who: 'the person', how: 'through the IDE' };
    expect([1, 2, 12].map((times) => readsText({ ...read, times }))).toEqual([
      'the person, through the IDE: once this month',
      'the person, through the IDE: 2 times this month',
      'the person, through the IDE: 12 times this month',
    ]);
  });

  it('gives only the evidence filled in, with the counts a test run needs', () => {
    const none = { sha: '', branch: '', suite: '', passed: '', failed: '', pictures: '' };
    expect(evidenceOf(none)).toEqual({});
    expect(evidenceOf({ ...none, sha: ' abc1234 ', branch: 'cart' })).toEqual({ commit: { sha: 'abc1234', branch: 'cart' } });
    expect(evidenceOf({ ...none, suite: 'unit', passed: '12' })).toEqual({ tests: { suite: 'unit', passed: 12, failed: 0 } });
    // A count alone still makes a test run, so the program's own sentence names the missing suite.
    expect(evidenceOf({ ...none, failed: '2', pictures: ' shots/ ' })).toEqual(
      { tests: { suite: '', passed: 0, failed: 2 }, pictures: 'shots/' });
  });

  it('adds work of a kind, a decision with its recommendation', () => {
    expect(workOf('engine', 'ignored')).toEqual({ kind: 'engine' });
    expect(workOf('personDecision', 'Take the blue')).toEqual({ kind: 'personDecision', recommendation: 'Take the blue' });
  });

  it('names seats and tool calls as the person reads them', () => {
    const repo = { level: 'repository' as const, project: 'Shop', repository: '/w/shop' };
    expect([seatName({ level: 'main', project: null, repository: null }),
      seatName({ level: 'project', project: 'Shop', repository: null }), seatName(repo, 'Claude Code · shop'),
      seatName({ ...repo, repository: '\\w\\shop\\' })])
      .toEqual(['the main orchestrator', 'the project Shop', 'Claude Code · shop', 'the orchestrator of shop']);
    expect(seatKey(repo)).not.toBe(seatKey({ ...repo, repository: null }));
    const call = { session: 's1', label: 'Helper', method: 'tools/call', tool: 'board_read', ok: true, problem: null, at: 1 };
    expect([toolCallText(call), toolCallText({ ...call, method: 'ping', tool: null }),
      toolCallText({ ...call, ok: false, problem: 'There is no tool called x.' })])
      .toEqual(['Helper: tools/call board_read — ok', 'Helper: ping — ok', 'Helper: tools/call board_read — There is no tool called x.']);
  });
});
