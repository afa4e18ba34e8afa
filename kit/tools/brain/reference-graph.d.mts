// Declarations of reference-graph.mjs, which is not written yet: it exports nothing so far.
export {};
