// Declarations of governed-operation.mjs, which is not written yet: it exports nothing so far.
export {};
