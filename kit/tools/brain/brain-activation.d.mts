// Declarations of brain-activation.mjs: whether package.json wires each brain command to the files
// it needs, read without running anything.

export type WiringState =
  | 'verified'
  | 'broken-target'
  | 'broken-import'
  | 'degraded'
  | 'outside'
  | 'foreign'
  | 'opaque'
  | 'not-wired'
  | 'absent';

export interface WiringCapability {
  /** The package.json script name. */
  key: string;
  state: WiringState;
  verified: boolean;
  detail: string;
}

export const CAPABILITY_FIELDS: readonly (keyof WiringCapability)[];
export const PROJECTED_CAPABILITY_FIELDS: readonly (keyof WiringCapability)[];

export interface WiringEntry {
  key: string;
  /** The kit file the key is meant to run. */
  probe: string;
  label: string;
  purpose: string;
  tier: string;
  member: 'capability' | 'guard-key';
  flagship: boolean;
}
/** The fifteen keys: ten capabilities, then the five guard keys in the order brain:check runs them. */
export const WIRING_CATALOGUE: readonly WiringEntry[];

export interface WiringRow extends WiringCapability {
  label: string;
  purpose: string;
  tier: string;
  member: string;
  flagship: boolean;
  reach: { declared: number; reached: number; via: 'dispatcher' | 'direct' | 'none'; guards: string[] } | null;
  command: string | null;
  runs: string | null;
}
export function readScriptWiring(repository: string): { capabilities: WiringRow[]; hasPackageJson: boolean; unparseablePackageJson: boolean };

/** An empty list when the repository has no package.json; else one capability per brain key. */
export function packageScriptsWiring(repository: string): WiringCapability[];
