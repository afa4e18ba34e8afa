// brain:correct: the decisions ledger's records and the sets every reader takes from them, and the
// capture act that records a decision. `node tools/brain/brain-correct.mjs --help` lists the flags.

import { realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import {
  activeCommitments as activeAmong,
  bindingSet as bindingAmong,
  canonicalDecisionId,
  contestedIds,
  readCheckedLedger,
  retiredIdentities,
  retirementRecords,
  supersededIdentities,
} from './ledger-grammar.mjs';

/** A ledger that is no longer the decisions record; `damage` says how (`kind`, `detail`). */
export class LedgerDamageError extends Error {
  constructor(damage) {
    super(damage.detail);
    this.name = 'LedgerDamageError';
    this.damage = damage;
  }
}

/**
 * Every record of a ledger text: the heading records, then the rows of the decision table, in
 * ledger order. A file that is no longer the record (bytes that are not text, emptied, without its
 * heading or table) throws a LedgerDamageError rather than reading as a young ledger.
 */
export function parseCommitments(text, label = '.ai/DECISIONS-LEDGER.md') {
  const checked = readCheckedLedger(String(text), label);
  if (checked.damage) throw new LedgerDamageError(checked.damage);
  return checked.fields;
}

/** The canonical ids superseded by records that may order a supersession. */
export function supersededIds(records) {
  return [...supersededIdentities(records)].filter((id) => id !== null);
}

/** The records in force at `now` (an ISO instant; absent: end dates not judged). */
export function bindingSet(records, now = '') {
  return bindingAmong(records, now);
}

/** The records in force and not contested at `now`: what the repository is held to. */
export function activeCommitments(records, now = '') {
  return activeAmong(records, now);
}

/** The ids of records in force that replace the same predecessor as another in force. */
export function contested(records, now = '') {
  return [...contestedIds(records, now)];
}

/** The canonical ids retired by the retirement records that take effect. */
export function retiredIds(records) {
  return [...retiredIdentities(records)];
}

/** The canonical ids of the retirement records that take effect. */
export function retirementIds(records) {
  return retirementRecords(records).map((r) => canonicalDecisionId(r.id) ?? r.id);
}

function runsAsCommand() {
  try {
    return process.argv[1] !== undefined && realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (runsAsCommand()) {
  // The capture act itself is answered natively until the kit's own is written.
  process.stderr.write('The kit\'s capture act is not written yet; run `morvik brain capture` instead.\n');
  process.exitCode = 3;
}
