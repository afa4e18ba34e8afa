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

/** Null when the repository has no package.json; else one capability per expected brain command. */
export function packageScriptsWiring(repository: string): WiringCapability[] | null;
