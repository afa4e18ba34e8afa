// Declarations of reference-graph.mjs: the registry of anchors, the names a line mentions, and the
// index of every place in a repository that mentions an anchor by its current or an old name.

import type { ScanBoundary } from './brain-guards.mjs';

export const SPINE: readonly string[];
export function normalizeGovernedName(text: string): string;
export function nameIdentity(text: string): string;
export function isWholeName(text: string): boolean;
export const NAME_MENTION_GRAMMAR: Readonly<{ stops: string; pairs: RegExp }>;
export function nameOrderLess(a: string, b: string): boolean;
export function productSpineAnchors(repository: string): Array<{ name: string; canonicals: string[] }>;

export interface AnchorAlias { token: string; status: 'dead' | 'transitional'; identity: string }
export interface Anchor {
  id: string;
  canonical: string;
  aliases: AnchorAlias[];
  frozen: string[];
  resolution: 'resolves' | 'missing' | 'not-a-path';
  spineMember: string | null;
  productRenameContradiction: boolean;
}
export interface Registry {
  anchors: Anchor[];
  spineMissing: string[];
  registryPath: string;
  isInstalledRegistry: boolean;
  roots: string[];
  ignore: string[];
  scanExts: string[] | null;
  scanNames: string[];
}
export function loadRegistry(path: string, repository: string): { registry: Registry; error?: undefined } | { error: string; registry?: undefined };

export interface Mention { offset: number; run: string; tails: string[] }
export function nameMentions(line: string): Mention[];
export function wrappedMention(line: string, next: string | null): Mention | null;
export function mentionsName(mentions: Mention[], wrapped: Mention | null, identity: string): boolean;
export function matchesAny(path: string, patterns: string[]): { matched: boolean; error?: undefined } | { error: string; matched?: undefined };

export interface Reference {
  anchorId: string;
  canonical: string;
  file: string;
  line: number;
  text: string;
  kind: 'current' | 'stale';
  token: string;
  status: 'current' | 'dead' | 'transitional';
  frozen: boolean;
  mention: 'text' | 'file' | 'directory';
}
export interface ReferenceIndex { references: Reference[]; skips: ScanBoundary[]; scanned: number; anchors: number }
export function buildReferenceIndex(registry: Registry, roots: string[], repository: string): { index: ReferenceIndex; error?: undefined } | { error: string; index?: undefined };
export function findStaleReferences(index: ReferenceIndex): { errors: Reference[]; warnings: Reference[] };

export const REGISTRY_FIELDS: string[];
export const ALIAS_STATUSES: readonly string[];
export const REFERENCE_SCAN_DEFAULTS: Readonly<{ roots: readonly string[]; ignore: readonly string[] }>;
