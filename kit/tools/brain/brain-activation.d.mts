// Declarations of brain-activation.mjs, which is not written yet: it exports nothing so far.
export {};
