// The shared pieces of the kit's guards: the closed table of scan-boundary kinds, a guard's report
// composed into its JSON result with a verdict and exit code, the answer of a guard that could not
// run, the bounding of every text and of the nesting depth (so repository content in a path or a
// matched string cannot forge structure in output that an agent parses), and the boot every guard
// script runs through.

import { lstatSync, readdirSync, realpathSync, statSync } from 'node:fs';
import { basename, extname, isAbsolute, relative } from 'node:path';
import { declaredExclusionReason, exclusionsFor, locateBrain } from './filesystem-authority.mjs';
import { fileURLToPath } from 'node:url';
import { commandFlagRows, escapeHumanText } from './output-authority.mjs';
import { scanBlocks, scanBlocksThrough, TextLines } from './ledger-grammar.mjs';

/** The five guards of brain:check, in the order they run, with the script each one is. */
export const BRAIN_CHECK_GUARDS = Object.freeze([
  Object.freeze({ command: 'brain:check:no-versioning', script: 'check-no-versioning.mjs', now: false }),
  Object.freeze({ command: 'brain:check:structure', script: 'check-structure.mjs', now: false }),
  Object.freeze({ command: 'brain:check:skills-router', script: 'check-skills-router.mjs', now: true }),
  Object.freeze({ command: 'brain:check:references', script: 'check-references.mjs', now: false }),
  Object.freeze({ command: 'brain:check:record', script: 'check-record.mjs', now: true }),
]);

/** The four engines the brain cannot run without, whatever command is asked. */
export const BRAIN_RUNTIME_FILES = Object.freeze(['repository-intelligence.mjs', 'brain-correct.mjs', 'agent-surfaces.mjs', 'update-check.mjs']);

/** The verdict words a guard answers with and their exit codes. */
export const GUARD_EXIT = Object.freeze({ clean: 0, note: 0, attention: 2, blocking: 1 });

/** The kinds of failure a guard that could not run may name; any other is reported as the first. */
export const GUARD_COULD_NOT_RUN_KINDS = Object.freeze(['guard-runtime-failed', 'brain-root-configuration-refused', 'boot-dependency-incomplete']);

/** The counter of a guard's result that each graded finding severity adds to. */
export const SEVERITY_GRADES = Object.freeze({ blocking: 'errors', attention: 'warnings' });

/** The members of a guard's report carried into its result when the report gives them, in order. */
export const GUARD_REPORT_FIELDS = Object.freeze(['skipped', 'coverageLost', 'categories', 'enrolled']);

/** The categories of the no-versioning guard's findings, in the order its result counts them. */
export const NO_VERSIONING_FINDING_CATEGORIES = Object.freeze(['versioned-reference', 'declaration-problem', 'configuration-problem']);

/** The no-versioning guard's count of findings in each category, from their category words. */
export function noVersioningHeadline(categories) {
  return Object.fromEntries(NO_VERSIONING_FINDING_CATEGORIES.map((k) => [k, categories.filter((c) => c === k).length]));
}

/** The shape of a legitimate name the stamp may declare: an ASCII letter, then letters, digits, "+" and ".", at most 40 bytes. */
export const LEGITIMATE_NAME_SHAPE = Object.freeze({ pattern: /^[A-Za-z][A-Za-z0-9+.]*$/, longestBytes: 40 });

/** The declared legitimate name that `token` is exactly, or null. */
export function resolveLegitimateToken(token, declared) {
  return declared.find((d) => d.name === token) ?? null;
}

/** The Cyrillic and Greek letters drawn like a Latin one, each with the Latin letter a governed name reads it as. */
export const LATIN_HOMOGLYPHS = new Map([
  [0x0430, 'a'], [0x0435, 'e'], [0x043e, 'o'], [0x0440, 'p'], [0x0441, 'c'], [0x0443, 'y'], [0x0445, 'x'],
  [0x0456, 'i'], [0x0458, 'j'], [0x0455, 's'], [0x04bb, 'h'], [0x0501, 'd'], [0x051b, 'q'], [0x051d, 'w'],
  [0x0475, 'v'], [0x04cf, 'l'], [0x043a, 'k'], [0x043c, 'm'], [0x04af, 'y'], [0x0461, 'w'], [0x050d, 'g'],
  [0x0442, 't'], [0x0432, 'b'], [0x043d, 'h'], [0x0410, 'A'], [0x0412, 'B'], [0x0415, 'E'], [0x041a, 'K'],
  [0x041c, 'M'], [0x041d, 'H'], [0x041e, 'O'], [0x0420, 'P'], [0x0421, 'C'], [0x0422, 'T'], [0x0425, 'X'],
  [0x0406, 'I'], [0x0408, 'J'], [0x0405, 'S'], [0x04ae, 'Y'], [0x0474, 'V'], [0x0500, 'D'], [0x051a, 'Q'],
  [0x051c, 'W'], [0x04c0, 'I'], [0x03bf, 'o'], [0x03bd, 'v'], [0x03b9, 'i'], [0x03ba, 'k'], [0x03c1, 'p'],
  [0x03b1, 'a'], [0x03b5, 'e'], [0x03c5, 'u'], [0x03c7, 'x'], [0x03c4, 't'], [0x03b3, 'y'], [0x03f2, 'c'],
  [0x03f3, 'j'], [0x03c9, 'w'], [0x03bc, 'u'], [0x03b7, 'n'], [0x03dd, 'f'], [0x0391, 'A'], [0x0392, 'B'],
  [0x0395, 'E'], [0x0396, 'Z'], [0x0397, 'H'], [0x0399, 'I'], [0x039a, 'K'], [0x039c, 'M'], [0x039d, 'N'],
  [0x039f, 'O'], [0x03a1, 'P'], [0x03a4, 'T'], [0x03a5, 'Y'], [0x03a7, 'X'],
]);

/** The outside identities whose own version a name may carry, by kind: a name followed by its version reads as that identity's pin. */
export const EXTERNAL_IDENTITY_KINDS = Object.freeze({
  runtime: Object.freeze(['node', 'deno', 'bun', 'dotnet']),
  'package-manager': Object.freeze(['npm', 'pnpm', 'yarn']),
  language: Object.freeze(['python', 'ruby', 'php', 'go', 'rust', 'java', 'ecmascript']),
  database: Object.freeze(['postgres', 'postgresql', 'mysql', 'mariadb', 'sqlite', 'redis', 'mongo', 'mongodb']),
  server: Object.freeze(['nginx', 'apache']),
  'container-platform': Object.freeze(['docker', 'kubernetes', 'k8s']),
  'build-tool': Object.freeze(['terraform', 'vite', 'webpack', 'esbuild']),
  framework: Object.freeze(['next', 'nuxt', 'react', 'vue', 'angular', 'svelte']),
  'vendor-sdk': Object.freeze(['stripe', 'openai', 'anthropic', 'supabase']),
  'cloud-platform': Object.freeze(['aws', 'gcp', 'azure']),
  'operating-system': Object.freeze(['ubuntu', 'debian', 'alpine']),
  protocol: Object.freeze(['graphql', 'grpc', 'http', 'tls', 'ssl', 'ip', 'snmp', 'ldap', 'smb', 'nfs', 'ssh', 'dhcp', 'icmp', 'igmp', 'ntp', 'ospf', 'l2tp']),
  standard: Object.freeze(['oauth', 'uuid']),
});

/** The families of a versioned token its markers open: the marker and a number (a digit run or a Roman numeral), read as a whole token. */
export const VERSION_TOKEN_FAMILIES = Object.freeze([
  Object.freeze({ family: 'version-integer', markers: Object.freeze(['ver', 'vers', 'version']) }),
  Object.freeze({ family: 'mk-integer', markers: Object.freeze(['mk', 'mk-', 'mark', 'mark-']) }),
]);

/** The extension a governed name may end with: a dot and an ASCII letter, then letters and digits, at most six of them in all (and no versioned token). */
export const GOVERNED_EXTENSION_RULE = Object.freeze({ shape: /^[A-Za-z][A-Za-z0-9]*$/, longest: 6 });

