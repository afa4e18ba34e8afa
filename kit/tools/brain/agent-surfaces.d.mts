// Declarations of agent-surfaces.mjs: the agent surfaces, the managed block and a capture's refresh.
import type { RecordFields } from './brain-correct.d.mts';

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
