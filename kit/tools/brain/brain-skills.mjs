// brain:skills — the repository's agent skills as the skills router reads them: each skill folder
// under .agents/skills and .claude/skills (or the named --roots), then the external sources the
// install stamp consents to, with how it fires, its triggers, its pointer and what of its front
// matter could not be read; and every root or SKILL.md that could not be read at all. It judges
// nothing: the firing contract is brain:check:skills-router's.
//
//   node tools/brain/brain-skills.mjs [--json] [--roots a,b] [--repo-only]
//
// Exit codes: 0 listed, 1 refused arguments.

import { resolve } from 'node:path';
import { brainRootOrigin } from './filesystem-authority.mjs';
import { escapeHumanText, parseCommandArgs } from './output-authority.mjs';
import { loadSkills } from './skills.mjs';
import { splitRoots } from './check-skills-router.mjs';
import { isMainModule } from './brain-guards.mjs';

const COMMAND = 'brain:skills';
const shown = (text) => escapeHumanText(String(text), 'label', 200);

function usage() {
  return [
    'brain:skills \u2014 the agent skills this repository routes, as the skills router reads them',
    '',
    '  node tools/brain/brain-skills.mjs                 every skill, how it fires and its pointer',
    '  --roots <a,b>                                     read these skill roots instead of .agents/skills, .claude/skills',
    '  --repo-only                                       leave out the external skill sources brain-kit.json consents to',
    '  --json                                            {"skills": [...], "skips": [...]}, nothing else',
    '',
    '  It judges nothing; node tools/brain/check-skills-router.mjs checks the firing contract.',
  ].join('\n');
}

/** The skill load for the repository `folder` under the words: `{ load }`, or `{ problems }`. */
export function listSkills(folder, words, now) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { help: true };
  if (parsed.refused) return { problems: parsed.issues.map((issue) => issue.message) };
  const value = parsed.value('--roots');
  const pieces = value === null ? [] : splitRoots(value);
  const roots = pieces.length > 0 ? pieces : null;
  const base = roots ? resolve(folder) : brainRootOrigin(folder);
  return { json: parsed.boolean('--json'), load: loadSkills(base, folder, roots, parsed.boolean('--repo-only'), now) };
}

function skillLines(skill) {
  const lines = [];
  const fire = skill.fire === null ? 'not enrolled (no fire)' : `fire: ${shown(skill.fire)}`;
  lines.push(`  ${shown(skill.name)} \u2014 ${fire}${skill.inject === null ? '' : `, inject: ${shown(skill.inject)}`}`);
  if (skill.triggers.length > 0) lines.push(`      triggers: ${skill.triggers.map(shown).join(', ')}`);
  else if (skill.declaredTriggers.length > 0) lines.push(`      triggers written but not used (fire is not match): ${skill.declaredTriggers.map(shown).join(', ')}`);
  if (skill.pointer !== null) lines.push(`      pointer: ${shown(skill.pointer)}`);
  if (skill.frontmatterState !== 'present') lines.push(`      front matter: ${skill.frontmatterState}`);
  if (skill.mojibake) lines.push('      ! its SKILL.md is not clean UTF-8');
  for (const problem of skill.frontmatterProblems) lines.push(`      ! ${problem}`);
  return lines;
}

/** What the command prints for the words: `{ out, err, exit }`. */
export function runSkills(folder, words, now) {
  const listing = listSkills(folder, words, now);
  if (listing.help) return { out: usage() + '\n', err: '', exit: 0 };
  if (listing.problems) {
    const lines = ['brain:skills \u2014 REFUSED. Nothing was read.', '', ...listing.problems.map((p) => `  ${p}`), '', 'Run with --help to see every option.'];
    return { out: '', err: lines.join('\n') + '\n', exit: 1 };
  }
  const { skills, skips } = listing.load;
  if (listing.json) return { out: JSON.stringify({ skills, skips }, null, 2) + '\n', err: '', exit: 0 };
  const lines = [`brain:skills \u2014 ${skills.length} skill(s)${skips.length > 0 ? `, ${skips.length} place(s) NOT read` : ''}`, ''];
  if (skills.length === 0) lines.push('  No skills found under the skill roots.');
  for (const skill of skills) lines.push(...skillLines(skill));
  for (const skip of skips) lines.push(`  x ${shown(skip.path)} could not be read (${shown(skip.evidence.code)}), so what it holds is not listed.`);
  return { out: lines.join('\n') + '\n', err: '', exit: 0 };
}

if (isMainModule(import.meta.url)) {
  const { out, err, exit } = runSkills(process.cwd(), process.argv.slice(2), new Date().toISOString());
  process.stdout.write(out);
  process.stderr.write(err);
  process.exitCode = exit;
}