/** What each guard counts as the ground it scanned, by guard. */
export const GUARD_SCANNED_UNITS = Object.freeze({ 'no-versioning': 'roots', references: 'documents', 'skills-router': 'skills', structure: 'brains' });

const RESTORE_MANIFEST = 'if this is an installed kit, restore the manifest or re-run the scaffolder';

/** The fields of an install manifest's state: its grade, what it means, the clause the status headline may borrow and the act that changes it (null for none). */
export const INSTALL_MANIFEST_STATE_FIELDS = Object.freeze(['grade', 'means', 'clause', 'remedy']);

/** What each state of the install manifest means, by state; "ok" stands for any state not named here. */
export const INSTALL_MANIFEST_STATES = Object.freeze(Object.fromEntries([
  ['absent', 'presence-only', 'there is no install manifest at all \u2014 a git-clone install, the documented trust boundary', null, RESTORE_MANIFEST],
  ['no-digests', 'presence-only', 'a manifest is present and readable but was never stamped and records no digests \u2014 a source checkout or a hand-authored stub', null, RESTORE_MANIFEST],
  ['stripped', 'broken', 'the manifest records an install but its file-digest map is empty or missing \u2014 a real install always records one, so an emptied map is tamper, not a fresh scaffold', 'The install manifest\'s digest map has been emptied, so the Morvik files here cannot be verified against what was installed until the manifest is restored.', 'Restore tools/brain/brain-kit.json from version control, or re-run the scaffolder \u2014 it rebuilds the manifest\'s digest map.'],
  ['unreadable', 'broken', 'the manifest is present but is not valid JSON \u2014 corrupt or tampered, and nothing can be verified while it stays that way', 'The install manifest cannot be read, so the Morvik files here cannot be verified against what was installed until the manifest is restored.', 'Restore tools/brain/brain-kit.json from version control, or re-run the scaffolder \u2014 it rewrites a manifest that cannot be parsed.'],
  ['ambiguous', 'broken', 'the manifest is valid JSON but carries duplicate keys, so two values claim one field and which install it records is ambiguous', 'The install manifest carries duplicate keys, so the Morvik files here cannot be verified against one unambiguous record until the manifest is restored.', 'Restore tools/brain/brain-kit.json from version control, or remove the duplicate keys \u2014 the record must say one thing per field before anything can be verified against it.'],
  ['ok', 'verified', 'a readable manifest with a digest map, so every file it covers can be checked against what was installed', null, null],
].map(([state, ...values]) => [state, Object.freeze(Object.fromEntries(INSTALL_MANIFEST_STATE_FIELDS.map((field, i) => [field, values[i]])))])));

/** The exit code of a review severity word, or null for a word outside the table. */
export function parseReviewSeverity(word) {
  return Object.prototype.hasOwnProperty.call(GUARD_EXIT, word) ? GUARD_EXIT[word] : null;
}

// code, effect, explanation (in lower case, to follow a path and a dash), unit, coverage class.
const KINDS = [
  ["declared-exclusion", "retained", "this directory is on the product's declared exclusion list for this scan, so nothing inside it was examined. The exclusion is deliberate and the reason is recorded \u2014 but it is a boundary, and a clean result does not extend past it.", 'directory', 'excluded'],
  ["configured-exclusion", "retained", "this directory is excluded by a list in your own configuration rather than by the product, so nothing inside it was examined. Your configuration is honoured as configuration \u2014 and reported, because a scan's coverage is part of its answer.", 'directory', 'excluded'],
  ["nested-brain", "retained", "this directory carries its own decisions record, so it is read as a separate brain governed by that record and was not reconciled against this one. The boundary is deliberate \u2014 but the file that creates it is one any committer can write, so the evidence for it is recorded beside it.", 'directory', 'excluded'],
  ["caller-declined", "retained", "the check running this walk declined this subtree, so nothing inside it was examined.", 'directory', 'excluded'],
  ["dot-directory", "retained", "this directory's name begins with a dot, so it holds tool, editor or platform state rather than the authored documents the structure rules are about, and it was not examined for them.", 'directory', 'excluded'],
  ["depth-limit", "coverage-lost", "the traversal depth limit was reached here, so nothing below this point was examined.", 'directory', 'lost'],
  ["unreadable", "coverage-lost", "this directory could not be read, so nothing inside it was examined.", 'directory', 'lost'],
  ["unreadable-file", "coverage-lost", "the scan reached this file and could not read its contents, so none of the rules that apply to it were checked and this run's result does not cover it.", 'file', 'lost'],
  ["undecodable-file", "coverage-lost", "the scan reached this file and its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you \u2014 so the rules that apply to a document were not checked here and this run's result does not cover it. Save it as UTF-8, or exclude it deliberately.", 'file', 'lost'],
  ["unresolvable", "coverage-lost", "this directory could not be resolved on disk, so nothing inside it was examined.", 'directory', 'lost'],
  ["cycle", "already-covered", "this directory contains itself through a link, so the loop was entered once and not followed again. What is behind it was examined under the path the scan reached first \u2014 it is the same ground under a second name, not ground nothing looked at.", 'directory', 'elsewhere'],
  ["escapes-root", "retained", "this path resolves OUTSIDE the repository being examined. Content reached through it is not this repository's to police, so no claim is made about it \u2014 and its real location is named, because an accusation attributed to a path you cannot fix from here would name the wrong file.", null, 'excluded'],
  ["unrecognised-entry", "unrecognised", "this entry is neither a file nor a directory once links are followed (a dangling link, a socket, a device), so there was nothing for this scan to read.", 'file', 'lost'],
  ["extension-not-scanned", "retained", "this scan reads the CONTENTS of four document formats, and this file is not one of them, so its body was not examined for the rules that apply to a document. Its NAME was examined. The boundary is deliberate, and it is reported because which files a clean result covers is part of the result.", 'file', 'excluded'],
  ["unrecognised-shipped-file", "unrecognised", "this file is present in the kit's own directory and belongs to no shipped class the product declares, so nothing verifies what it is or how it got there.", 'file', 'lost'],
  ["interior-of-record", "retained", "this line looks like a record subject but the canonical structural model places it INSIDE a record already recognised, so it was not read as a second one.", 'candidate', 'excluded'],
  ["structural-region", "retained", "this content lies inside a structural region \u2014 a code fence, an HTML block, a comment \u2014 where the canonical grammar says a governed line cannot be presented, so it was not read as one.", 'region', 'excluded'],
  ["marker-suppressed-file", "retained", "a file-scope suppression marker in this document asked this guard not to examine it, so none of this guard's rules were checked anywhere in it. The marker is honoured \u2014 it is your document \u2014 and it is reported, because a guard that skipped a whole file silently and still printed a clean result would be worse than no guard, since you would trust it.", 'file', 'excluded'],
  ["marker-suppressed-line", "retained", "a line-scope suppression marker on this line asked this guard not to examine it. Only that line was skipped; the rest of the document was checked normally.", 'region', 'excluded'],
  ["declaration-authority-absent", "coverage-lost", "tools/brain/brain-kit.json is not present, so no declared legitimate-name vocabulary could be consulted for this scan. A source checkout legitimately has no stamp; an installed kit should restore it or re-run the scaffolder. Either way, what your declarations would have cleared is ground this run's verdict does not cover.", 'file', 'lost'],
  ["external-pin-recognised", "retained", "a version token written immediately after a declared external identity (Node v20) was read as that identity's own version, outside governed succession \u2014 the declared external-pin relation, not a word standing near it. The occurrence was examined and is reported so the relation's use stays visible; a bare token with no declared identity immediately before it stays governed.", 'region', 'examined'],
  ["declared-legitimate-name", "retained", "a name you declared as a legitimate technical or product identity occurred here and was read under your declaration rather than as a version token. The occurrence was examined \u2014 this is a vocabulary decision you recorded, not ground the scan left out \u2014 and it is reported so the declaration's use stays visible.", 'region', 'examined'],
  ["binary-content", "retained", "these files are binary \u2014 a NUL byte in the first probe of each \u2014 so they hold no name a person wrote and were not read as documents. The boundary is reported by extension, with a count, because a scan that reads every text file must say which files were not text.", 'file', 'excluded'],
  ["configured-scope", "retained", "this registry declares which file extensions and exact names the reference scan reads, and these files are outside that declaration, so their contents were not examined. The narrowing is the registry's own configuration; it is reported by extension, with a count, so a clean result never reads as covering a file class the registry told the scan to leave.", 'file', 'excluded'],
  ["declaration-site", "retained", "this file is the reference registry itself \u2014 the declaration site for the names this scan resolves. An occurrence of a canonical name or a rename token inside it is the declaration of that name, not a reference to be corrected, so it is not read as a document; its contents are validated when the registry is loaded.", 'file', 'examined'],
];

