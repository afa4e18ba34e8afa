// The derivation corpus: the Markdown documents under a brain's roots and what their headers
// declare (the Authority-Class, Layer and Standing readings, the short name a document is cited
// as and when it was last verified), with the names two documents claim and every place the scan
// did not read. The brain's own reading of its documents is this one scan.

export { displayPath, scanCorpus as scanDerivationCorpus } from './brain-corpus.mjs';
