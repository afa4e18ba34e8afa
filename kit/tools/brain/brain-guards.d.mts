// Declarations of brain-guards.mjs: the pieces every guard answers with, and the guards' boot.

export interface GuardRow { readonly command: string; readonly script: string; readonly now: boolean }
export const BRAIN_CHECK_GUARDS: readonly GuardRow[];
export const BRAIN_RUNTIME_FILES: readonly string[];
export const GUARD_EXIT: Readonly<{ clean: 0; note: 0; attention: 2; blocking: 1 }>;
export const GUARD_COULD_NOT_RUN_KINDS: readonly string[];
export function parseReviewSeverity(word: string): number | null;

export type CoverageClass = 'examined' | 'excluded' | 'lost' | 'elsewhere';
export interface BoundaryKind {
  readonly code: string;
  readonly effect: 'retained' | 'coverage-lost' | 'already-covered' | 'unrecognised';
  readonly explanation: string;
  readonly unit: 'directory' | 'file' | 'region' | 'candidate' | null;
  readonly coverage: CoverageClass;
}
export const BOUNDARY_KINDS: readonly BoundaryKind[];
export function lookupBoundaryKind(code: string): BoundaryKind | null;
export function boundaryExplanation(kind: BoundaryKind | null): string;
export function isCoverageLoss(code: string): boolean;
export interface ScanBoundary { code: string; path: string; evidence: unknown; unit: string }
export function newScanBoundary(code: string, path: string, evidence: unknown, unit?: string | null): ScanBoundary;

export function byteOrder(a: string, b: string): number;
export function sortedJson(value: unknown): string;
export function clipJsonValue(value: unknown, limit: number, depth?: number): unknown;

export interface GuardReport {
  skipped?: number | null;
  coverageLost?: number | null;
  enrolled?: number | null;
  findings: Array<Record<string, unknown>>;
  names?: string[] | null;
  categories?: unknown;
  unit: string;
  count: number;
  blocked?: boolean;
}
export interface GuardAnswer { lines: string[]; report: Record<string, unknown> | null; exit: number }
export function composeGuardResult(command: string, report: GuardReport): Record<string, unknown>;
export function guardFailure(command: string, kind: string, extra: [string, unknown] | null, message: string, json: boolean, lines: string[]): GuardAnswer;
export interface RefusalWording { strayBefore: string; strayAfter: string; valueBefore: string; valueAfter: string; otherBefore: string; flags: string }
export function refusedCommandLines(parsed: { issues: Array<{ kind: string; token: string; message: string }> }, wording: RefusalWording): string[];
export function refusalPathLabel(text: string): string;
export function escapeAllForHuman(names: string[]): string[];
export function isMainModule(url: string): boolean;
export function runGuard(command: string, guard: (repository: string, words: string[], now: string) => GuardAnswer, options?: { repository?: string; words?: string[]; now?: string }): GuardAnswer;

export function normaliseLabel(text: string): string;
export function plainHeaderValue(text: string): string;
export interface HeaderReading {
  values: string[];
  unrecognised: string[];
  name: string | null;
  noteClasses: string[];
  state: 'missing' | 'valid' | 'duplicate-identical' | 'unknown' | 'malformed' | 'conflicting' | 'ambiguous';
}
export function classifyHeaderValues(values: string[], recognise: (value: string) => string | null): HeaderReading;
export function recogniseLayer(value: string): string | null;
export function recogniseStanding(value: string): string | null;
export function splitTextLines(text: string): string[];
export interface GuardMarker { token: string; reason: string | null; line: number }
export function readGuardMarkers(lines: string[], family: string): { file: GuardMarker | null; lines: Map<number, GuardMarker>; malformed: Array<{ text: string; why: string; line: number }> };
export function suppressedLines(lines: string[], guard: string): Set<number>;
export function readHeaderFields(lines: string[], labels: string[], guard: string): string[][];
export function readTextHeaderFields(text: string, labels: string[], guard: string): string[][];
export function normaliseDeclarationValue(value: string): string;
export function authorityClassName(word: string): string | null;
export function foldCompatibility(text: string): string;
export function declarationWords(text: string): string[];
export function recogniseAuthorityClass(value: string): string | null;
export function checkAuthorityClass(values: string[]): HeaderReading;

export interface WalkEntry { path: string; relative: string; name: string; real: string; link: boolean; escapesRoot: boolean }
export interface WalkSpec {
  base: string;
  excluded?: Set<string>;
  followOut?: boolean;
  maxDepth?: number;
  onFile?: (entry: WalkEntry) => void;
  onFolder?: (entry: WalkEntry) => { code: string; evidence?: unknown } | null;
}
export function walkScanTree(root: string, spec: WalkSpec): { boundaries: ScanBoundary[]; error?: undefined } | { error: string; boundaries?: undefined };
export const walkFilesFollowingLinks: typeof walkScanTree;
export function isMarkdownName(name: string): boolean;
export interface ScanFile { path: string; escapesRoot: boolean; link: boolean }
export function scanFilesFor(root: string, purpose: string): { files: ScanFile[]; boundaries: ScanBoundary[] };
export function isInsidePath(path: string, folder: string): boolean;

export interface BrainRootRefusal { reason: string; value: string; source: string; otherBrain?: string }
export function locateBrain(repository: string): BrainRootRefusal | null;

export const SEVERITY_GRADES: Readonly<{ blocking: 'errors'; attention: 'warnings' }>;
export const GUARD_REPORT_FIELDS: readonly string[];
export const NO_VERSIONING_FINDING_CATEGORIES: readonly string[];
export function noVersioningHeadline(categories: string[]): Record<string, number>;
export const LEGITIMATE_NAME_SHAPE: Readonly<{ pattern: RegExp; longestBytes: number }>;
export const INSTALL_MANIFEST_STATE_FIELDS: readonly string[];
export const INSTALL_MANIFEST_STATES: Readonly<Record<string, Readonly<{ grade: 'verified' | 'presence-only' | 'broken'; means: string; clause: string | null; remedy: string | null }>>>;
export const LATIN_HOMOGLYPHS: ReadonlyMap<number, string>;
export const EXTERNAL_IDENTITY_KINDS: Readonly<Record<string, readonly string[]>>;
export const VERSION_TOKEN_FAMILIES: readonly Readonly<{ family: string; markers: readonly string[] }>[];
export const GOVERNED_EXTENSION_RULE: Readonly<{ shape: RegExp; longest: number }>;
export const GUARD_SCANNED_UNITS: Readonly<Record<string, string>>;
export function resolveLegitimateToken<T extends { name: string }>(token: string, declared: T[]): T | null;
