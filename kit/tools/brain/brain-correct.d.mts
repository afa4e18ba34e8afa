// Declarations of brain-correct.mjs: the decisions ledger's records and the sets read from them.

/** One record of the ledger: a heading record or a row of the decision table. */
export interface RecordFields {
  id: string;
  position: string;
  headingPosition: string;
  status: string;
  warrant: string;
  when: string;
  why: string;
  standing: string;
  by: string;
  supersedes: string[];
  until: string;
  at: string;
  heading: string;
  statusRaw: string;
  warrantRaw: string;
  untilKind: 'none' | 'date' | 'ambiguous';
  captured: boolean;
  tableRow: boolean;
}

export interface LedgerDamage {
  kind: 'ledger-corrupt' | 'ledger-emptied' | 'ledger-malformed' | 'ledger-record-incomplete';
  detail: string;
  fatal: boolean;
}

export class LedgerDamageError extends Error {
  constructor(damage: LedgerDamage);
  readonly damage: LedgerDamage;
}

/** Every record of a ledger text; throws LedgerDamageError on a file that is no longer the record. */
export function parseCommitments(text: string, label?: string): RecordFields[];
export function supersededIds(records: readonly RecordFields[]): string[];
export function bindingSet(records: readonly RecordFields[], now?: string): RecordFields[];
export function activeCommitments(records: readonly RecordFields[], now?: string): RecordFields[];
export function contested(records: readonly RecordFields[], now?: string): string[];
export function retiredIds(records: readonly RecordFields[]): string[];
export function retirementIds(records: readonly RecordFields[]): string[];
