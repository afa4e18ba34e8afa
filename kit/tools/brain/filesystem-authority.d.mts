// Declarations of filesystem-authority.mjs: where the brain lives.

export type BrainRootRefusalOutcome = 'not-a-string' | 'empty' | 'absolute' | 'escapes-repository' | 'multiple-roots';

export const BRAIN_ROOT_REFUSALS: Readonly<Record<BrainRootRefusalOutcome, string>>;

export type DeclaredBrainRoot =
  | { refused: true; configOutcome: BrainRootRefusalOutcome; configured: unknown }
  | { refused: false; rootName: string };

export function installStampPath(repository: string): string;
export function readStamp(path: string): unknown;
export function weaklyCanonical(path: string): string;
export function brainRootOrigin(folder: string): string;
export function brainRootRefusal(repository: string): { outcome: BrainRootRefusalOutcome; configured: unknown } | null;
export function resolveBrainRoot(repository: string): string;
export function declaredBrainRoot(repository: string): DeclaredBrainRoot;
