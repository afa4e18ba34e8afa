// Declarations of brain-corpus.mjs, which is not written yet: it exports nothing so far.
export {};
