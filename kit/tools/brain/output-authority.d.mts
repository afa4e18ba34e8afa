// Declarations of output-authority.mjs: making text safe for where it is printed, and reading the
// command lines of the kit's commands.

export type ProfileName = 'label' | 'surface' | 'capture' | 'prose' | 'machine';
export interface OutputProfile {
  readonly name: ProfileName;
  readonly zwj: 'drop' | 'contextual';
  readonly apparatus: 'none' | 'fullwidth' | 'escape';
  readonly collapse: boolean;
  readonly quotes: boolean;
  readonly bound: number | null;
}
export const PROFILES: Readonly<Record<ProfileName, OutputProfile>>;
/** The full-width twin of each structure character a profile folds. */
export const FOLDED_APPARATUS: Readonly<Record<string, string>>;
export function escapeHumanText(text: string, profile?: ProfileName | OutputProfile, bound?: number | null): string;
export function labelText(text: string, bound?: number): string;
export function cutToBound(text: string, bound: number): string;

export interface CommandFlagRows {
  flags: Array<[flag: string, value: string | null]>;
  positionals: number | null;
  positionalName: string | null;
  refusalExit: number;
}
export const COMMAND_FLAGS: Readonly<Record<string, CommandFlagRows>>;
export function commandFlagRows(command: string): CommandFlagRows | null;
export function nearestFrom(typed: string, candidates: string[]): string;

export type ArgIssueKind = 'unknown-flag' | 'stray-positional' | 'missing-value' | 'empty-value' | 'repeated-flag' | 'bad-boolean';
export interface ParsedFlags {
  help: boolean;
  refused: boolean;
  positionals: string[];
  booleans: Map<string, boolean>;
  values: Map<string, string>;
  lists: Map<string, string[]>;
  issues: Array<{ kind: ArgIssueKind; token: string; message: string }>;
  refusalExit: number;
  boolean(flag: string): boolean;
  value(flag: string): string | null;
}
export function parseCommandArgs(command: string, args: string[]): ParsedFlags;

export const APPARATUS_FORMS: readonly string[];
export const APPARATUS_PROBES: readonly (readonly [string, readonly string[]])[];
export function apparatusStages(): { ch: string; display: string; stored: string; shown: string; agree: boolean }[];
export const RELEASE_RESOURCE: Readonly<{ releases: string; latest: string; firstPage: string }>;
export const NETWORK_SURFACES: readonly string[];
export function releaseResourceUrl(apiBase: string, slug: string, part?: 'latest' | 'firstPage' | null): string;
export const CAPTURE_FORBIDDEN: readonly string[];
export const CAPTURE_DISCLOSURE: Readonly<{ opening: readonly string[]; closing: readonly string[] }>;
export const CERTIFICATION_CLASSES: readonly string[];
export const BLOCKING_CERTIFICATION_CLASSES: readonly string[];
