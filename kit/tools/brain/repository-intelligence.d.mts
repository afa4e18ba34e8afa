// Declarations of repository-intelligence.mjs, which is not written yet: it exports nothing so far.
export {};
