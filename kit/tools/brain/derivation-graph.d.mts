// Declarations of derivation-graph.mjs: the documents under a brain's roots and what their headers declare.

export type { CorpusDocument, CorpusCollision, CorpusIndex } from './brain-corpus.d.mts';
export { displayPath, scanCorpus as scanDerivationCorpus } from './brain-corpus.d.mts';
