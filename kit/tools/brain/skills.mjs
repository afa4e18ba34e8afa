// A repository's agent skills and their firing contract. A skill is a folder directly under a skill
// root that holds a SKILL.md, whose front matter ("---" lines around `key: value` lines, in a
// declared subset of YAML) says how the skills router fires it. Every root or file that could not
// be read is a scan boundary, so an unread skill is never mistaken for an absent one. Nothing here
// writes.
//
// A skill source outside the repository is read only where the install stamp consents to it under
// `externalSkills`; every entry that cannot be honoured is refused with the reason, never ignored.

import { readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { join, normalize, relative, resolve } from 'node:path';
import { byteOrder, newScanBoundary } from './brain-guards.mjs';
import { JSON_READ_STATES, readFileLimited, readJsonFile, validUtf8 } from './filesystem-authority.mjs';
import { escapeHumanText } from './output-authority.mjs';
import { utf16Prefix } from './ledger-grammar.mjs';

const MAX_ALWAYS = 3;
const MAX_POINTER_BYTES = 280;
const SKILL_FILE_LIMIT = 1 << 20;
/** What a skill's front matter may be made of: the constructs its reader reads, as its problems name them. */
export const FRONTMATTER_CONSTRUCTS = Object.freeze([
  'a `---` fence on the first line (an encoding marker before it is ignored), closed by a `---` line',
  '`key: value` on one line',
  '`key: "value"` or `key: \'value\'`, opened and closed on the same line',
  '`key: [a, b, c]` on one line',
  '`key:` followed by indented `- item` lines',
  'a `#` comment line, and a blank line',
]);
const SUPPORTED = FRONTMATTER_CONSTRUCTS.join('; ');

const escaped = (text) => escapeHumanText(text, 'label', 1000);
const trim = (text) => text.trim();
const trimStart = (text) => text.trimStart();
const holdsLineTerminator = (s) => /[\r\n\u2028\u2029]/.test(s);
const startsWithSpace = (line) => line !== '' && trimStart(line).length !== line.length;

function errorCodeWord(error) {
  return error && (error.code === 'EACCES' || error.code === 'EPERM') ? 'EPERM' : 'unknown';
}

function relativeSlashed(base, path) {
  const rel = relative(base, path);
  return (rel === '' ? '.' : rel).split('\\').join('/');
}

function dropBoms(text) {
  let s = text;
  while (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
  return s;
}

function isDirectory(path) {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
}

function exists(path) {
  try {
    statSync(path);
    return true;
  } catch {
    return false;
  }
}

/** A scalar with its quotes taken off and its escapes read. */
export function unquoteScalar(text) {
  let s = trim(text);
  const doubleQuoted = s.length >= 2 && s[0] === '"' && s[s.length - 1] === '"';
  const singleQuoted = s.length >= 2 && s[0] === "'" && s[s.length - 1] === "'";
  if (doubleQuoted || singleQuoted) s = s.slice(1, -1);
  if (doubleQuoted) s = s.split('\\n').join('\n').split('\\t').join('\t');
  return s.split('\\"').join('"').split('\\\\').join('\\');
}

function lower(text) {
  return /^[\x00-\x7f]*$/.test(text) ? text.replace(/[A-Z]/g, (c) => c.toLowerCase()) : text.toLowerCase();
}

/** The `triggers` list lower-cased, empty entries dropped. */
export function listedTriggers(lists) {
  if (!lists.has('triggers')) return [];
  return lists.get('triggers').map(lower).filter((t) => t !== '');
}

// The key of a `key: value` line and the text after its colon, or null.
function keyLine(line) {
  if (line === '' || !/[A-Za-z_]/.test(line[0])) return null;
  let k = 1;
  while (k < line.length && /[A-Za-z0-9_-]/.test(line[k])) ++k;
  if (k >= line.length || line[k] !== ':') return null;
  const value = line.slice(k + 1);
  if (holdsLineTerminator(value)) return null;
  return [line.slice(0, k), value];
}

// An item line of a block sequence: white space, "-", optional white space, the item.
function itemLine(line) {
  if (!startsWithSpace(line)) return null;
  let rest = trimStart(line);
  if (!rest.startsWith('-')) return null;
  rest = rest.slice(1);
  if (holdsLineTerminator(rest)) return null;
  return trim(rest);
}

/** The front matter of a skill file: its state, its fields, its lists and what could not be read. */
export function readFrontmatter(input) {
  const text = dropBoms(input);
  const lf = text.indexOf('\n');
  let first = lf < 0 ? text : text.slice(0, lf);
  if (first.endsWith('\r')) first = first.slice(0, -1);
  first = trim(first);
  const r = { state: 'absent', fields: new Map(), lists: new Map(), problems: [] };
  if (first !== '---') {
    const foreign = first === '+++' || first === '- - -' || (first.length >= 4 && /^-+$/.test(first)) || (first.length >= 3 && /^=+$/.test(first));
    r.state = foreign ? 'foreign-fence' : 'absent';
    return r;
  }
  const lines = text.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
  let close = 1;
  while (close < lines.length && trim(lines[close]) !== '---') ++close;
  if (close === lines.length) {
    r.state = 'unterminated';
    return r;
  }
  r.state = 'present';
  for (let i = 1; i < close; ) {
    const line = lines[i];
    if (trim(line) === '' || trimStart(line).startsWith('#')) {
      ++i;
      continue;
    }
    const key = keyLine(line);
    if (!key) {
      r.problems.push(`line ${i} of the frontmatter is not \`key: value\`, a \`- item\` under a key, a comment, or blank: ${escaped(utf16Prefix(trim(line), 60))}`);
      ++i;
      continue;
    }
    const [name, value] = key;
    const rest = trim(value);
    ++i;
    const block = (rest.startsWith('|') || rest.startsWith('>')) && /^[+\-0-9]*$/.test(rest.slice(1));
    if (rest !== '' && block) {
      const entries = [];
      while (i < close) {
        if (trim(lines[i]) === '') entries.push('');
        else if (startsWithSpace(lines[i])) entries.push(trimStart(lines[i]));
        else break;
        ++i;
      }
      r.fields.set(name, entries.join(rest[0] === '>' ? ' ' : '\n'));
      r.problems.push(`\`${escaped(name)}\` is written as a block scalar (\`${escaped(rest)}\`), which spans lines. Every field this product reads is a single line; put the value on the \`${escaped(name)}:\` line itself.`);
    } else if (rest === '') {
      const items = [];
      while (i < close) {
        const item = itemLine(lines[i]);
        if (item === null) break;
        items.push(item);
        ++i;
      }
      if (items.length === 0) r.fields.set(name, '');
      else r.lists.set(name, items.map(unquoteScalar).filter((u) => u !== ''));
    } else if (rest.startsWith('[')) {
      if (!rest.endsWith(']')) {
        r.problems.push(`\`${escaped(name)}\` opens a \`[\` list that does not close on the same line. A list is written on one line, or as indented \`- item\` lines under the key.`);
        continue;
      }
      r.lists.set(name, rest.slice(1, -1).split(',').map(unquoteScalar).filter((u) => u !== ''));
    } else if ((rest.startsWith('"') && (rest.length < 2 || !rest.endsWith('"'))) || (rest.startsWith("'") && (rest.length < 2 || !rest.endsWith("'")))) {
      r.problems.push(`\`${escaped(name)}\` opens a quoted value whose closing quote is not on the same line.`);
    } else {
      r.fields.set(name, unquoteScalar(rest));
    }
  }
  return r;
}

const STAMP = 'tools/brain/brain-kit.json';
/** The fields a consent entry may carry, in the order they are read; the first six are required. */
export const CONSENT_SCHEMA = Object.freeze(['id', 'source', 'purpose', 'by', 'standing', 'trust', 'metadataOnly', 'loadContent', 'until']);
const CONSENT_TYPES = ['string', 'string', 'string', 'string', 'string', 'string', 'boolean', 'boolean', 'string'];
const CONSENT_MEANINGS = [
  'the name this grant is recorded under; it must be unique',
  'where the skills come from \u2014 a path this repository can resolve',
  "what the grant is for, in the operator's own words",
  'who allowed it',
  'the standing they asserted in allowing it',
  'the trust class, one of the declared list',
  "true (the default) to read only the skill's metadata; false to allow its body",
  "true to copy the skill's body into model context; false (the default) not to",
  'the date the grant ends, as YYYY-MM-DD; absent means it does not end',
];

function kindName(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'list';
  return typeof v === 'object' ? 'object' : typeof v;
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const trimmedString = (o, k) => (has(o, k) && typeof o[k] === 'string' ? trim(o[k]) : '');

function isDateForm(s) {
  if (!/^[0-9]{4}-[0-9]{2}-[0-9]{2}/.test(s)) return false;
  if (s.length === 10) return true;
  return (s[10] === 'T' || s[10] === ' ') && !holdsLineTerminator(s.slice(11));
}

/**
 * The consent entries of the stamp under `repository`, each honoured, refused or ended at `now`
 * (ISO-8601 UTC with milliseconds). An absent stamp consents to nothing.
 */
export function externalSkillConsent(repository, now) {
  const out = { allowed: [], refused: [], expired: [] };
  const read = readJsonFile(join(repository, STAMP));
  if (read.state === JSON_READ_STATES.absent) return out;
  if (read.state !== JSON_READ_STATES.parsed) {
    const detail = read.detail.replace(/\.+$/, '');
    out.refused.push({ id: '(the consent record itself)', reason: `${STAMP} is present and could not be read as consent (${detail}), so NO external source is consented and nothing is loaded from one. This is not the same as having granted nothing \u2014 it is a grant this product could not read.` });
    return out;
  }
  const root = read.document;
  if (!isObject(root) || !has(root, 'externalSkills') || root.externalSkills === null) return out;
  const list = root.externalSkills;
  if (!Array.isArray(list)) {
    out.refused.push({ id: '(whole list)', reason: `"externalSkills" in ${STAMP} is not a list, so no external source is consented.` });
    return out;
  }
  const counts = new Map();
  for (const e of list) {
    if (!isObject(e)) continue;
    const id = trimmedString(e, 'id');
    if (id !== '') counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  const duplicateReported = new Set();
  let n = 0;
  for (const e of list) {
    const number = `entry ${++n}`;
    if (!isObject(e)) {
      out.refused.push({ id: number, reason: 'not an object, so it grants nothing.' });
      continue;
    }
    const id = trimmedString(e, 'id');
    const label = id === '' ? number : id;
    const undeclared = Object.keys(e).filter((k) => !CONSENT_SCHEMA.includes(k)).sort(byteOrder);
    if (undeclared.length > 0) {
      const keys = undeclared.map((k) => `"${utf16Prefix(k, 40)}"`).join(', ');
      out.refused.push({ id: label, reason: `it declares ${keys}, which this product does not read. A consent entry carries only: ${CONSENT_SCHEMA.join(', ')}. A field nothing reads is a decision that silently does nothing, so the entry is not honoured until it is removed or corrected.` });
      continue;
    }
    const mistyped = [];
    CONSENT_SCHEMA.forEach((f, k) => {
      if (!has(e, f) || kindName(e[f]) === CONSENT_TYPES[k]) return;
      mistyped.push(`"${f}" is a ${kindName(e[f])} where this product reads a ${CONSENT_TYPES[k]} (${CONSENT_MEANINGS[k]})`);
    });
    if (mistyped.length > 0) {
      out.refused.push({ id: label, reason: `${mistyped.join('; ')}. A value of the wrong type is refused rather than guessed at: guessing is how a grant is honoured as its opposite.` });
      continue;
    }
    const missing = CONSENT_SCHEMA.slice(0, 6).filter((f) => trimmedString(e, f) === '');
    if (missing.length > 0) {
      out.refused.push({ id: label, reason: `missing ${missing.join(', ')}. A consent nobody can attribute is not consent: every entry must name what is allowed, where it comes from, why, who allowed it, the standing they asserted, and its trust class.` });
      continue;
    }
    if (counts.get(id) > 1) {
      if (!duplicateReported.has(id)) {
        duplicateReported.add(id);
        out.refused.push({ id, reason: `consented ${counts.get(id)} times; an ambiguous grant is not honoured for any of them, not even the first. Remove the duplicates and keep exactly one entry for "${id}".` });
      }
      continue;
    }
    const trust = e.trust;
    if (trust !== 'external-reviewed' && trust !== 'external-unreviewed') {
      out.refused.push({ id, reason: `trust "${utf16Prefix(trust, 40)}" is not one of: external-reviewed, external-unreviewed.` });
      continue;
    }
    const until = trimmedString(e, 'until');
    if (until !== '') {
      if (!isDateForm(until)) {
        out.refused.push({ id, reason: `until "${utf16Prefix(until, 40)}" is not a date anyone can read, so the grant cannot be relied on.` });
        continue;
      }
      const end = until.length === 10 ? `${until}T23:59:59.999Z` : until;
      if (now > end) {
        out.expired.push({ id, until });
        continue;
      }
    }
    if (e.loadContent === true && !(has(e, 'metadataOnly') && e.metadataOnly === false)) {
      out.refused.push({ id, reason: "it asks for the skill's CONTENT to be copied into model context (`loadContent: true`) while also saying only its metadata may be read (`metadataOnly` is true, by default or in as many words). Those are opposite grants and neither is assumed. Set `metadataOnly: false` if you meant to allow the body, or `loadContent: false` if you did not." });
      continue;
    }
    out.allowed.push({ id, source: e.source });
  }
  return out;
}

/** The person's home folder, for "~" in a consented source; '' when it cannot be told. */
export function homeDirectory() {
  for (const name of ['USERPROFILE', 'HOME']) {
    const value = process.env[name];
    if (value) return value;
  }
  return '';
}

/** The folders of the honoured grants, `home` standing for "~" when it is not empty. */
export function consentedExternalRoots(repository, base, now, home) {
  const roots = [];
  for (const grant of externalSkillConsent(repository, now).allowed) {
    let source = grant.source;
    if (home !== '') {
      if (source === '~') source = home;
      else if (source.startsWith('~/') || source.startsWith('~\\')) source = normalize(join(home, source.slice(2)));
    }
    const path = resolve(base, source);
    let real = null;
    try {
      real = realpathSync(path);
    } catch {
      real = null;
    }
    roots.push({ id: grant.id, path, realPath: real ?? path, resolvable: real !== null, escapes: real !== null && real !== path });
  }
  return roots;
}

/**
 * The skills under the skill roots: the named ones (joined to `repository`) or .agents/skills then
 * .claude/skills, then the consented external ones. A root that does not exist is no loss; the
 * first root holding a name wins.
 */
export function loadSkills(repository, base, roots, repoOnly, now) {
  const folders = roots ? roots.map((root) => resolve(repository, root)) : [join(repository, '.agents', 'skills'), join(repository, '.claude', 'skills')];
  if (!repoOnly) for (const r of consentedExternalRoots(repository, base, now, homeDirectory())) if (r.resolvable) folders.push(r.realPath);
  const load = { skills: [], skips: [] };
  const seen = new Set();
  for (const root of folders) {
    let entries;
    try {
      entries = readdirSync(root);
    } catch (error) {
      if (error.code !== 'ENOENT' && error.code !== 'ENOTDIR') load.skips.push(newScanBoundary('unreadable', relativeSlashed(repository, root), { code: errorCodeWord(error) }));
      continue;
    }
    const names = entries.filter((name) => isDirectory(join(root, name))).sort(byteOrder);
    for (const name of names) {
      if (seen.has(name)) continue;
      const file = join(root, name, 'SKILL.md');
      if (isDirectory(file)) {
        load.skips.push(newScanBoundary('unreadable-file', relativeSlashed(repository, file), { code: 'EISDIR', skill: name }));
        continue;
      }
      const read = readFileLimited(file, SKILL_FILE_LIMIT);
      if (read.missing) continue;
      if (read.error) {
        load.skips.push(newScanBoundary('unreadable-file', relativeSlashed(repository, file), { code: errorCodeWord(read.error), skill: name }));
        continue;
      }
      const decoded = validUtf8(read.bytes);
      const text = decoded === null ? '' : dropBoms(decoded);
      seen.add(name);
      const reading = readFrontmatter(text);
      const field = (key) => (reading.fields.has(key) ? reading.fields.get(key) : null);
      const record = {
        name,
        frontmatterProblems: reading.problems,
        triggers: [],
        declaredTriggers: listedTriggers(reading.lists),
        fire: field('fire'),
        inject: field('inject'),
        pointer: field('pointer'),
        frontmatterState: reading.state,
        mojibake: decoded === null || text.includes('\ufffd'),
      };
      if (record.fire === 'match') record.triggers = record.declaredTriggers;
      load.skills.push(record);
    }
  }
  return load;
}

/** The firing contract applied to every skill `loadSkills` reads and to the set of always-lenses. */
export function checkSkillFrontMatter(repository, base, roots, repoOnly, now) {
  const load = loadSkills(repository, base, roots, repoOnly, now);
  const scan = { errors: [], warnings: [], boundaries: load.skips, found: load.skills.length, enrolled: 0 };
  const always = [];
  let injectFull = 0;
  for (const s of load.skills) {
    const error = (detail) => scan.errors.push({ skill: s.name, detail });
    if (s.mojibake) error('file contains replacement characters (not valid UTF-8) \u2014 pointer glyphs will corrupt');
    if (s.frontmatterState === 'unterminated') {
      error('the frontmatter opens with `---` and is never closed, so none of it is read and the skill is not enrolled. Close it with a `---` line.');
      continue;
    }
    if (s.frontmatterState === 'foreign-fence') {
      error('the file opens with a fence this product does not read, so its frontmatter is not read and the skill is not enrolled. Frontmatter is delimited by `---` lines.');
      continue;
    }
    for (const problem of s.frontmatterProblems) error(`${problem} What this product reads: ${SUPPORTED}.`);
    if (s.fire === null || s.fire === '') continue;
    ++scan.enrolled;
    if (s.fire !== 'always' && s.fire !== 'match') {
      error(`fire: "${escaped(s.fire)}" is invalid (use always | match)`);
      continue;
    }
    if (s.pointer === null || s.pointer === '') error('enrolled skill has no `pointer` (the one line injected when relevant)');
    else if (s.pointer.includes('\n')) error('pointer spans multiple lines \u2014 it must be a single line');
    else if (Buffer.byteLength(s.pointer, 'utf8') > MAX_POINTER_BYTES) {
      scan.warnings.push({ skill: s.name, detail: `pointer is ${escaped(String(Buffer.byteLength(s.pointer, 'utf8')))} bytes \u2014 keep it one line/routing-signal, not a body summary` });
    }
    if (s.fire === 'match') {
      if (s.triggers.length === 0) error('fire: match but no `triggers` \u2014 it can never fire');
      continue;
    }
    always.push(s);
    if (s.declaredTriggers.length > 0) scan.warnings.push({ skill: s.name, detail: 'fire: always with `triggers` \u2014 triggers are ignored for always-lenses (did you mean fire: match?)' });
    if (s.inject === 'full') ++injectFull;
  }
  if (always.length > MAX_ALWAYS) {
    scan.errors.push({ skill: '(router)', detail: `${escaped(String(always.length))} skills are fire: always (max ${escaped(String(MAX_ALWAYS))}). Always-lenses are a per-turn tax on every message \u2014 only true thinking lenses qualify; everything domain/feature-specific must be fire: match: ${escaped(always.map((s) => s.name).join(', '))}` });
  }
  if (injectFull > 1) scan.errors.push({ skill: '(router)', detail: `${escaped(String(injectFull))} skills use inject: full (max 1 "spine" skill may be resident in full)` });
  if (repoOnly) return scan;
  const consent = externalSkillConsent(repository, now);
  for (const r of consent.refused) scan.errors.push({ skill: '(consent)', detail: `the external-skill consent entry "${escaped(r.id)}" was NOT honoured: ${escaped(r.reason)} Nothing from it is loaded.` });
  for (const e of consent.expired) scan.warnings.push({ skill: '(consent)', detail: `the external-skill consent entry "${escaped(e.id)}" ended on ${escaped(e.until)}, so it no longer grants anything. Renew it or delete it.` });
  for (const r of consentedExternalRoots(repository, base, now, homeDirectory())) {
    const shown = escaped(r.path);
    if (!r.resolvable) scan.errors.push({ skill: '(consent)', detail: `the consent entry "${escaped(r.id)}" names ${shown}, which does not resolve \u2014 so it grants access to nothing, and no skill is loaded from it.` });
    else if (r.escapes) scan.warnings.push({ skill: '(consent)', detail: `the consent entry "${escaped(r.id)}" names ${shown}, which actually resolves to ${escaped(r.realPath)}. The grant is honoured for where it POINTS, which is not where it reads.` });
  }
  return scan;
}

export { exists as pathExists };
