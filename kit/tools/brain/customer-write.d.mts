// Declarations of customer-write.mjs: writing the customer's files by temporary sibling and rename.

export type MutationKind = 'write' | 'fsync' | 'rename' | 'unlink';

export function setMutationSeam(fn: ((kind: MutationKind) => void) | null): void;
export function mutationPoint(kind: MutationKind): void;
export function sleepMs(ms: number): void;
export function uniqueTempName(): string;
export function systemTempDir(): string;
export function isOwnerAlive(pid: unknown): boolean;
export function readLockRecord(path: string): unknown;
export function lockRecordText(nonce: string): string;
export function createExclusive(path: string): number;
export function renameWithRetry(from: string, to: string): void;
export function sweepAbandonedFiles(folder: string, prefix: string): void;
/** 'written', or 'contended' when the file no longer holds `expected`; throws when it cannot be written. */
export function writeFileGuarded(target: string, content: string | Uint8Array, expected?: string | null): 'written' | 'contended';
export function writeFileAtomic(target: string, content: string | Uint8Array): 'written';

export class HeldFile {
  constructor(fd: number, path: string);
  readonly path: string;
  stillHeld(): boolean;
  release(): void;
}
