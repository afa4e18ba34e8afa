// Declarations of derivation-graph.mjs, which is not written yet: it exports nothing so far.
export {};
