// Declarations of brain-correct.mjs, which is not written yet: it exports nothing so far.
export {};
