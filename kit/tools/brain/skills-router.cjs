// The skills router as a Claude Code hook: it routes the repository's skills by their own front
// matter at no cost on a turn they have nothing to do with. Registered on SessionStart it prints the
// standing lenses (skills marked `fire: always`, at most three, in scan order) with their one-line
// pointers, and the whole body of the one lens marked `inject: full`; registered on
// UserPromptSubmit it prints the pointer of each `fire: match` skill one of whose triggers the
// prompt holds (case-insensitively, as a substring), and nothing at all when none does.
//
// The skills are read by the kit's own reader (tools/brain/skills.mjs of the repository), so the
// router routes exactly the skills the skills-router check judges; a skill the check would refuse
// (no pointer, one spanning lines, an unknown `fire`) is not routed. The file is CommonJS by its
// extension, so the repository's package.json "type" never decides how a copied hook is parsed.
//
//   node tools/brain/skills-router.cjs [SessionStart|UserPromptSubmit] < hook input JSON
//
// A hook never stops a turn: whatever goes wrong, it exits 0, and prints nothing it cannot stand by.

'use strict';

const { existsSync, readFileSync, statSync } = require('node:fs');
const { dirname, isAbsolute, join, relative, resolve, sep } = require('node:path');
const { pathToFileURL } = require('node:url');

const MAX_ALWAYS = 3;
const INPUT_LIMIT = 16 << 20;
const SKILL_FILE_LIMIT = 1 << 20;
const KIT = join('tools', 'brain', 'skills.mjs');

function readInput() {
  try {
    const bytes = readFileSync(0);
    if (bytes.length === 0 || bytes.length > INPUT_LIMIT) return {};
    const value = JSON.parse(bytes.toString('utf8'));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// The folder that holds the kit: the project folder the hook was given, or the nearest folder
// above it holding tools/brain/skills.mjs.
function repositoryOf(input) {
  const given = [process.env.CLAUDE_PROJECT_DIR, input.cwd, process.cwd()].find((p) => typeof p === 'string' && isAbsolute(p));
  for (let at = resolve(given); ; at = dirname(at)) {
    if (existsSync(join(at, KIT))) return at;
    if (dirname(at) === at) return null;
  }
}

// A pointer the router may inject: one line, not empty.
const routable = (pointer) => typeof pointer === 'string' && pointer.trim() !== '' && !/[\r\n\u2028\u2029]/.test(pointer);

// The body of a SKILL.md after its front matter.
function skillBody(file) {
  try {
    if (statSync(file).size > SKILL_FILE_LIMIT) return '';
    const text = readFileSync(file, 'utf8').replace(/^\ufeff+/, '');
    const lines = text.split('\n');
    if (lines[0].replace(/\r$/, '') !== '---') return text;
    const close = lines.findIndex((line, i) => i > 0 && line.replace(/\r$/, '') === '---');
    return close < 0 ? '' : lines.slice(close + 1).join('\n');
  } catch {
    return '';
  }
}

/**
 * What the router prints for `event` ("SessionStart" or "UserPromptSubmit") with the hook's input
 * in `repository` at `now`: the lines, or [] when nothing is relevant.
 */
async function route(event, input, repository, now) {
  const kit = (name) => import(pathToFileURL(join(repository, 'tools', 'brain', name)).href);
  const { loadSkills, consentedExternalRoots, homeDirectory } = await kit('skills.mjs');
  const { escapeHumanText } = await kit('output-authority.mjs');
  const shown = (text) => escapeHumanText(text, 'label', 1000);
  const load = loadSkills(repository, repository, null, false, now);
  const roots = [join(repository, '.agents', 'skills'), join(repository, '.claude', 'skills')];
  for (const r of consentedExternalRoots(repository, repository, now, homeDirectory())) if (r.resolvable) roots.push(r.realPath);
  const fileOf = (name) => roots.map((root) => join(root, name, 'SKILL.md')).find((file) => existsSync(file)) ?? null;
  const place = (file) => {
    const rel = relative(repository, file);
    return rel.startsWith('..') || isAbsolute(rel) ? file : rel.split(sep).join('/');
  };
  const skills = load.skills.filter((s) => s.frontmatterState !== 'unterminated' && s.frontmatterState !== 'foreign-fence' && routable(s.pointer));

  if (event === 'SessionStart') {
    const lenses = skills.filter((s) => s.fire === 'always').slice(0, MAX_ALWAYS);
    if (!lenses.length) return [];
    const lines = ['Standing skill lenses of this repository (fire: always) \u2014 keep each in mind every turn:'];
    let resident = null;
    for (const s of lenses) {
      const file = fileOf(s.name);
      lines.push(`- ${shown(s.name)}${file ? ` (${shown(place(file))})` : ''}: ${shown(s.pointer)}`);
      if (resident === null && s.inject === 'full' && file) resident = { s, file };
    }
    if (resident) {
      const body = skillBody(resident.file).trim();
      if (body !== '') lines.push('', `The whole of ${shown(resident.s.name)}, resident on every turn:`, '', body);
    }
    return lines;
  }

  if (event === 'UserPromptSubmit') {
    const prompt = typeof input.prompt === 'string' ? input.prompt.toLowerCase() : '';
    if (prompt === '') return [];
    const fired = [];
    for (const s of skills) {
      if (s.fire !== 'match') continue;
      const trigger = s.triggers.find((t) => typeof t === 'string' && t !== '' && prompt.includes(t.toLowerCase()));
      if (trigger !== undefined) fired.push({ s, trigger });
    }
    if (!fired.length) return [];
    const lines = ['Skills whose triggers this prompt matches \u2014 open the one that fits and follow it:'];
    for (const { s, trigger } of fired) {
      const file = fileOf(s.name);
      lines.push(`- ${shown(s.name)}${file ? ` (${shown(place(file))})` : ''}: ${shown(s.pointer)} [matched "${shown(trigger)}"]`);
    }
    return lines;
  }
  return [];
}

async function main() {
  const input = readInput();
  const event = typeof input.hook_event_name === 'string' ? input.hook_event_name : process.argv[2] ?? '';
  const repository = repositoryOf(input);
  if (repository === null) return;
  const lines = await route(event, input, repository, new Date().toISOString());
  if (lines.length) process.stdout.write(lines.join('\n') + '\n');
}

module.exports = { route };

if (require.main === module) {
  main().then(
    () => {
      process.exitCode = 0;
    },
    () => {
      process.exitCode = 0;
    },
  );
}