/** The scan-boundary kinds: what each code a walk or scan may report does to coverage. */
export const BOUNDARY_KINDS = Object.freeze(KINDS.map(([code, effect, explanation, unit, coverage]) => Object.freeze({ code, effect, explanation, unit, coverage })));

/** The kind whose code equals `code` exactly, or null. */
export function lookupBoundaryKind(code) {
  return BOUNDARY_KINDS.find((kind) => kind.code === code) ?? null;
}

/** The sentence shown for a boundary of `kind` (null for a code outside the table). */
export function boundaryExplanation(kind) {
  return kind ? kind.explanation : 'this was skipped for a reason this product does not declare, so nothing is claimed about it.';
}

/** Whether a boundary's ground was lost to the run (a code outside the table counts as lost). */
export function isCoverageLoss(code) {
  const kind = lookupBoundaryKind(code);
  return !kind || kind.coverage === 'lost';
}

/** One record of ground a scan did not examine; the unit is the kind's own when it names one. */
export function newScanBoundary(code, path, evidence, unit = null) {
  const kind = lookupBoundaryKind(code);
  return { code, path: path === '' ? '.' : path, evidence, unit: kind && kind.unit ? kind.unit : unit ?? 'file' };
}

/** Byte order of the UTF-8 forms of two texts, as the engine sorts the keys it writes. */
export function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

