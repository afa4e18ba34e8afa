// A repository's record as the record view shows it: which view lists what, the sentence for a
// ledger that lists nothing, and the outcome of recording a decision in one sentence.

import type { RecordWrite, RepositoryRecord } from './commands';

export type RecordTab = 'record_read' | 'record_history' | 'record_margin';

export const RECORD_TABS: { tab: RecordTab; label: string; hint: string }[] = [
  { tab: 'record_read', label: 'In force', hint: 'The decisions that bind now.' },
  { tab: 'record_history', label: 'Superseded', hint: 'Decisions replaced or retired, with what replaced them.' },
  { tab: 'record_margin', label: 'Questions', hint: 'What binds, then the proposals and positions still open.' },
];

// What the record view says of a repository without a brain after its health sentence, in place of
// its kit and an empty list, beside the way to add one.
export const NO_BRAIN = 'Once it has one, every agent here reads the decisions recorded in it first.';

// The sentence shown in place of the list when there is nothing to list.
export function emptyRecordText(record: RepositoryRecord, tab: RecordTab): string | null {
  if (record.commitments.length > 0) return null;
  switch (record.ledger) {
    case 'no-brain':
      return null;  // said once, with the way to add one (NO_BRAIN)
    case 'none-recorded-yet':
      return 'No decision is recorded here yet.';
    case 'could-not-be-read':
      return null;
    case 'recorded':
      return tab === 'record_history' ? 'Nothing has been superseded or retired.' : 'No decision is in force yet.';
  }
}

// How a recording came out, as one sentence: where the decision stands and the commit, or why it
// was left uncommitted.
export function recordOutcome(write: RecordWrite): string {
  const standing = write.status !== 'locked'
    ? 'a proposal that does not bind'
    : write.history ? 'in force' : 'written, in a folder that keeps no history';
  if (write.commit !== null) return `Recorded as ${write.id} (${standing}). It is committed as ${write.commit}.`;
  return `Written as ${write.id} (${standing}), not committed: ${write.uncommitted ?? 'git did not say why.'}`;
}
