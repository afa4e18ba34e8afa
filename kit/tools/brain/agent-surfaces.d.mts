// Declarations of agent-surfaces.mjs: the agent surfaces, the managed block and a capture's refresh.
import type { GrammarIssue, RecordFields } from './brain-correct.d.mts';

export const MARK_START: string;
export const MARK_END: string;
export const MDC_FRONTMATTER: string;

/** A refresh that would not write what the engine writes. */
export class UnfaithfulRefresh extends Error {}

/** One row of the surface table. */
export interface SurfaceRow {
  tool: string;
  label: string;
  path: string;
  format: 'markdown' | 'mdc';
  ownership: 'shared' | 'dedicated';
  custody: 'shared' | 'owned';
  detect: string[];
  canonical: boolean | null;
  evidenceOnly: boolean;
  /** Further names its tool reads, recognised and never written. */
  alsoRead: string[];
}
export const SURFACES: readonly SurfaceRow[];

export type Projection =
  | { inline: string; block: string[]; truncated: boolean }
  | { unsafe: { code: string; what: string } };
export function projectValue(value: string): Projection;

/** The governed reading of a record the block is rendered from. */
export interface GovernedRecords {
  ledgerPath: string;
  present: boolean;
  emptied: boolean;
  unavailable: boolean;
  presenceLimit?: number;
  vouched?: string[];
  commitments?: RecordFields[];
  contested?: RecordFields[];
  rivals?: { predecessor: string; successors: string[] }[];
  lapsed?: RecordFields[];
  problems?: string[];
  admission?: { active: number; limit: number; atLimit: boolean; over: boolean };
}
export function governedRecords(repository: string, now: string): GovernedRecords;
export function renderPresence(record: GovernedRecords): string;
export function currentBlock(repository: string, now: string): string;

export function locateMarkedRegion(text: string): {
  region: { start: number; end: number } | null;
  governedCount: number;
  pairCount: number;
  strayStructural: number;
  startCount: number;
  endCount: number;
  strayTokens: { token: 'start' | 'end'; structural: boolean }[];
  reasonCodes: string[];
  reasons: string[];
};
export function governingRegion(text: string): [number, number] | null;
export function extractBlock(text: string): string | null;
export function normalizedTextDigest(text: string): string;
export function spliceBlock(surface: SurfaceRow, block: string, prior: string | null): string;

/** What a capture's refresh did, in the engine's shape (its operation left out). */
export interface RefreshReport {
  outcome: 'applied' | 'unchanged' | 'partial' | 'refused' | 'failed';
  complete: boolean;
  wired: string[];
  refreshed: string[];
  notRefreshed: { target: string; verdict: string; reason: string | null }[];
  preserved: string[];
  unrecorded: string[];
  refused: string[];
  error?: string;
  operation: null;
}
export function refreshSurfaces(repository: string, now: string): RefreshReport;

export interface PresenceReport {
  presenceLimit: number;
  inForce: number;
  thisInForce: boolean;
  thisCarried: boolean;
  overBound: boolean;
  omitted: number;
  omittedIds: string[];
}
export function presenceOf(id: string, inForce: string[], limit: number): PresenceReport;
export const normalisedSurfaceText: (text: string) => string;
export function outsideRegionIsOurs(text: string, format: string): boolean;
export function readCustody(repository: string, rel: string): { state: 'present' | 'absent' | 'unreadable' | 'out-of-bounds'; text?: string };

// The readers the adoption command plans with.
export function unsafeClass(text: string): { code: string; what: string } | null;
export function fieldWithArticle(label: string): string;
export function partitionProjectable(records: RecordFields[]): {
  failures: { id: string; name: string; label: string; code: string; what: string }[];
  safe: RecordFields[];
};
export function readStampState(repository: string): { state: 'parsed' | 'absent' | 'unreadable' | 'invalid'; bytes?: string; marks?: string; value?: unknown };
export function existsFollowing(path: string): boolean;
export function surfacePath(repository: string, rel: string): string;
export function resolvedAncestor(path: string): string | null;
export const hardLinked: (stat: import('node:fs').Stats) => boolean;
export function insideRepository(full: string, repository: string): boolean;
export function recordedDigest(stamp: unknown, path: string): string;
export function recordedPaths(stamp: unknown): Set<string>;
export function excludedTools(stamp: unknown): string[];
export function blockState(read: { state: string; text?: string | null }, surface: SurfaceRow, stamp: unknown, current: string): string;
/** One finding of the surface readers; its kind fixes its severity. */
export interface SurfaceFinding {
  kind: string;
  severity: 'blocking' | 'attention';
  detail: string;
  /** The governance word that lowered a blocking finding to attention. */
  cappedBy?: string;
}
export function surfaceSeverity(kind: string): 'blocking' | 'attention';
export function surfaceFindingClass(kind: string): 'custodial' | 'unbacked';

/** The statement about one surface file. */
export interface SurfaceTargetResult {
  target: string;
  row: SurfaceRow | null;
  canonical: boolean;
  declaredCustody: string;
  resolvedCustody: 'owned' | 'shared' | 'read-only';
  governedExtent: 'whole-file' | 'managed-region' | 'recognition-only';
  originEvidence: 'recorded' | 'sole-content' | 'unknown' | 'not-applicable';
  presence: 'wired' | 'unwired' | 'absent' | 'unreadable';
  exclusion: 'opted-out' | 'none';
  governance: 'projected' | 'enrolled-location' | 'recognised' | 'recognition-only';
  findings: SurfaceFinding[];
}
export type SurfaceScan =
  | {
      error?: undefined;
      repository: SurfaceFinding[];
      results: SurfaceTargetResult[];
      boundaries: { kind: string; disposition: string; paths: string[]; detail: string }[];
    }
  | { error: string };
