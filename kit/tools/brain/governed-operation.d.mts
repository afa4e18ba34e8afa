// Declarations of governed-operation.mjs: the brain lock every governed write runs under.

import type { HeldFile, KitFolder } from './customer-write.mjs';

export interface LockTiming {
  waitMs: number;
  pollMs: number;
  staleMs: number;
}

export const LOCK_TIMING: Readonly<LockTiming>;

export class LockRefusal extends Error {
  constructor(kind: 'busy' | 'unavailable', sentence: string);
  readonly kind: 'busy' | 'unavailable';
  readonly sentence: string;
}

export interface RecordLocks {
  temp: HeldFile;
  repository: HeldFile;
  stillHeld(): boolean;
  release(): void;
}

export function findGitCommonDir(start: string): string | null;
export function tempLockPath(repository: string): string;
export function repositoryLockPath(repository: string): string;
export function lockIsStale(path: string, first: unknown, timing?: LockTiming): boolean;
export function acquireLockFile(path: string, place: 'temp-folder' | 'repository', timing?: LockTiming, folder?: KitFolder): HeldFile;
export function sweepLockLeftovers(locks: { temp: HeldFile; repository: HeldFile }): void;
export function acquireRecordLocks(repository: string, timing?: LockTiming): RecordLocks;
export function governedOperation<T>(repository: string, operation: (locks: RecordLocks) => T, timing?: LockTiming): T;

export const TARGET_VERDICTS: ReadonlyMap<string, { word: string; severity: string; sentence: string; mutated: boolean; attempted: boolean; complete: boolean }>;
export const OPERATION_OUTCOMES: ReadonlyMap<string, { complete: boolean; mutated: boolean; reason: string }>;
export const SET_NAMES: readonly string[];
export const IDENTIFIER_STATES: Readonly<{ known: 'known'; unknown: 'unknown'; malformed: 'malformed' }>;
export function readIdentifierList<R extends { state: string }>(values: readonly string[], read: (value: string) => R): { readings: R[]; unique: string[]; duplicates: string[] };
export function planTarget(ledger: unknown, plan: unknown): unknown;
export function recordAttempt(ledger: unknown, target: string, write: unknown, postcondition?: unknown, changes?: unknown): void;
export function checkVerdicts(ledger: unknown): void;
export function reduceOperation(ledger: unknown): unknown;
export function machineProjection(ledger: unknown, outcome: unknown): Record<string, unknown>;
