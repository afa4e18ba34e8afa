// Declarations of derivation-graph.mjs: the documents under a brain's roots and what their headers declare.

import type { HeaderReading } from './brain-guards.d.mts';

export interface CorpusDocument {
  path: string;
  authority: HeaderReading;
  layer: HeaderReading;
  standing: HeaderReading;
  citedAs: string | null;
  verifiedAt: string | null;
}
export interface CorpusCollision { name: string; paths: string[] }
export interface WalkNote { path: string; kind: string; unit: 'file' | 'directory' }
export interface CorpusIndex {
  documents: CorpusDocument[];
  collisions: CorpusCollision[];
  notes: WalkNote[];
  offered: number;
  read: number;
}
export function displayPath(repository: string, file: string): string;
export function scanDerivationCorpus(repository: string, roots: readonly string[]): CorpusIndex;
