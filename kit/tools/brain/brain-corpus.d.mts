// Declarations of brain-corpus.mjs: the brain's documents and what their headers declare, the
// vocabularies of those headers, and the documents every brain must have.

export type HeaderState = 'missing' | 'recognised' | 'unrecognised' | 'conflicting';
export interface HeaderReading {
  state: HeaderState;
  /** The recognised value, when the state is "recognised". */
  value: string | null;
  /** The raw values found, in document order. */
  values: string[];
}

export interface CorpusDocument {
  /** Relative to the repository, with "/" separators. */
  path: string;
  authority: HeaderReading;
  layer: HeaderReading;
  standing: HeaderReading;
  citedAs: string | null;
  verifiedAt: string | null;
}
export interface CorpusCollision {
  name: string;
  paths: string[];
}
export interface WalkNote {
  path: string;
  /** A scan-boundary kind code. */
  kind: string;
  unit: string;
}
export interface CorpusIndex {
  documents: CorpusDocument[];
  collisions: CorpusCollision[];
  notes: WalkNote[];
  offered: number;
  read: number;
}

/** The Markdown documents under each root (relative to the repository), in name order per folder. Never throws. */
export function scanCorpus(repository: string, roots: string[]): CorpusIndex;

export const AUTHORITY_CLASSES: readonly string[];
export const AUTHORITY_CLASS_NAMES: Readonly<Record<string, string>>;
export const AUTHORITY_CLASS_STATES: readonly HeaderState[];
export const AUTHORITY_CLASS_FIELDS: readonly string[];
export const AUTHORITY_CLASS_PROJECTION: Readonly<Record<string, unknown>>;
export const LAYERS: readonly string[];
export const LAYER_NAMES: Readonly<Record<string, string>>;
export const LAYER_FIELDS: readonly string[];
export const LAYER_PROJECTION: Readonly<Record<string, unknown>>;
export function layerName(layer: string): string | null;
export const STANDINGS: readonly string[];
export const STANDING_NAMES: Readonly<Record<string, string>>;
export const STANDING_FIELDS: readonly string[];
export function standingName(standing: string): string | null;
export function standingRow(standing: string): Readonly<Record<string, unknown>> | null;
export const AUTHORITY_GOVERNANCE: Readonly<Record<string, readonly string[]>>;
export function mayGovern(authorityClass: string, layer: string): boolean;

export const BRAIN_ROOT_DEFAULT: string;
export const GOVERNED_RECORD_NAME: string;
export const ROOT_CONFIG_OUTCOMES: readonly string[];
/** The brain root of a repository as repository-relative text with "/" separators. */
export function brainRootName(repository: string): string;
export const SPINE_MEMBER_NAMES: readonly string[];

/** The documents every brain must have, each with the authority class it is held to. */
export const REQUIRED_AUTHORITY_FILES: ReadonlyArray<Readonly<{ file: string; authorityClass: string }>>;
export function authorityFile(name: string): Readonly<{ file: string; authorityClass: string }> | null;
export type AuthorityState = 'present' | 'missing' | 'unreadable' | 'not-a-file';
export const AUTHORITY_STATES: readonly AuthorityState[];
export const AUTHORITY_CONSEQUENCES: Readonly<Record<AuthorityState, string>>;
export function authorityConsequence(state: AuthorityState): string;
export function isBlockingConsequence(consequence: string): boolean;
export function consequenceRank(consequence: string): number;
export interface RequiredAuthorityRow {
  file: string;
  /** Relative to the repository, "/" separators. */
  path: string;
  state: AuthorityState;
  consequence: string;
}
/** The required documents of a brain folder as they stand. Never throws. */
export function requiredAuthorityRows(brainFolder: string): RequiredAuthorityRow[];
