// Declarations of update-check.mjs, which is not written yet: it exports nothing so far.
export {};
