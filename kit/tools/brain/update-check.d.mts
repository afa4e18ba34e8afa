// Declarations of update-check.mjs: the kit's identity as files.

export interface KitFileRecord {
  name: string;
  digest: string;
}

export function textDigest(bytes: Uint8Array | string): string;
export function fileTextDigest(path: string): string | null;
export function sortedFolderEntries(folder: string): KitFileRecord[];
export function buildKitManifest(folder: string): Record<string, string>;
export function contentIdentity(records: readonly KitFileRecord[], customerOwned?: readonly string[]): string;
export function installedIdentity(folder: string, customerOwned?: readonly string[]): string;

export const KIT_STAMP_OWNERSHIP: readonly Readonly<{ field: string; owner: string; firstInstall: string; reinit: string; upgrade: string; consent: string; capture: string; label: string }>[];
export function stampRemovalAuthority(path: readonly string[], fields: readonly string[], operation: string): boolean;
export function stampTransaction(): { absent: boolean; result: unknown; report: { populated: string[]; refreshed: string[]; preserved: string[]; removed: string[] }; preconditions: { name: string; held: boolean; detail: string | null }[] };
export function releaseRequestUrls(apiBase: string, slug: string): { latest: string; list: string };
