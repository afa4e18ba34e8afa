// Declarations of brain-correct.mjs: the decisions ledger's records and the sets read from them.
import type { PresenceReport, RefreshReport } from './agent-surfaces.d.mts';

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
/** Where the first damage of a corrupt ledger's bytes stands ("byte 0xFF on line 2"), or null. */
export function nonTextPosition(bytes: Uint8Array): string | null;
export function parseCommitments(text: string, label?: string): RecordFields[];
export function supersededIds(records: readonly RecordFields[]): string[];
export function bindingSet(records: readonly RecordFields[], now?: string): RecordFields[];
export function activeCommitments(records: readonly RecordFields[], now?: string): RecordFields[];
export function contested(records: readonly RecordFields[], now?: string): string[];
export function retiredIds(records: readonly RecordFields[]): string[];
export function retirementIds(records: readonly RecordFields[]): string[];

/** A capture request's flags, as the command reads them. */
export interface CaptureInput {
  source: string;
  about: string;
  productSaid: string;
  now: string;
  why: string;
  when: string;
  by: string;
  standing: string;
  supersedes: string;
  /** Each --supersedes value as given, when the flag was repeated or named several. */
  supersedesGiven?: string[];
  /** Each --retires value as given: the commitments a retirement records as fulfilled. */
  retiresGiven?: string[];
  /** What fulfilled them (--fulfilled), or null when not given. */
  fulfilled?: string | null;
  /** The names of the value flags given. */
  given?: string[];
  until: string;
  effort: string;
  useful: string;
  at: string;
  separateAct: boolean;
}

export type CaptureReport =
  | { ok: true; outcome: 'return-recorded'; id: string; file: string }
  | { ok: true; outcome: 'recorded'; id: string; file: string; record: { status: 'locked' | 'proposed' }; refresh?: RefreshReport; presence?: PresenceReport; witnessProblem?: string }
  | { ok: false; outcome: 'refused' | 'absent' | 'failed' | 'unresolved'; code: string; reason: string };

export function readCaptureRequest(words: readonly string[], now: string):
  | { root: string; allowForeignRoot: boolean; request: CaptureInput }
  | { root: string; allowForeignRoot: boolean; returned: { returned: string; at: string; accepted: string; by: string } }
  | { help: true }
  | { refused: string };
export function captureText(text: string): string;
export function admitCapture(input: CaptureInput): { record: Record<string, unknown> } | { refusal: CaptureReport };
export function renderRecord(id: string, record: Record<string, unknown>): string;
export function nextDecisionId(text: string, ledger: string): { id: string } | { problem: string };
export function lookupRecord(text: string, id: string, renderedUntil: string, now: string): { ok: boolean; problems: { kind: string; detail: string }[]; record: RecordFields | null };
/** With `instant`, a binding record is carried to the agent surfaces under the same lock. */
export function captureAct(repository: string, input: CaptureInput, instant?: string | null): CaptureReport;
/** Notes that a recorded commitment was present in later work (`--returned D-NNN`). */
export function recordReturn(repository: string, request: { returned: string; at: string; accepted: string; by: string }): CaptureReport;
/** Reads the flags, performs the act and prints the report; the exit code (0, 5 attention, 3 refused, 1 failed). */
export function runCapture(words: readonly string[], repository?: string): number;

export interface WitnessEntry {
  v: 2;
  x: string;
  u: string;
  sup: string;
  a: string;
  p: string;
  s: string;
  w: string;
}

/** The witness entry of a record under the install's key, as the engine writes it. */
export function witnessOf(key: string, record: RecordFields): WitnessEntry;
/** Writes a captured record's witness into the install stamp; the problem, or null. */
export function writeCaptureWitness(repository: string, record: RecordFields): string | null;

export function identityKey(text: string): string;
export const EXIT: Readonly<{ recorded: 0; failed: 1; refused: 3; recordedNotWhole: 5 }>;

/** An integrity issue the record grammar raises about itself or one of its diagnostics. */
export interface GrammarIssue {
  kind: string;
  severity: 'error' | 'warning';
  detail: string;
  authored: false;
}
/** The declared severity of each grammar diagnostic kind the examination routes. */
export declare const GRAMMAR_SEVERITY: Readonly<Record<string, 'error' | 'warning'>>;
/** The grammar's own issues for a reading of the ledger, in the order they are reported. */
export declare function grammarIssues(reading: { scan: { regions: { kind: string }[] }; fields: RecordFields[]; diagnostics: { kind: string; detail: string }[] }, records?: RecordFields[]): GrammarIssue[];
