// Declarations of agent-surfaces.mjs, which is not written yet: it exports nothing so far.
export {};
