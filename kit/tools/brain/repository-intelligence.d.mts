// Declarations of repository-intelligence.mjs: the status report of a brain, its twelve rows, the
// readings of the ledger, the agent surfaces and the kit that feed them, and the one headline.

import type { CorpusIndex } from './brain-corpus.mjs';
import type { WiringCapability } from './brain-activation.mjs';

export type CheckCertification = 'certified' | 'failing' | 'attention' | 'withheld' | 'unavailable' | 'not-applicable';
export const CHECK_CERTIFICATIONS: readonly CheckCertification[];

export interface CheckExtent {
  expected: number;
  observed: number;
}
export interface RowDefinition {
  id: string;
  label: string;
  concern: string;
  severity: string;
  emptyNote?: string | null;
  headlineClause?: string | null;
  unavailable?: boolean;
}
export interface RowFinding {
  detail: string;
  file?: string | null;
  rank?: number;
  /** The product composed the detail from its own wording: it keeps its Markdown. */
  authority?: boolean;
}
export interface IntelCheck {
  id: string;
  label: string;
  concern: string;
  emptyNote: string | null;
  verifiedNote?: string;
  headlineClause: string | null;
  applicable: boolean;
  unavailable: boolean;
  examined: number;
  failing: number;
  flagged: number;
  severity: string;
  result: 'unavailable' | 'failing' | 'flagged' | 'clear' | 'not-applicable';
  findings: Array<{ file: string | null; detail: string }>;
  certification: CheckCertification;
  /** Evidence that the JSON row does not show. */
  extent: CheckExtent | null;
  certificationNote: string | null;
  withheld: boolean;
  installIntegrity: { state: string; grade: string; severity: string; reason: string } | null;
}

export const STATUS_CHECK_UNIVERSE: Readonly<{ name: string; membersFrom: string; notRun: string; ciGate: string }>;
export const CUSTOMER_STATUS_CONTRACT: Readonly<{ checks: readonly string[] }>;
/** The identity of a coverage reading: which surfaces and records it speaks for. */
export function coverageIdentity(verdict: CoverageVerdict | null): string;
export function certificationOf(row: IntelCheck): CheckCertification;
export function makeCheck(
  definition: RowDefinition,
  examined: number,
  failing: number,
  flagged: number,
  findings: RowFinding[],
  extent?: CheckExtent | null,
): IntelCheck;
/** The row as the report writes it, members in the report's order. */
export function checkRowJson(row: IntelCheck): Record<string, unknown>;

export interface LedgerFinding {
  kind: string;
  severity: 'blocking' | 'attention';
  detail: string;
  /** Where a corrupt ledger's first non-text character stands, else null. */
  position: string | null;
  /** The detail is already safe for human output. */
  authority: boolean;
  fatal?: boolean;
}
/** Never null here: the optional stays for readers that cannot look at all. */
export function checkDecisionsLedger(repository: string, now: string): LedgerFinding[] | null;

export interface SurfaceFinding {
  kind: string;
  severity: string;
  detail: string;
  authority: boolean;
}
export interface SurfaceReport {
  findings: SurfaceFinding[];
  wired: number;
  surfacesUnreadable: number;
}
/** Null when the kit cannot render the block the engine compares the surfaces with. */
export function readSurfaceAdapterBlocks(repository: string, now: string, scan?: unknown): SurfaceReport | null;
export interface CoverageVerdict {
  state: string;
  detail: string;
  authority: boolean;
  line: string | null;
  means: string | null;
  coverageSeverity: string | null;
  reading: string | null;
  missing: number | null;
  certifies: boolean | null;
  certified: 'yes' | 'no' | 'unknown';
  inForce: number;
  presented: number;
}
/** Null when the kit cannot render the block the engine compares the surfaces with. */
export function surfaceCoverageSummary(repository: string, now: string, scan?: unknown): CoverageVerdict | null;
export type SurfaceFindingClass = 'surface' | 'coverage-of-verdict' | 'coverage-of-row' | 'unknown';
export function lookupSurfaceFinding(kind: string): SurfaceFindingClass;

export interface PendingUpgrade {
  pending: boolean;
  kind: string;
  message?: string;
  from?: unknown;
  to?: unknown;
}
export function interruptedUpgradeStatus(repository: string): PendingUpgrade;
export interface InstallHealth {
  present: boolean;
  state: string;
  grade: string;
  severity: string;
  reason: string;
  corrupt: string[];
  missing: string[];
  unverifiable: string[];
  customerDeclared: string[];
  customerData: string[];
  undeclared: string[];
  retired: string[];
  covered: number;
}
export function checkInstallHealth(repository: string): InstallHealth | null;

export function brainChecks(index: CorpusIndex): [IntelCheck, IntelCheck, IntelCheck, IntelCheck];
export function corpusCoverageCheck(index: CorpusIndex, brainFolder: string): IntelCheck;
export function requiredAuthorityCheck(brainFolder: string): IntelCheck;
export function integrityCheck(findings: LedgerFinding[] | null, ledgerExists: boolean): IntelCheck;
export function surfaceCheck(report: SurfaceReport | null): IntelCheck;
export function surfaceAgainstRecord(records: IntelCheck, surfaces: IntelCheck): IntelCheck;
export function projectionCheck(verdict: CoverageVerdict | null, report: SurfaceReport | null): IntelCheck;
export function toolingCheck(capabilities: WiringCapability[] | null): IntelCheck;
export function upgradeStateCheck(upgrade: PendingUpgrade): IntelCheck;
export function installIntegrityCheck(health: InstallHealth | null): IntelCheck;

export interface Headline {
  state: 'healthy' | 'attention' | 'unchecked' | 'violated';
  confidence: 'green' | 'amber' | 'unknown' | 'action-required';
  summary: string;
  universe: Record<string, string>;
  unavailable: number;
  certificationsWithheld: number;
  certificationReasons: string[];
}
export function deriveHeadline(rows: IntelCheck[]): Headline;
/** The headline as the report writes it, members in ascending key order. */
export function serializeHeadline(headline: Headline): Record<string, unknown>;

/** A status finding as the model carries it under integrity.findings and surfaces.findings. */
export interface StatusFinding {
  kind: string;
  severity: 'blocking' | 'attention';
  detail: string;
  path: null;
}
export function statusEnvelopeFinding(code: string, severity: string, message: string, safe: boolean): StatusFinding;

export interface PickedChecks {
  rows: IntelCheck[];
  integrity: StatusFinding[];
  surfaces: StatusFinding[];
  documentsScanned: number;
}
export function pickChecks(repository: string, brainRoot: string, now: string): PickedChecks;

export interface Planning {
  available: true;
  done: number;
  inProgress: number;
  pending: number;
  nextEligible: { id: string; title: string } | null;
}
export function readPlanning(repository: string): Planning | null;

/** The one-line note of a row: its failing or attention count, its all-clear line, or why not. */
export function checkSummaryLine(row: IntelCheck): string;

export interface StatusModel {
  engine: 'kit';
  headline: Record<string, unknown>;
  health: { checks: Record<string, unknown>[] };
  integrity: { findings: StatusFinding[] };
  planning: Planning | null;
  schema: 'morvik.repository-intelligence';
  scope: { brainRoot: string; documentsScanned: number; roots: string[] };
  surfaces: { findings: StatusFinding[] };
}
/** The status model with the rows it was built from. */
export function statusReport(folder: string, now?: string): { model: StatusModel; rows: IntelCheck[] };
/** The status model of the brain of the repository folder: what brain-status.mjs --json prints. */
export function computeIntelligence(folder: string, now?: string): StatusModel;
