// Declarations of brain-corpus.mjs: the brain's documents and what their headers declare, the
// vocabularies of those headers, and the documents every brain must have.

import type { BrainRootRefusal, ScanBoundary } from './brain-guards.d.mts';
import type { BrainRootRefusalOutcome } from './filesystem-authority.d.mts';

export type HeaderState = 'missing' | 'valid' | 'duplicate-identical' | 'unknown' | 'malformed' | 'conflicting' | 'ambiguous';
export interface HeaderReading {
  state: HeaderState;
  /** The canonical name the values declare, when they declare one. */
  name: string | null;
  /** The values found, in document order. */
  values: string[];
  /** The values that name nothing recognised, each once. */
  unrecognised: string[];
  /** Other classes a governing Authority-Class value also names. */
  noteClasses: string[];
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
export interface CorpusIndex {
  documents: CorpusDocument[];
  collisions: CorpusCollision[];
  skips: ScanBoundary[];
  offered: number;
  read: number;
}

/** The path of `file` as shown: relative to the repository when it lies under it, else whole, with "/" separators. */
export function displayPath(repository: string, file: string): string;
/** The derivation corpus under each root (relative to the repository, or absolute), as the derivation corpus scan lists it. Never throws. */
export function scanCorpus(repository: string, roots: readonly string[]): CorpusIndex;

export const AUTHORITY_CLASSES: readonly string[];
/** The classes as a sentence names them: "CANONICAL, WITNESS, …". */
export const AUTHORITY_CLASS_NAMES: string;
export const AUTHORITY_CLASS_STATES: readonly HeaderState[];
export const AUTHORITY_CLASS_FIELDS: readonly string[];
export const AUTHORITY_CLASS_PROJECTION: Readonly<{ classes: readonly string[]; states: readonly HeaderState[]; fields: readonly string[] }>;
export const LAYERS: readonly string[];
export const LAYER_NAMES: string;
export const LAYER_FIELDS: readonly string[];
export const LAYER_PROJECTION: Readonly<{ layers: readonly string[]; fields: readonly string[] }>;
export function layerName(value: string): string | null;
export const STANDINGS: readonly string[];
export const STANDING_NAMES: string;
export const STANDING_FIELDS: readonly string[];
export function standingName(value: string): string | null;
export function standingRow(standing: string): Readonly<{ standing: string; unresolved: boolean }> | null;
export const AUTHORITY_GOVERNANCE: Readonly<{ governs: readonly string[]; describes: readonly string[]; proposes: readonly string[] }>;
export function mayGovern(authorityClass: string): boolean;

export const BRAIN_ROOT_DEFAULT: string;
export const GOVERNED_RECORD_NAME: string;
/** Each refusal of a configured brain root with the sentence that says why. */
export const ROOT_CONFIG_OUTCOMES: Readonly<Record<BrainRootRefusalOutcome, string>>;
/** The brain root of a repository as repository-relative text with "/" separators. */
export function brainRootName(repository: string): string;
export function brainRootRefusalLines(repository: string, refusal: BrainRootRefusal, present: (text: string) => string): string[];
export const SPINE_MEMBER_NAMES: readonly string[];

export interface RequiredDocument {
  name: string;
  role: string;
  /** What its absence costs. */
  absence: 'blocking' | 'reported';
}
export const REQUIRED_DOCUMENTS: readonly RequiredDocument[];
/** A file read whole, refused when it is not a regular file or is larger than `limit`. */
export function readWhole(path: string, limit: number): { bytes: Buffer } | { missing: true; code: string } | { error: true; code?: string; tooLarge?: true };
export function isBrainFolder(folder: string): boolean;
export function requiredDocumentsPresence(folder: string): Omit<RequiredAuthorityRow, 'consequence'>[];
/** The documents every brain must have, in the order they are reported. */
export const REQUIRED_AUTHORITY_FILES: readonly RequiredDocument[];
export function authorityFile(name: string): RequiredDocument | null;
export type AuthorityState = 'present' | 'absent' | 'misnamed' | 'unreadable';
export const AUTHORITY_STATES: readonly AuthorityState[];
/** Each consequence with its sort rank: the more it costs, the earlier it is shown. */
export const AUTHORITY_CONSEQUENCES: Readonly<{ none: number; reported: number; blocking: number }>;
export interface RequiredAuthorityRow {
  document: RequiredDocument;
  state: AuthorityState;
  /** The name the folder carries for a misnamed document. */
  actualName?: string;
  errorCode?: string;
  consequence: 'none' | 'reported' | 'blocking';
}
export function authorityConsequence(entry: { state: AuthorityState; document: RequiredDocument }): 'none' | 'reported' | 'blocking';
export function isBlockingConsequence(consequence: string): boolean;
export function consequenceRank(consequence: string): number;
/** The required documents of a brain folder as they stand. Never throws. */
export function requiredAuthorityRows(brainFolder: string): RequiredAuthorityRow[];