/** Throws UnfaithfulRefresh when the block the surfaces are compared with cannot be rendered as the engine renders it. */
export function scanSurfaces(repository: string, now: string): SurfaceScan;
export function reportSurfaceRegions(repository: string): SurfaceFinding[];
export function reportSurfaceProjection(repository: string, now: string, scan: SurfaceScan): SurfaceFinding[];
export function presenceLimitFindings(repository: string, now: string, scan: SurfaceScan): SurfaceFinding[];
export function reportUnprojectableRecords(repository: string, now: string): SurfaceFinding[];
export function scanSurfaceFile(repository: string): { owned: string[]; shared: string[] };

export interface SurfaceCoverage {
  declared: string[];
  configured: string[];
  present: string[];
  governedFully: string[];
  governedPartially: string[];
  excluded: string[];
  missing: string[];
  absentFiles: string[];
  unreadable: string[];
  outOfBounds: string[];
  unknown: string[];
  recognisedReadOnly: string[];
  governedConfigured: string[];
  excludedCarrying: string[];
  inForce: number;
  presenceLimit: number;
  presented: number;
  withinPresenceBound: number;
  recordPresent: boolean;
  recordUnavailable: boolean;
  carryingNoRecord: boolean;
  accountedFor: boolean;
}
export interface CoverageAssessment {
  coverage: SurfaceCoverage;
  presence: string;
  attribution: string;
  reading: string;
  line: string;
  detail: string;
  detailEscaped: boolean;
  certification: { id: string; withheld: boolean; blocking: boolean; reason: string | null } | null;
}
export function buildSurfaceCoverage(repository: string, now: string, scan: SurfaceScan): SurfaceCoverage;
export function assessSurfaceCoverage(repository: string, now: string, scan: SurfaceScan): CoverageAssessment;
export function surfaceCoverageJson(coverage: SurfaceCoverage): Record<string, unknown>;
export function reportSurfaceCoverage(assessment: CoverageAssessment): Record<string, unknown>;
export function readSurfaceAdapterBlocks(
  repository: string,
  now: string,
  scan?: SurfaceScan,
): { findings: (SurfaceFinding & { authority: boolean })[]; wired: number; surfacesUnreadable: number };
export function surfaceCoverageSummary(repository: string, now: string, scan?: SurfaceScan): Record<string, unknown>;

export const PROVENANCE_ANNOTATIONS: Readonly<{ unvouched: readonly string[]; handwritten: readonly string[] }>;
export const SURFACE_FINDING_SEVERITY: Readonly<Record<string, 'attention' | 'blocking'>>;
export const SURFACE_FINDING_CLASS: Readonly<Record<string, 'custodial' | 'unbacked'>>;
export const SURFACE_GOVERNANCE: Readonly<Record<string, Readonly<{ gradesOmission: boolean }>>>;
export const PLACEMENT_PROJECTION: Readonly<Record<string, string>>;
export interface LifecycleTransition { from: string; to: string; means: string; action: string | null; event: string; authority: string; evidence: string }
export const SURFACE_LIFECYCLE_STATES: ReadonlyMap<string, { state: string; meaning: string; remedy: string }>;
export const SURFACE_LIFECYCLE_TRANSITIONS: readonly LifecycleTransition[];
export const LIFECYCLE_EVENTS: Readonly<Record<string, string>>;
export const LIFECYCLE_AUTHORITIES: Readonly<Record<string, string>>;
export const LIFECYCLE_EVIDENCE: Readonly<Record<string, string>>;
export const SURFACE_ORIGIN_ARMS: Readonly<{ recorded: 'recorded'; soleContent: 'sole-content'; unknown: 'unknown' }>;
export function lifecycleTransition(state: string, action: string): LifecycleTransition | null;
export function lifecycleActionDeclared(state: string, action: string): boolean;
export const SURFACE_ID_RULE: Readonly<{ shape: RegExp; longest: number }>;
export const PRESENCE_OPENERS: readonly string[];
export const PRESENCE_CONSTANTS: readonly string[];
export const COVERAGE_ATTRIBUTION: Readonly<Record<string, string>>;
export const COVERAGE_TERMS: Readonly<Record<string, string>>;
export const COVERAGE_FINDING_KIND: Readonly<Record<string, string>>;
export const PROJECTION_HEALTH: Readonly<Record<string, 'clean' | 'attention'>>;
export const COVERAGE_READINGS: Readonly<Record<string, string>>;
/** The declared severity of each grammar diagnostic kind the examination routes. */
export declare const GRAMMAR_SEVERITY: Readonly<Record<string, 'error' | 'warning'>>;
/** The grammar's own issues for a reading of the ledger, in the order they are reported. */
export declare function grammarIssues(reading: { scan: { regions: { kind: string }[] }; fields: RecordFields[]; diagnostics: { kind: string; detail: string }[] }, records?: RecordFields[]): GrammarIssue[];
