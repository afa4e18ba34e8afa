// Declarations of filesystem-authority.mjs: where the brain lives.

export type BrainRootRefusalOutcome =
  | 'not-a-string'
  | 'empty'
  | 'absolute'
  | 'escapes-repository'
  | 'multiple-roots'
  | 'resolves-nowhere-beside-a-real-brain'
  | 'another-brain-beside-the-configured-root';

export type DeclaredBrainRoot =
  | { refused: true; configOutcome: BrainRootRefusalOutcome; configured: unknown }
  | { refused: false; rootName: string };

export const INSTALL_STAMP_REL: string;
export const DOCUMENT_READ_STATES: Readonly<Record<'unreadable' | 'undecodable', Readonly<{ readState: string; boundary: string }>>>;
export const JSON_READ_STATES: Readonly<Record<'absent' | 'unreadable' | 'undecodable' | 'invalid' | 'duplicateKeys' | 'parsed', string>>;
export function validUtf8(bytes: Buffer): string | null;
export function asOneReadingRequest<T>(answer: () => T): T;
export function readFileBytes(path: string): Buffer;
export function readFileText(path: string): string;
export function oncePerRequest<T>(key: string, derive: () => T): T;
export function readFileLimited(path: string, limit: number): { bytes: Buffer } | { missing: true } | { error: { code?: string } };
export function readJsonFile(path: string): { state: string; document?: unknown; detail: string };
export const DECLARED_EXCLUSIONS: Readonly<Record<string, string>>;
export const EXCLUSION_PURPOSES: Readonly<Record<string, readonly string[]>>;
export function declaredExclusionReason(name: string): string | null;
export function exclusionsFor(purpose: string): readonly string[];
export const BRAIN_CHARTER_FILES: readonly string[];

export interface RepositoryContext {
  from: string;
  at: string | null;
  ascended: boolean;
  checked: string[];
  rootName: string;
  repositoryRoot: string | null;
  brainPath: string | null;
  outcome: string;
}

export interface LocatedRefusal {
  reason: BrainRootRefusalOutcome;
  value: string;
  source: string;
  otherBrain?: string;
}

export function installStampPath(repository: string): string;
export function repositoryContext(folder: string, rootName: string): RepositoryContext;
export function findOtherBrain(base: string, searched: string[], exclude: string | null): string | null;
export function relativeDisplayPath(path: string, base: string | null): string;
export function locateBrain(folder: string): LocatedRefusal | null;
export function brainLocation(folder: string): { from: string; at: string | null; ascended: boolean; refusal: LocatedRefusal | null };
export function readStamp(path: string): unknown;
export function jsonFileStateSentence(state: string): string | undefined;
export function weaklyCanonical(path: string): string;
export function brainRootOrigin(folder: string): string;
export function brainRootRefusal(repository: string): { outcome: BrainRootRefusalOutcome; configured: unknown } | null;
export function resolveBrainRoot(repository: string): string;
export interface BrainRootDecision {
  root: string;
  refusal: BrainRootRefusalOutcome | null;
  configured: boolean;
}
export function brainRootFromValue(value: unknown): BrainRootDecision;
export function declaredBrainRoot(repository: string): DeclaredBrainRoot;

export const REPOSITORY_MARKERS: readonly string[];
export const COVERAGE_CLASSES: Readonly<Record<'examined' | 'excluded' | 'elsewhere' | 'lost', string>>;