/** `value` as JSON text with every object's keys in byte order. */
export function sortedJson(value) {
  if (Array.isArray(value)) return `[${value.map((v) => (v === undefined ? 'null' : sortedJson(v))).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort(byteOrder);
    return `{${keys.map((k) => `${JSON.stringify(k)}:${sortedJson(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

const MAX_DEPTH = 40;
const KEY_LIMIT = 200;
const TEXT_LIMIT = 2000;

/**
 * `value` with every text made safe and cut to `limit` UTF-16 units, keys to 200, and every array
 * or object nested deeper than 40 below the start replaced by null. Callers start at depth 0.
 */
export function clipJsonValue(value, limit, depth = 0) {
  if (typeof value === 'string') return escapeHumanText(value, 'label', limit);
  if (Array.isArray(value)) {
    if (depth > MAX_DEPTH) return null;
    return value.map((element) => clipJsonValue(element, limit, depth + 1));
  }
  if (value !== null && typeof value === 'object') {
    if (depth > MAX_DEPTH) return null;
    // Members are visited in key order, so of two keys that clip alike the later one stays.
    const out = {};
    for (const key of Object.keys(value).sort(byteOrder)) out[escapeHumanText(key, 'label', KEY_LIMIT)] = clipJsonValue(value[key], limit, depth + 1);
    return out;
  }
  return value === undefined ? null : value;
}

/**
 * A guard's JSON result from its report (skipped, coverageLost, enrolled, findings, names,
 * categories, unit, count, blocked): verdict "blocking" on a blocking finding or when blocked,
 * else "attention" on an attention finding, else "clean"; exit 1, 2 or 0; every text bounded.
 */
export function composeGuardResult(command, report) {
  const counts = { errors: 0, warnings: 0 };
  for (const f of report.findings) {
    const severity = f !== null && typeof f === 'object' && !Array.isArray(f) ? f.severity : undefined;
    if (typeof severity === 'string' && Object.prototype.hasOwnProperty.call(SEVERITY_GRADES, severity)) ++counts[SEVERITY_GRADES[severity]];
  }
  const { errors, warnings } = counts;
  const scanned = { unit: report.unit, count: report.count };
  if (report.names) scanned.names = report.names;
  const verdict = errors > 0 || report.blocked ? 'blocking' : warnings > 0 ? 'attention' : 'clean';
  const result = { command, verdict, exit: GUARD_EXIT[verdict], errors, warnings, findings: report.findings, scanned };
  for (const field of GUARD_REPORT_FIELDS) if (report[field] !== undefined && report[field] !== null) result[field] = report[field];
  return clipJsonValue(result, TEXT_LIMIT, 0);
}

/**
 * The answer ({lines, report, exit}) of a guard that could not run: exit 1, and in JSON the verdict
 * "could-not-run" with the failure kind ("guard-runtime-failed" for a kind not in the table).
 */
export function guardFailure(command, kind, extra, message, json, lines) {
  if (!json) return { lines, report: null, exit: 1 };
  const error = { kind: GUARD_COULD_NOT_RUN_KINDS.includes(kind) ? kind : 'guard-runtime-failed' };
  if (extra) error[extra[0]] = extra[1];
  error.detail = message;
  return { lines: [], report: { command, verdict: 'could-not-run', error }, exit: 1 };
}

// The flags a guard's command takes, as its refusal names them: its own, then -h and --help.
const flagsTaken = (command) => [...commandFlagRows(command).flags.map(([flag]) => flag), '-h', '--help'].join(', ');

/** One line per problem of a refused command line, in order, then the line that nothing was checked. */
export function refusedCommandLines(parsed, wording) {
  const lines = [];
  for (const issue of parsed.issues) {
    if (issue.kind === 'stray-positional') lines.push(wording.strayBefore + escapeHumanText(issue.token, 'label', 200) + wording.strayAfter);
    else if (issue.kind === 'missing-value' || issue.kind === 'empty-value') lines.push(wording.valueBefore + issue.message + wording.valueAfter);
    else lines.push(`${wording.otherBefore}${issue.message} It takes ${flagsTaken(parsed.command)}.`);
  }
  lines.push('  NOTHING was checked \u2014 this is not a pass.');
  return lines;
}

/** A path or value made safe for a guard's line of output and bounded to 80 UTF-16 units. */
export function refusalPathLabel(text) {
  return escapeHumanText(text, 'label', 80);
}

/** Every text of `names` made safe for a line of output, each bounded to 200 units. */
export function escapeAllForHuman(names) {
  return names.map((name) => escapeHumanText(name, 'label', 200));
}

/**
 * Runs a guard as a command: `guard(repository, words, now)` answers {lines, report, exit}; the
 * report is printed as one line of JSON, otherwise the lines, and the exit code is the guard's.
 * A guard that throws answers as one that could not run, never as a pass.
 */
export function runGuard(command, guard, { repository = process.cwd(), words = process.argv.slice(2), now = new Date().toISOString() } = {}) {
  let answer;
  try {
    answer = guard(repository, words, now);
  } catch (error) {
    const message = `${command} could not finish: ${error && error.message ? error.message : String(error)}`;
    answer = guardFailure(command, 'guard-runtime-failed', null, message, words.includes('--json'), [message]);
  }
  if (answer.report !== null && answer.report !== undefined) process.stdout.write(`${sortedJson(answer.report)}\n`);
  else if (answer.lines.length > 0) process.stdout.write(`${answer.lines.join('\n')}\n`);
  process.exitCode = answer.exit;
  return answer;
}

/** Whether the module at `url` is the script node was started with (not one imported by another). */
export function isMainModule(url) {
  if (!process.argv[1]) return false;
  try {
    return realpathSync(process.argv[1]) === realpathSync(fileURLToPath(url));
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Document headers: the Authority-Class, Layer and Standing declarations of a document, read and
// judged as one closed vocabulary each.

const LAYERS = ['L0', 'L1', 'L2', 'L3', 'L4', 'Projection'];
const STANDINGS = ['Research Candidate', 'Ratified', 'Amended-through', 'In force', 'Contested', 'Superseded', 'Withdrawn', 'Retired', 'Historical'];
const STANDINGS_BY_LENGTH = ['Research Candidate', 'Amended-through', 'Superseded', 'Historical', 'Contested', 'Withdrawn', 'Ratified', 'In force', 'Retired'];
const AUTHORITY_CLASSES = ['CANONICAL', 'WITNESS', 'DERIVED', 'ABSTRACTED', 'PROPOSED'];

const isAscii = (text) => /^[\x00-\x7f]*$/.test(text);

// Patterns over Unicode properties are made when first asked: V8 builds a property's set of
// characters as it reads a pattern, which a literal would cost every load of this module. Below
// U+0080 the alphabetic characters are A to Z and a to z, the decimal digits 0 to 9, the white
// space tab to carriage return and space, and there are no marks, other numbers, invisibles or
// format characters.
const lazyPattern = (source, flags = 'u') => {
  let pattern = null;
  return () => (pattern ??= new RegExp(source, flags));
};
const ALPHANUMERIC = lazyPattern(String.raw`^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]$`);
const ALPHABETIC = lazyPattern(String.raw`\p{Alphabetic}`);
const MARK = lazyPattern(String.raw`^\p{M}$`);
const WORD_CHARACTER = lazyPattern(String.raw`^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}\p{M}]$`);
const INVISIBLES = lazyPattern(String.raw`[\p{Default_Ignorable_Code_Point}\p{Cf}\u2800]`, 'gu');
const WHITE_SPACE = lazyPattern(String.raw`^\p{White_Space}$`);
const isAsciiAlphanumeric = (c) => (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);

// A brain's documents repeat a handful of labels and values, and every reading below is a pure
// function of its text: each one is kept for the next document that declares the same text. A
// corpus of many distinct texts empties the store when it is full and a long text is not kept, so
// the store never grows without end; it keeps each text detached from the document it came from.
const READING_BOUND = 4096;
const KEPT_LENGTH = 256;
function remembered(read) {
  const seen = new Map();
  return (text) => {
    if (text.length > KEPT_LENGTH) return read(text);
    let reading = seen.get(text);
    if (reading === undefined) {
      reading = read(text);
      if (seen.size >= READING_BOUND) seen.clear();
      seen.set(detached(text), reading);
    }
    return reading;
  };
}
const upper = (text) => (isAscii(text) ? text.replace(/[a-z]/g, (c) => c.toUpperCase()) : text.toUpperCase());
const isAlphanumeric = (ch) => {
  const c = ch.codePointAt(0);
  return c < 0x80 ? ch.length === 1 && isAsciiAlphanumeric(c) : ALPHANUMERIC().test(ch);
};

/** A field label compared: runs of spaces and tabs become one space, none at either end, upper-cased. */
export function normaliseLabel(text) {
  return labelReading(text);
}

const labelReading = remembered((text) => {
  let out = '';
  let pending = false;
  for (const c of text) {
    if (c === ' ' || c === '\t') {
      pending = out !== '';
      continue;
    }
    if (pending) out += ' ';
    pending = false;
    out += c;
  }
  return upper(out);
});

// A text cut from a document made a string of its own, so that keeping it does not keep the whole
// document alive; V8 already copies a cut shorter than 13 units.
const detached = (text) => (text.length < 13 ? text : text.split('').join(''));

/** A declared value as read: HTML comments cut out, every "*" removed, trimmed. */
export function plainHeaderValue(text) {
  // Most values hold neither, and are the text trimmed.
  if (!text.includes('*') && !text.includes('<!--')) return detached(text.trim());
  let out = '';
  for (let i = 0; i < text.length; ) {
    if (text.startsWith('<!--', i)) {
      const close = text.indexOf('-->', i + 4);
      if (close >= 0) {
        i = close + 3;
        continue;
      }
    }
    if (text[i] !== '*') out += text[i];
    ++i;
  }
  return out.trim();
}

function hasLetter(text) {
  for (const c of text) {
    const cp = c.codePointAt(0);
    if ((cp < 0x80 && /[A-Za-z]/.test(c)) || (cp >= 0xaa && ALPHABETIC().test(c))) return true;
  }
  return false;
}

/**
 * What the declared values of one field amount to, with `recognise` naming each value's canonical
 * name (or null): missing, valid, duplicate-identical, unknown, malformed or conflicting.
 */
export function classifyHeaderValues(values, recognise) {
  const r = { values: [], unrecognised: [], name: null, noteClasses: [], state: 'missing' };
  if (values.length === 0) return r;
  const labels = new Set();
  let firstName = null;
  values.forEach((value, i) => {
    const name = recognise(value);
    if (i === 0) firstName = name;
    if (name === null && !r.unrecognised.includes(value)) r.unrecognised.push(value);
    labels.add(name !== null ? name : `?${upper(value.trim())}`);
  });
  if (labels.size <= 1 && firstName !== null) {
    r.name = firstName;
    r.unrecognised = [];
    r.state = values.length === 1 ? 'valid' : 'duplicate-identical';
  } else if (labels.size <= 1) {
    r.state = hasLetter(values[0]) ? 'unknown' : 'malformed';
  } else {
    r.state = 'conflicting';
  }
  r.values = values;
  return r;
}

/** The Layer a value names by its leading token ("L2 — the design notes" is L2), or null. */
export function recogniseLayer(value) {
  return layerReading(value);
}

const layerReading = remembered((value) => {
  let v = value.trim();
  const token = /^[A-Za-z][A-Za-z0-9]*/.exec(v);
  v = token ? token[0] : '';
  const key = upper(v);
  return LAYERS.find((w) => upper(w) === key) ?? null;
});

const STANDING_MATCHERS = STANDINGS_BY_LENGTH.map((name) => new RegExp(`^${name.split(' ').map((w) => w.replace(/[\\^$.*+?()[\]{}|/-]/g, (c) => (c === '-' ? '-' : `\\${c}`))).join('[ \\t]+')}`, 'i'));

function standingName(token) {
  const key = normaliseLabel(token.trim());
  return STANDINGS.find((name) => normaliseLabel(name) === key) ?? null;
}

/** The standing a value begins with, or null. */
export function recogniseStanding(value) {
  return standingReading(value);
}

const standingReading = remembered((value) => {
  const v = value.trim();
  for (const pattern of STANDING_MATCHERS) {
    const match = pattern.exec(v);
    if (!match) continue;
    const end = match[0].length;
    if (end < v.length && isAlphanumeric(String.fromCodePoint(v.codePointAt(end)))) continue;
    return standingName(v.slice(0, end));
  }
  const word = /^[A-Za-z]+/.exec(v);
  if (!word) return null;
  const end = word[0].length;
  if (end < v.length && /[0-9_]/.test(v[end])) return null;
  return standingName(v.slice(0, end));
});

/** The lines of `text`, split at "\r\n", "\r" and "\n". */
export function splitTextLines(text) {
  return text.includes('\r') ? text.split(/\r\n|\r|\n/) : text.split('\n');
}

// The block scan of `lines` joined by line feeds.
const scanJoinedLines = (lines) => scanBlocks(new TextLines(lines.join('\n')), true);

// The inside of the HTML comment that closes `line`: the first "<!--" whose first "-->" after it is
// followed by nothing but spaces and tabs; null when there is none.
function trailingCommentText(line) {
  for (let open = line.indexOf('<!--'); open >= 0; open = line.indexOf('<!--', open + 1)) {
    const close = line.indexOf('-->', open + 4);
    if (close < 0) return null;
    if (/^[ \t]*$/.test(line.slice(close + 3))) return line.slice(open + 4, close);
  }
  return null;
}

// Whether a line ends with "-->" and then nothing but spaces and tabs, as a line a comment closes does.
const closesWithComment = (line) => line.includes('-->') && line.replace(/[ \t]+$/, '').endsWith('-->');

// The markers of `family` in `lines`, whatever the family; "no-versioning" also has a file marker.
// `scan` is the block scan of `lines` when the caller has made one.
function readFamilyMarkers(lines, family, scan = null) {
  const prefix = `${family}:`;
  const token = `${prefix}allow-line`;
  const fileToken = family === 'no-versioning' ? `${prefix}allow` : '';
  const declared = `${fileToken === '' ? '' : `${fileToken} (file), `}${token} (line)`;
  const out = { file: null, lines: new Map(), malformed: [] };
  if (!lines.some(closesWithComment)) return out;
  const copied = lines.slice();
  if (copied.length > 0 && copied[0].startsWith('\ufeff')) copied[0] = copied[0].slice(1);
  scan ??= scanJoinedLines(copied);
  copied.forEach((line, i) => {
    const comment = trailingCommentText(line);
    if (comment === null) return;
    // A fence or an indented block is an example, an HTML block is content, a block quote is
    // someone else's words.
    const region = i < scan.lines.count ? (scan.lines.inert(i)?.kind ?? '') : '';
    const containers = i < scan.lines.count ? scan.lines.containers(i) : '';
    if (region === 'fenced-code' || region === 'indented-code' || region === 'html-block' || containers.includes('quote')) return;
    const body = comment.trim();
    let end = 0;
    while (end < body.length && !isJsSpaceUnit(body.charCodeAt(end))) ++end;
    const word = body.slice(0, end);
    if (!word.startsWith(prefix)) return;
    const isFile = fileToken !== '' && word === fileToken;
    if (word !== token && !isFile) {
      out.malformed.push({ text: word, why: `"${word}" is not a declared ${family} marker \u2014 declared: ${declared}`, line: i + 1 });
      return;
    }
    let rest = body.slice(end);
    while (rest !== '' && (isJsSpaceUnit(rest.charCodeAt(0)) || '-:\u2013\u2014'.includes(rest[0]))) rest = rest.slice(1);
    rest = rest.trim();
    const marker = { token: word, reason: rest === '' ? null : rest, line: i + 1 };
    if (!isFile) {
      if (!out.lines.has(i + 1)) out.lines.set(i + 1, marker);
    } else if (containers === '' && line.replace(/^[ \t]+/, '').startsWith('<!--')) {
      if (!out.file) out.file = marker;
    } else {
      out.malformed.push({ text: word, why: 'a file-scope marker must be a whole-line comment at the document\'s top level \u2014 turning a guard off for an entire document is not something a trailing note should do', line: i + 1 });
    }
  });
  return out;
}

/**
 * The markers of `family` in `lines`: the file marker (no-versioning only), the line markers by the
 * line each exempts (from 1), and the words in the family's namespace that are no marker; a family
 * other than no-versioning, refs and derivation has none. A marker in code, an HTML block or a
 * block quote is no marker.
 */
export function readGuardMarkers(lines, family) {
  if (family !== 'no-versioning' && family !== 'refs' && family !== 'derivation') return { file: null, lines: new Map(), malformed: [] };
  return readFamilyMarkers(lines, family);
}

/** The numbers (from 1) of the lines a "{guard}:allow-line" marker exempts, whatever the guard. */
export function suppressedLines(lines, guard) {
  if (!guard) return new Set();
  return new Set(readFamilyMarkers(lines, guard).lines.keys());
}

// A declaration is read only in a document's first lines.
const HEADER_WINDOW = 40;

const isJsSpaceUnit = (c) => c === 0x20 || (c >= 0x09 && c <= 0x0d) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;

// The readers below take the text a line stands in and where the line ends, so that a line is read
// in place, without being cut from its document.

function afterJsSpace(text, at, end) {
  while (at < end && isJsSpaceUnit(text.charCodeAt(at))) ++at;
  return at;
}

function starsAt(text, at, end) {
  let n = 0;
  while (at + n < end && text.charCodeAt(at + n) === 0x2a) ++n;
  return n;
}

// Where the ASCII `label` ends when it stands at `at`, matched as a caseless pattern matches it: a
// letter in either case, or the long s (U+017F) and the Kelvin sign (U+212A), which fold to "s" and
// "k"; any other character as itself.
function labelAt(text, at, label, end) {
  for (let i = 0; i < label.length; ++i, ++at) {
    if (at >= end) return -1;
    const l = label.charCodeAt(i);
    const lower = l >= 0x41 && l <= 0x5a ? l + 0x20 : l;
    const c = text.charCodeAt(at);
    if (lower >= 0x61 && lower <= 0x7a) {
      if ((c >= 0x41 && c <= 0x5a ? c + 0x20 : c) === lower) continue;
      if ((lower === 0x73 && c === 0x17f) || (lower === 0x6b && c === 0x212a)) continue;
      return -1;
    }
    if (c !== l) return -1;
  }
  return at;
}

// Past the colon that stands at `from` after any white space, or -1.
function colonAt(text, from, end) {
  const colon = afterJsSpace(text, from, end);
  return colon < end && text.charCodeAt(colon) === 0x3a ? colon + 1 : -1;
}

// Where a declaration of `label` that begins at `at` ends, or -1: one or two asterisks, the label,
// one or two asterisks and the colon; one or two asterisks, the label, the colon and one or two
// asterisks; or the bare label and the colon. White space may stand before the colon, which is the
// ASCII one only.
function declarationAt(text, at, label, end) {
  const open = starsAt(text, at, end);
  if (open > 2) return -1;
  const after = labelAt(text, at + open, label, end);
  if (after < 0) return -1;
  if (open === 0) return colonAt(text, after, end);
  const close = starsAt(text, after, end);
  if (close === 1 || close === 2) return colonAt(text, after + close, end);
  if (close !== 0) return -1;
  const colon = colonAt(text, after, end);
  if (colon < 0) return -1;
  const stars = starsAt(text, colon, end);
  return stars === 0 ? -1 : colon + Math.min(stars, 2);
}

// The value a line's text outside its comments declares: at most three spaces, the declaration,
// then the rest past any white space; null when it declares none.
function bareDeclaration(segment, label) {
  let at = 0;
  while (segment.charCodeAt(at) === 0x20) ++at;
  if (at > 3) return null;
  const end = declarationAt(segment, at, label, segment.length);
  return end < 0 ? null : segment.slice(afterJsSpace(segment, end, segment.length));
}

// The value an HTML comment (from its "<!--" to its "-->" or "--!>") declares, or null.
function commentDeclaration(comment, label) {
  const inner = comment.slice(4, comment.length - (comment.endsWith('--!>') ? 4 : 3));
  const end = declarationAt(inner, afterJsSpace(inner, 0, inner.length), label, inner.length);
  return end < 0 ? null : inner.slice(end);
}

// Where the comment that opens at `open` ends: past the first "-->" or "--!>" after its "<!--".
function commentEnd(line, open) {
  for (let at = line.indexOf('--', open + 4); at >= 0; at = line.indexOf('--', at + 1)) {
    if (line[at + 2] === '>') return at + 3;
    if (line[at + 2] === '!' && line[at + 3] === '>') return at + 4;
  }
  return -1;
}

// A segment after a comment loses its leading separators: white space, ",", ";", "|", dashes.
function withoutSeparators(segment) {
  let at = 0;
  while (at < segment.length && (isJsSpaceUnit(segment.charCodeAt(at)) || ',;|-\u2013\u2014'.includes(segment[at]))) ++at;
  return segment.slice(at);
}

// Every declaration the line `line` (its number `i`) makes, pushed onto `out` as three entries:
// the line's number, the label's index in `labels` and the plain value; left to right: each HTML
// comment of the line that declares a label, and each stretch of text before, between and after
// them that does.
function readLineDeclarations(line, i, labels, out) {
  const take = (piece, comment) => {
    for (let k = 0; k < labels.length; ++k) {
      const value = comment ? commentDeclaration(piece, labels[k]) : bareDeclaration(piece, labels[k]);
      if (value === null) continue;
      const plain = plainHeaderValue(value);
      if (plain !== '') out.push(i, k, plain);
    }
  };
  let from = 0;
  for (let open = line.indexOf('<!--'); open >= 0; ) {
    const end = commentEnd(line, open);
    if (end < 0) break;
    const segment = line.slice(from, open);
    take(from > 0 ? withoutSeparators(segment) : segment, false);
    take(line.slice(open, end), true);
    from = end;
    open = line.indexOf('<!--', from);
  }
  const rest = line.slice(from);
  take(from > 0 ? withoutSeparators(rest) : rest, false);
}

// The characters a declaration of one of a list of labels may open with (past its asterisks), kept
// by the list; null when a label is empty, which any character may follow.
const labelLeads = new WeakMap();
function leadsOf(labels) {
  let leads = labelLeads.get(labels);
  if (leads === undefined) {
    leads = new Set();
    for (const label of labels) {
      if (label === '') {
        leads = null;
        break;
      }
      const l = label.charCodeAt(0);
      const lower = l >= 0x41 && l <= 0x5a ? l + 0x20 : l;
      leads.add(l);
      if (lower >= 0x61 && lower <= 0x7a) leads.add(lower).add(lower - 0x20);
      if (lower === 0x73) leads.add(0x17f);
      if (lower === 0x6b) leads.add(0x212a);
    }
    labelLeads.set(labels, leads);
  }
  return leads;
}

// The declarations of the line of `text` from `start` to `end` (its number `i`), pushed onto `out`
// as readLineDeclarations pushes them; `opener` is where the first "<!--" at or after `start`
// stands, or -1. A line holding no comment opener is read in place: one whose first character past
// its indent and asterisks opens no label declares nothing.
function readDeclarationsAt(text, start, end, opener, i, labels, out) {
  if (opener >= 0 && opener + 4 <= end) {
    readLineDeclarations(text.slice(start, end), i, labels, out);
    return;
  }
  let at = start;
  while (at < end && text.charCodeAt(at) === 0x20) ++at;
  if (at - start > 3) return;
  const leads = leadsOf(labels);
  if (leads !== null) {
    const stars = starsAt(text, at, end);
    if (stars > 2 || at + stars >= end || !leads.has(text.charCodeAt(at + stars))) return;
  }
  for (let k = 0; k < labels.length; ++k) {
    const after = declarationAt(text, at, labels[k], end);
    if (after < 0) continue;
    const plain = plainHeaderValue(text.slice(afterJsSpace(text, after, end), end));
    if (plain !== '') out.push(i, k, plain);
  }
}

/**
 * Every declaration of each of `labels` (ASCII, matched in either case) in the first 40 lines of
 * `lines`, one list of plain values per label, in document order: "Label: value", "**Label:** value"
 * or "**Label**: value" at the start of a line indented by at most three spaces, or
 * "<!-- Label: value -->" anywhere in one. Only a line of the document's own top level counts, not
 * one in code, an HTML block, a heading, a list item or a block quote, nor one the guard's
 * allow-line marker exempts. `lines` holds no line break, as `splitTextLines` gives them.
 */
export function readHeaderFields(lines, labels, guard) {
  const window = lines.slice(0, HEADER_WINDOW);
  if (window.length > 0 && window[0].startsWith('\ufeff')) window[0] = window[0].slice(1);
  // What each line declares, read first: a document that declares nothing is not scanned.
  const found = [];
  for (let i = 0; i < window.length; ++i) {
    const line = window[i];
    if (line.includes(':')) readDeclarationsAt(line, 0, line.length, line.indexOf('<!--'), i, labels, found);
  }
  if (found.length === 0) return labels.map(() => []);
  const joined = window.join('\n');
  return declaredValues(found, new TextLines(joined), joined.includes('<!--'), window, labels, guard);
}

/** The declarations of `readHeaderFields` read from a whole text, split as `splitTextLines` splits it. */
export function readTextHeaderFields(text, labels, guard) {
  // The window's lines are read where the text holds them, each at its colons only, and scanned as
  // they stand; the text past them is not split.
  const source = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const lines = new TextLines(source, HEADER_WINDOW);
  const windowEnd = lines.ends[lines.count - 1];
  const found = [];
  let colon = source.indexOf(':');
  let opener = source.indexOf('<!--');
  const opens = opener >= 0 && opener < windowEnd;
  for (let i = 0; i < lines.count && colon >= 0 && colon < windowEnd; ++i) {
    const start = lines.starts[i];
    const end = lines.ends[i];
    if (colon >= end) continue;
    if (opener >= 0 && opener < start) opener = source.indexOf('<!--', start);
    readDeclarationsAt(source, start, end, opener, i, labels, found);
    colon = source.indexOf(':', end);
  }
  if (found.length === 0) return labels.map(() => []);
  return declaredValues(found, lines, opens, null, labels, guard);
}

// The values of the declarations `found` (as readLineDeclarations pushes them) in the window
// `lines` (a `TextLines`; `texts` holds its lines' texts, or is null to cut them from it) that
// stand on lines that can declare, one list per label; `opens` tells whether a comment opens in the
// window, as every marker does. The window is scanned only as far as its last declaring line's
// blocks are settled, unless the guard's markers are read, which ask for every line.
function declaredValues(found, lines, opens, texts, labels, guard) {
  const marked = Boolean(guard) && opens;
  const last = found[found.length - 3];
  const scan = marked ? scanBlocks(lines, true) : scanBlocksThrough(lines, last, true);
  const suppressed = marked ? readFamilyMarkers(texts ?? Array.from({ length: lines.count }, (_, k) => lines.at(k)), guard, scan).lines : null;
  const values = labels.map(() => []);
  for (let t = 0; t < found.length; t += 3) {
    const i = found[t];
    if (canDeclare(scan, i) && !suppressed?.has(i + 1)) values[found[t + 1]].push(found[t + 2]);
  }
  return values;
}

// Whether line `i` of a block scan can declare: a line of the document's own top level, not in
// code or an HTML block, not a heading's (front matter aside, whose closing "---" underlines what
// stands above it), not a list item's or a block quote's.
function canDeclare(scan, i) {
  if (i >= scan.lines.count || scan.lines.containers(i) !== '') return false;
  const region = scan.lines.inert(i)?.kind ?? '';
  if (region === 'fenced-code' || region === 'indented-code' || region === 'html-block') return false;
  if (region === 'front-matter') return true;
  for (const h of scan.headings) if (h.lineIndex <= i && i <= h.endLineIndex) return false;
  return true;
}

const NAMED_REFERENCES = {
  nbsp: 0xa0, ensp: 0x2002, emsp: 0x2003, thinsp: 0x2009, hairsp: 0x200a, mdash: 0x2014, ndash: 0x2013, horbar: 0x2015, minus: 0x2212, hyphen: 0x2010,
  amp: 0x26, lt: 0x3c, gt: 0x3e, quot: 0x22, apos: 0x27, sol: 0x2f, verbar: 0x7c, lowbar: 0x5f, ast: 0x2a, grave: 0x60,
  lsquo: 0x2018, rsquo: 0x2019, ldquo: 0x201c, rdquo: 0x201d, hellip: 0x2026, middot: 0xb7, bull: 0x2022, semi: 0x3b, colon: 0x3a, comma: 0x2c,
  period: 0x2e, lpar: 0x28, rpar: 0x29, lbrack: 0x5b, rbrack: 0x5d,
};

function resolveReference(whole, body) {
  if (body.startsWith('#')) {
    let digits = body.slice(1);
    let radix = 10;
    if (digits[0] === 'x' || digits[0] === 'X') {
      radix = 16;
      digits = digits.slice(1);
    }
    let value = 0;
    let n = 0;
    for (; n < digits.length; ++n) {
      const d = parseInt(digits[n], radix);
      if (Number.isNaN(d) || !/[0-9A-Fa-f]/.test(digits[n])) break;
      value = value * radix + d;
      if (value > 0xffffffff) return whole;
    }
    if (n === 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return whole;
    return String.fromCodePoint(value);
  }
  const name = body.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return Object.prototype.hasOwnProperty.call(NAMED_REFERENCES, name) ? String.fromCodePoint(NAMED_REFERENCES[name]) : whole;
}

const isMark = (ch) => ch.codePointAt(0) >= 0x80 && MARK().test(ch);
const isWordCharacter = (ch) => {
  const cp = ch.codePointAt(0);
  if (cp < 0x80) return /[A-Za-z0-9]/.test(ch);
  return WORD_CHARACTER().test(ch);
};

/** The one normalised form of a declared value: references resolved, emphasis dropped, invisibles removed, white space folded. */
export function normaliseDeclarationValue(value) {
  let text = value.replace(/&(#[Xx]?[0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);/g, (whole, body) => resolveReference(whole, body));
  text = text.replace(/__([^_]+)__/g, '$1');
  text = text.replace(/_([^_\s][^_]*)_/gu, '$1');
  text = text.replace(/&[A-Za-z][A-Za-z0-9]*;/g, ' ');
  if (!isAscii(text)) text = text.replace(INVISIBLES(), '');
  let out = '';
  let space = false;
  for (const c of text) {
    const code = c.charCodeAt(0);
    if (code < 0x80 ? code === 0x20 || (code >= 0x09 && code <= 0x0d) : WHITE_SPACE().test(c)) {
      space = true;
      continue;
    }
    if (space && out !== '') out += ' ';
    space = false;
    out += c;
  }
  return out;
}

/** The canonical class a word names ("canonical" is CANONICAL), or null. */
export function authorityClassName(word) {
  const key = word.trim().toUpperCase();
  return AUTHORITY_CLASSES.includes(key) ? key : null;
}

/** NFKD, every combining mark removed, then NFKC. */
export function foldCompatibility(text) {
  return Array.from(text.normalize('NFKD')).filter((c) => !isMark(c)).join('').normalize('NFKC');
}

/** The words of `text` in order: runs of letters, digits and combining marks. */
export function declarationWords(text) {
  const words = [];
  let word = '';
  for (const c of text) {
    if (isWordCharacter(c)) word += c;
    else if (word !== '') {
      words.push(word);
      word = '';
    }
  }
  if (word !== '') words.push(word);
  return words;
}

/** The class the leading word of a value names, or null. */
export function recogniseAuthorityClass(value) {
  return authorityReading(value);
}

const authorityReading = remembered((value) => {
  const normalised = normaliseDeclarationValue(value);
  if (normalised === '' || !isWordCharacter(String.fromCodePoint(normalised.codePointAt(0)))) return null;
  return authorityClassName(declarationWords(normalised)[0]);
});

// The class tokens of a value; a reading is only ever read, never changed, so it is kept.
const classTokens = remembered((value) => {
  const normalised = normaliseDeclarationValue(value);
  const asWritten = new Set(declarationWords(normalised));
  const folded = declarationWords(foldCompatibility(normalised));
  const out = { tokens: [], foldedWords: folded.length };
  let inRun = true;
  for (const word of folded) {
    const name = authorityClassName(word);
    if (name !== null && asWritten.has(word)) out.tokens.push({ name, run: inRun, lookalike: false });
    else if (name !== null) {
      inRun = false;
      out.tokens.push({ name, run: false, lookalike: true });
    } else inRun = false;
  }
  return out;
});

/** The reading of a document's declared Authority-Class values. */
export function checkAuthorityClass(values) {
  const r = classifyHeaderValues(values, recogniseAuthorityClass);
  if (r.state !== 'valid' && r.state !== 'duplicate-identical') return r;
  const governing = r.name;
  const all = r.values.map(classTokens);
  let runTokens = 0;
  const runClasses = [];
  let whollyRun = false;
  for (const v of all) {
    const runs = v.tokens.filter((t) => t.run).length;
    runTokens += runs;
    for (const t of v.tokens) if (t.run && !runClasses.includes(t.name)) runClasses.push(t.name);
    if (runs >= 2 && v.foldedWords === runs) whollyRun = true;
  }
  if (whollyRun) {
    if (runClasses.length > 1) {
      r.state = 'conflicting';
      r.name = null;
      return r;
    }
    if (runTokens >= 2) {
      r.state = 'duplicate-identical';
      return r;
    }
  }
  for (const v of all) for (const t of v.tokens) if (t.lookalike && t.name === governing) {
    r.state = 'duplicate-identical';
    return r;
  }
  for (const v of all) for (const t of v.tokens) if (t.name !== governing && !r.noteClasses.includes(t.name)) r.noteClasses.push(t.name);
  if (r.noteClasses.length > 0) {
    r.state = 'ambiguous';
    return r;
  }
  r.state = r.values.length === 1 ? 'valid' : 'duplicate-identical';
  return r;
}

// ---------------------------------------------------------------------------------------------
// The tree walk the scans share: depth first, each folder listed once with its entries in name
// order, links followed (also where they lead out of the walked root, which is told as an
// "escapes-root" boundary), each folder entered once however many names reach it (a second name is
// a "cycle" boundary), and every place not examined reported as a scan boundary.

const WALK_ERROR_WORDS = Object.freeze({ ENOENT: 'ENOENT', ENOTDIR: 'ENOTDIR', EACCES: 'EPERM', EPERM: 'EPERM' });
const walkErrorWord = (error) => (error && Object.prototype.hasOwnProperty.call(WALK_ERROR_WORDS, error.code) ? WALK_ERROR_WORDS[error.code] : 'unknown');
const jsOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function folderIdentity(stat) {
  return `${stat.dev}:${stat.ino}`;
}

// What a listed entry is once links are followed: "file", "directory", or "other" for a link that
// leads nowhere and for anything that is neither.
function entryKind(found, path) {
  if (found.isDirectory()) return 'directory';
  if (found.isFile()) return 'file';
  try {
    const stat = statSync(path);
    return stat.isDirectory() ? 'directory' : stat.isFile() ? 'file' : 'other';
  } catch {
    return 'other';
  }
}

/**
 * Walks `root` with `spec` ({base, excluded, maxDepth, onFile(entry), onFolder(entry),
 * onListed(entry, names) once a folder is listed and before it is walked, onBoundary(boundary),
 * onListing(listing) for every folder entered, the root included, before its entries are walked}),
 * each entry {path, relative, name, real, escapesRoot}, each listing {path, relative, entries:
 * [{name, kind: 'file' | 'directory'}]} without the excluded names, what is neither a file nor a
 * folder and, unless links out are followed, what lies outside the root. Answers {boundaries} in
 * walk order, or
 * {error} when the root itself cannot be walked. An excluded name is a "declared-exclusion" when
 * the product declares its reason, else a "configured-exclusion". A file or folder whose real path
 * lies outside the root is an "escapes-root" boundary and is still handed over or entered, unless
 * `spec.followOut` is false: a check that makes no claim about ground outside the repository only
 * has it reported.
 */
export function walkScanTree(root, spec) {
  let real;
  try {
    real = realpathSync(root);
  } catch (error) {
    return { error: `cannot resolve scan root ${root}: ${osErrorText(error)}` };
  }
  let listing;
  try {
    listing = readdirSync(real, { withFileTypes: true });
  } catch (error) {
    return { error: `cannot read scan root ${root}: ${osErrorText(error)}` };
  }
  const boundaries = [];
  const entered = new Set();
  try {
    entered.add(folderIdentity(statSync(real, { bigint: true })));
  } catch {
    // an identity that cannot be read leaves the root unremembered
  }
  const excluded = spec.excluded ?? new Set();
  const maxDepth = spec.maxDepth ?? 64;
  const followOut = spec.followOut !== false;
  const add = (code, relative, evidence, unit) => {
    const boundary = newScanBoundary(code, relative, evidence, unit);
    boundaries.push(boundary);
    if (spec.onBoundary) spec.onBoundary(boundary);
  };
  const joined = (folder, name) => (folder.endsWith('/') ? folder + name : `${folder}/${name}`);
  const rel = relative(spec.base, root);
  const underBase = rel !== '..' && !rel.startsWith('../') && !isAbsolute(rel);
  const prefix = underBase ? rel : root;

  // Whether a listed entry is a link whose real path lies outside the root.
  const linksOut = (found, path) => {
    if (found.isFile() || found.isDirectory()) return false;
    try {
      return lstatSync(path).isSymbolicLink() && !isInsidePath(realpathSync(path), real);
    } catch {
      return false;
    }
  };
  const tellListing = (entries, folder, relativePath) => {
    const shown = [];
    for (const found of entries) {
      if (excluded.has(found.name)) continue;
      const path = joined(folder, found.name);
      const kind = entryKind(found, path);
      if (kind === 'other' || (!followOut && linksOut(found, path))) continue;
      shown.push({ name: found.name, kind });
    }
    spec.onListing({ path: folder, relative: relativePath, entries: shown });
  };

  const walkListed = (entries, folder, relativePath, folderReal, depth, folderEscapes) => {
    entries.sort((a, b) => jsOrder(a.name, b.name));
    if (spec.onListing) tellListing(entries, folder, relativePath);
    for (const found of entries) {
      const name = found.name;
      const relPath = relativePath === '' ? name : joined(relativePath, name);
      const path = joined(folder, name);
      if (excluded.has(name)) {
        const why = declaredExclusionReason(name);
        if (why !== null) add('declared-exclusion', relPath, { entryKind: entryKind(found, path), name, why });
        else add('configured-exclusion', relPath, { entryKind: entryKind(found, path), name });
        continue;
      }
      let link = found.isSymbolicLink();
      let stat = null;
      if (!found.isFile() && !found.isDirectory() && !link) {
        try {
          stat = lstatSync(path, { bigint: true });
        } catch (error) {
          add('unresolvable', relPath, { code: walkErrorWord(error) });
          continue;
        }
        link = stat.isSymbolicLink();
        if (link) stat = null;
      }
      // A link whose target cannot be examined leads nowhere the walk can name.
      if (link) {
        try {
          stat = statSync(path, { bigint: true });
        } catch {
          add('unrecognised-entry', relPath, { name });
          continue;
        }
      }
      const regular = stat ? stat.isFile() : found.isFile();
      const directory = stat ? stat.isDirectory() : found.isDirectory();
      if (!regular && !directory) {
        add('unrecognised-entry', relPath, { name });
        continue;
      }
      // Only a link can lead out of the root: any other entry lies in its folder, whose real path
      // is known. What lies out is still handed over (a file) or entered (a folder), each with its
      // own boundary, since an agent reading the repository follows the link too. A link whose real
      // path cannot be found does not lie out as far as anyone can tell; a folder so reached is not
      // entered.
      let entryReal = '';
      let escapes = folderEscapes;
      let realError = null;
      if (link) {
        try {
          entryReal = realpathSync(path);
          escapes = !isInsidePath(entryReal, real);
        } catch (error) {
          realError = error;
          escapes = false;
        }
      } else {
        entryReal = joined(folderReal, name);
      }
      const entry = { path, relative: relPath, name, real: entryReal, link, escapesRoot: escapes };
      if (regular) {
        if (escapes) add('escapes-root', relPath, { entered: false, realPath: entryReal }, 'file');
        if (spec.onFile && (followOut || !escapes)) spec.onFile(entry);
        continue;
      }
      // A folder: the caller decides first, then whether it lies out, then the walk's own limits.
      if (spec.onFolder) {
        const decline = spec.onFolder(entry);
        if (decline) {
          add(decline.code, relPath, decline.evidence ?? {});
          continue;
        }
      }
      if (escapes && !followOut) {
        add('escapes-root', relPath, { entered: false, realPath: entryReal }, 'directory');
        continue;
      }
      if (escapes) add('escapes-root', relPath, { entered: true, realPath: entryReal }, 'directory');
      if (depth + 1 > maxDepth) {
        add('depth-limit', relPath, { depth: depth + 1, maxDepth });
        continue;
      }
      if (realError !== null) {
        add('unresolvable', relPath, { code: walkErrorWord(realError) });
        continue;
      }
      let id = null;
      try {
        id = folderIdentity(stat ?? statSync(path, { bigint: true }));
      } catch {
        id = null;
      }
      if (id !== null && entered.has(id)) {
        add('cycle', relPath, { realPath: entryReal });
        continue;
      }
      let children;
      try {
        children = readdirSync(path, { withFileTypes: true });
      } catch (error) {
        if (id !== null) entered.add(id);
        add('unreadable', relPath, { code: walkErrorWord(error) });
        continue;
      }
      if (spec.onListed) {
        const decline = spec.onListed(entry, children.map((c) => c.name));
        if (decline) {
          add(decline.code, relPath, decline.evidence ?? {});
          continue;
        }
      }
      if (id !== null) entered.add(id);
      walkListed(children, path, relPath, entryReal, depth + 1, escapes);
    }
  };
  walkListed(listing, root, prefix, real, 0, false);
  return { boundaries };
}

/** The walk the scans share, under the name the kit's registry of authorities knows it by. */
export const walkFilesFollowingLinks = walkScanTree;

/** Whether `name` has the extension "md" in any letter case (".md" alone has no extension). */
export const isMarkdownName = (name) => extname(name).toLowerCase() === '.md';

/**
 * The Markdown files under `root` for the scan `purpose`, which picks the names left out:
 * {files: [{path, escapesRoot, link}], boundaries}, paths relative to `root`. A root that is a
 * Markdown file is that one file, its path as given; a root that cannot be examined, or walked,
 * gives nothing. Never throws.
 */
export function scanFilesFor(root, purpose) {
  let stat;
  try {
    stat = statSync(root);
  } catch {
    return { files: [], boundaries: [] };
  }
  if (!stat.isDirectory()) {
    let link = false;
    try {
      link = lstatSync(root).isSymbolicLink();
    } catch {
      link = false;
    }
    return { files: stat.isFile() && isMarkdownName(basename(root)) ? [{ path: root, escapesRoot: false, link }] : [], boundaries: [] };
  }
  const files = [];
  const walked = walkScanTree(root, {
    base: root,
    excluded: new Set(exclusionsFor(purpose)),
    maxDepth: 64,
    onFile: (e) => {
      if (isMarkdownName(e.name)) files.push({ path: e.relative, escapesRoot: e.escapesRoot, link: e.link });
    },
  });
  if (walked.error !== undefined) return { files: [], boundaries: [] };
  return { files, boundaries: walked.boundaries };
}

function osErrorText(error) {
  const texts = { ENOENT: 'No such file or directory', ENOTDIR: 'Not a directory', EACCES: 'Permission denied', ELOOP: 'Too many levels of symbolic links', EPERM: 'Operation not permitted' };
  const numbers = { ENOENT: 2, ENOTDIR: 20, EACCES: 13, ELOOP: 40, EPERM: 1 };
  if (error && texts[error.code]) return `${texts[error.code]} (os error ${numbers[error.code]})`;
  return error && error.message ? error.message : String(error);
}

/** Whether `path` is `folder` or lies below it, compared as texts with repeated "/" folded. */
export function isInsidePath(path, folder) {
  const key = (p) => p.replace(/\/+/g, '/').replace(/\/+$/, '');
  if (folder === '') return false;
  const outer = key(folder);
  if (outer === '') return path.startsWith('/');
  const inner = key(path);
  return inner.startsWith(outer) && (inner.length === outer.length || inner[outer.length] === '/');
}

// ---------------------------------------------------------------------------------------------
// A brain-root setting the guards cannot honour.

/** The refused brain-root setting for a run in a folder ({reason, value, source, otherBrain?}), or null. */
export { locateBrain };



