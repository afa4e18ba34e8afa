// Declarations of skills.mjs: a repository's agent skills, their front matter and the consent to
// external skill sources.

export interface FrontmatterReading {
  state: 'absent' | 'present' | 'unterminated' | 'foreign-fence';
  fields: Map<string, string>;
  lists: Map<string, string[]>;
  problems: string[];
}
export function readFrontmatter(text: string): FrontmatterReading;
export function unquoteScalar(text: string): string;
export function listedTriggers(lists: Map<string, string[]>): string[];

export interface ExternalSkillConsent {
  allowed: Array<{ id: string; source: string }>;
  refused: Array<{ id: string; reason: string }>;
  expired: Array<{ id: string; until: string }>;
}
export function externalSkillConsent(repository: string, now: string): ExternalSkillConsent;
export function homeDirectory(): string;
export interface ExternalSkillRoot { id: string; path: string; realPath: string; resolvable: boolean; escapes: boolean }
export function consentedExternalRoots(repository: string, base: string, now: string, home: string): ExternalSkillRoot[];

export interface SkillRecord {
  name: string;
  frontmatterProblems: string[];
  triggers: string[];
  declaredTriggers: string[];
  fire: string | null;
  inject: string | null;
  pointer: string | null;
  frontmatterState: string;
  mojibake: boolean;
}
export function loadSkills(repository: string, base: string, roots: string[] | null, repoOnly: boolean, now: string): { skills: SkillRecord[]; skips: import('./brain-guards.mjs').ScanBoundary[] };
export interface SkillScan {
  errors: Array<{ skill: string; detail: string }>;
  warnings: Array<{ skill: string; detail: string }>;
  boundaries: import('./brain-guards.mjs').ScanBoundary[];
  found: number;
  enrolled: number;
}
export function checkSkillFrontMatter(repository: string, base: string, roots: string[] | null, repoOnly: boolean, now: string): SkillScan;
export function pathExists(path: string): boolean;

export const CONSENT_SCHEMA: readonly string[];
export const FRONTMATTER_CONSTRUCTS: readonly string[];
