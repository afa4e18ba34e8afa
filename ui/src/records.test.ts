import { describe, expect, it } from 'vitest';
import type { RecordWrite, RepositoryRecord } from './commands';
import { emptyRecordText, recordOutcome } from './records';

const write = (w: Partial<RecordWrite>): RecordWrite => ({
  id: 'D-004', status: 'locked', refreshed: [], carried: true, written: ['.ai/DECISIONS-LEDGER.md'],
  commit: 'abc1234', uncommitted: null, folder: '/r', history: true, ...w,
});

const record = (r: Partial<RepositoryRecord>): RepositoryRecord => ({
  hasBrain: true, engines: null, kit: null, health: null, ledger: 'recorded', commitments: [], problems: [], ...r,
});

describe('record outcome', () => {
  it.each([
    [write({}), 'Recorded as D-004 (in force). It is committed as abc1234.'],
    [write({ status: 'proposed' }), 'Recorded as D-004 (a proposal that does not bind). It is committed as abc1234.'],
    [write({ commit: null, uncommitted: 'This checkout is not on a branch.' }),
      'Written as D-004 (in force), not committed: This checkout is not on a branch.'],
    [write({ commit: null, history: false, uncommitted: 'No git here.' }),
      'Written as D-004 (written, in a folder that keeps no history), not committed: No git here.'],
  ])('%#', (w, sentence) => expect(recordOutcome(w)).toBe(sentence));
});

describe('empty record text', () => {
  it('says why nothing is listed, and nothing over problems', () => {
    // (The record view says it once, with its health sentence.)
    expect(emptyRecordText(record({ ledger: 'no-brain', hasBrain: false }), 'record_read')).toBeNull();
    expect(emptyRecordText(record({ ledger: 'none-recorded-yet' }), 'record_read')).toBe('No decision is recorded here yet.');
    expect(emptyRecordText(record({}), 'record_history')).toBe('Nothing has been superseded or retired.');
    expect(emptyRecordText(record({ ledger: 'could-not-be-read', problems: ['x'] }), 'record_read')).toBeNull();
    expect(emptyRecordText(record({ ledger: 'no-brain', problems: ['engine missing'] }), 'record_read')).toBeNull();
  });
});
