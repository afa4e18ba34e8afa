// Declarations of installed-manifest.mjs: who owns each file name under tools/brain/.

export type KitFileKind =
  | 'command'
  | 'engine'
  | 'type-declaration'
  | 'stage'
  | 'data'
  | 'metadata'
  | 'runtime-state'
  | 'retired';

export type KitFileOwner =
  | 'customer-file'
  | 'retired'
  | 'runtime-state'
  | 'install-record'
  | 'customer-data'
  | 'customer-data-declared'
  | 'customer-declared'
  | 'product';

export interface FileCustody {
  name: string;
  kind: KitFileKind | null;
  owner: KitFileOwner;
  rule: { releaseClaim: boolean };
}

export function kitFileKind(name: string): KitFileKind | null;
export function classifyKitFile(name: string, customerOwned?: readonly string[]): KitFileOwner;
export function fileCustody(name: string, options?: { customerOwned?: readonly string[] }): FileCustody;

export const SHIPPED_COMMANDS: readonly string[];
export const SHIPPED_STAGES: readonly string[];
export const DIGEST_NORMALISATIONS: Readonly<{ leadingMark: readonly number[]; lineEnd: string }>;
export const FILE_CUSTODY_FIELDS: readonly string[];
export const FILE_CUSTODY: Readonly<Record<string, Readonly<{ gate: string; means: string; remedy: string | null }>>>;
export const SHIPPED_DATA: readonly string[];
export const SHIPPED_TYPES: readonly string[];
export function declaredFiles(): string[];

export function filesOfKind(kind: string): readonly string[];
export const ENTRY_POINT_MODULE_KINDS: readonly string[];
export const RETIRED_ENTRY_POINTS: readonly string[];
