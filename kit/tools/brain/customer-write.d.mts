// Declarations of customer-write.mjs: writing the customer's files by temporary sibling and rename.

export function findDuplicateJsonKeyRows(text: string): { scope: string; key: string }[];
export function findDuplicateJsonKeys(text: string): string[];
export function listWithMore(rows: string[], shown: number): string;

export type MutationKind = 'write' | 'fsync' | 'rename' | 'unlink';

export function setMutationSeam(fn: ((kind: MutationKind) => void) | null): void;
export function mutationPoint(kind: MutationKind): void;
export function sleepMs(ms: number): void;
export function uniqueTempName(): string;
export function systemTempDir(): string;
export function isOwnerAlive(pid: unknown): boolean;
export function readLockRecord(path: string): unknown;
export function lockRecordText(nonce: string): string;
/** A folder the kit's locks and claims are kept in: entered (names bare, the folder fixed by its first entry) or, for a claim, named by its path. */
export class KitFolder {
  constructor(path: string, options?: { root?: string | null; entered?: boolean });
  readonly path: string;
  identity: string | null;
  at(name: string): string;
  run<T>(work: () => T): T;
  create(name: string): number;
  link(from: string, to: string): void;
  rename(from: string, to: string): void;
  remove(name: string): void;
}
/** Takes `name` in `folder` exclusively with `record` written whole before the name stands; throws EEXIST while another holds it. */
export function takeWritten(folder: KitFolder, name: string, record: string): HeldFile;
/** 'written', or 'contended' when the file no longer holds `expected`; throws when it cannot be written. The target's folder is reached from the repository `root` without following a link out. */
export function writeFileGuarded(target: string, content: string | Uint8Array, expected: string | null, root: string): 'written' | 'contended';
/** Reads `relative` of the repository `root` in its folder held (links followed only inside), the file never through a link; throws ELOOP for a folder that leads out. */
export function readFileInRepository(root: string, relative: string):
  | { state: 'read'; bytes: Uint8Array; mode: number; dev: number; ino: number; nlink: number }
  | { state: 'absent' }
  | { state: 'failed'; code: string };
/** Writes `relative` of the repository `root` whole, in its folder held (links followed only inside); 'refused' for a link or a second name at the name. */
export function writeFileInRepository(root: string, relative: string, content: string | Uint8Array): 'written' | 'refused';

export class HeldFile {
  constructor(fd: number, folder: KitFolder, name: string);
  readonly folder: KitFolder;
  readonly name: string;
  readonly path: string;
  stillHeld(): boolean;
  release(): void;
}

export const WRITE_OUTCOMES: readonly string[];
export const WRITE_CONSEQUENCES: readonly string[];
export const WRITE_CLASSES: Readonly<{ sharedCustomerFile: 'shared-customer-file'; governedAuthority: 'whole-file-governed-authority' }>;
export function decodesLosslessly(bytes: Uint8Array): boolean;
export function withoutLeadingBom(text: string): [string, string];
export const WRITE_STATES: ReadonlyMap<string, { state: string; status: string; grade: string; sentence: string; terminal: boolean; mutated: boolean; attempted: boolean }>;
export function statusOf(state: string): string;
export function verdictOfWriteState(state: string): string;
export function writeOutcomeSentence(write: { state: string; target?: string; detail?: string | null } | null, label?: string): string;
/** Runs `work` with the folder `parts` below `root` held as the working folder, entered without following a link; the working folder is given back after. */
export function inRepositoryFolder<T>(root: string, parts: string[], work: () => T, make?: boolean, expected?: string | null):
  { ok: true; value: T; folder: string } | { ok: false; error: Error & { code?: string } };
/** Changes in the working folder held, by bare names. */
export function writeFileHere(name: string, content: string | Uint8Array): 'written';
export function removeFileHere(name: string): void;
export function removeFolderHere(name: string): void;
/** Runs `work` in the subfolder `name` of the working folder, entered without following a link, and comes back by ".." to the folder held (ESTALE when it cannot). */
export function inSubfolder<T>(name: string, work: () => T, make?: boolean): T;
/** true when every step of `parts` below `root` is a folder and no link, else the error met. */
export function repositoryFolderStands(root: string, parts: string[]): true | (Error & { code?: string });
export function writeCustomerFile(root: string, relative: string, decide: unknown, options: unknown): unknown;
export function writeGovernedAuthority(root: string, merge: unknown, removal: unknown, options: unknown): unknown;
