// Where the brain lives: the brain root the install stamp declares, refused when it cannot be
// trusted (not a text, empty, absolute, leading out of the repository, more than one, resolving
// nowhere or beside a second brain), and the default `.ai` when none is declared; and how a JSON
// file the kit relies on is read: absent, unreadable, not UTF-8, not JSON, a key declared twice, or
// its value.

import { existsSync, lstatSync, readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { dirname, isAbsolute, join, normalize, relative, resolve, sep } from 'node:path';
import { findDuplicateJsonKeys, listWithMore } from './customer-write.mjs';

const STAMP_LIMIT = 16 * 1024 * 1024;
const DEFAULT_ROOT = '.ai';
/** The entries that mark a folder as a repository's top, tried in this order. */
export const REPOSITORY_MARKERS = Object.freeze(['.git', '.hg', '.svn']);

/** The coverage class each kind of scan boundary stands in: examined, deliberately left, covered elsewhere, or lost. */
export const COVERAGE_CLASSES = Object.freeze({ examined: 'examined', excluded: 'deliberate-boundary', elsewhere: 'already-covered', lost: 'coverage-loss' });

/** The install stamp's path relative to the repository. */
export const INSTALL_STAMP_REL = 'tools/brain/brain-kit.json';

/** What a document that cannot be read as one leaves, by why: the state its reading records and the scan boundary it is. */
export const DOCUMENT_READ_STATES = Object.freeze({
  unreadable: Object.freeze({ readState: 'unreadable', boundary: 'unreadable-file' }),
  undecodable: Object.freeze({ readState: 'undecodable', boundary: 'undecodable-file' }),
});

/** What reading a JSON file gives: not there, not readable, not UTF-8, not JSON, declaring a key twice, or its value. */
export const JSON_READ_STATES = Object.freeze({
  absent: 'absent',
  unreadable: 'unreadable',
  undecodable: 'undecodable',
  invalid: 'invalid-json',
  duplicateKeys: 'duplicate-keys',
  parsed: 'parsed',
});

/** The bytes of `path` as UTF-8 text, or null when they are not valid UTF-8. */
export function validUtf8(bytes) {
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? text : null;
}

// The reads of one request that writes nothing, such as a status: while it runs, a file is read from
// the disk once, and what that read gave (or how it failed) answers every later read of the same
// path. Nothing is kept past the request, and outside one every read goes to the disk.
let requestReads = null;

/** `answer()` run as one request that writes nothing, in which each file is read once. */
export function asOneReadingRequest(answer) {
  if (requestReads !== null) return answer();
  requestReads = { files: new Map(), derived: new Map() };
  try {
    return answer();
  } finally {
    requestReads = null;
  }
}

function requestRead(path) {
  let read = requestReads.files.get(path);
  if (read === undefined) {
    try {
      read = { bytes: readFileSync(path), text: null };
    } catch (error) {
      read = { error };
    }
    requestReads.files.set(path, read);
  }
  if (read.error !== undefined) throw read.error;
  return read;
}

/** The bytes of the file at `path`, as `readFileSync(path)` gives them (or throws); never to be changed. */
export function readFileBytes(path) {
  return requestReads === null ? readFileSync(path) : requestRead(path).bytes;
}

/** The text of the file at `path`, as `readFileSync(path, 'utf8')` gives it (or throws). */
export function readFileText(path) {
  if (requestReads === null) return readFileSync(path, 'utf8');
  const read = requestRead(path);
  read.text ??= read.bytes.toString('utf8');
  return read.text;
}

/** What `derive()` gives, made once in a request under `key` (made afresh outside one). */
export function oncePerRequest(key, derive) {
  if (requestReads === null) return derive();
  const { derived } = requestReads;
  if (!derived.has(key)) derived.set(key, derive());
  return derived.get(key);
}

// A file read whole as the engine reads one: {bytes} or {missing} or {error}, refusing anything
// but a regular file and anything larger than `limit`.
export function readFileLimited(path, limit) {
  let stat;
  try {
    stat = statSync(path);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { missing: true };
    return { error };
  }
  if (!stat.isFile()) return { error: { code: stat.isDirectory() ? 'EISDIR' : 'not-a-file' } };
  if (stat.size > limit) return { error: { code: 'too-large' } };
  try {
    const bytes = readFileBytes(path);
    return bytes.length > limit ? { error: { code: 'too-large' } } : { bytes };
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { missing: true };
    return { error };
  }
}

// How deeply the lists and objects of a JSON text nest, found by its brackets outside strings; the
// engine reads JSON nested this deeply as not JSON.
const JSON_NESTING_LIMIT = 128;
function nestingDepth(text) {
  let depth = 0;
  let deepest = 0;
  for (let at = 0; at < text.length; ++at) {
    const c = text.charCodeAt(at);
    if (c === 0x22) {
      for (++at; at < text.length && text.charCodeAt(at) !== 0x22; ++at) if (text.charCodeAt(at) === 0x5c) ++at;
    } else if (c === 0x7b || c === 0x5b) {
      deepest = Math.max(deepest, ++depth);
    } else if (c === 0x7d || c === 0x5d) {
      --depth;
    }
  }
  return deepest;
}

// Whether a JSON text nests as deeply as the engine refuses: a text with fewer opening brackets
// than that, inside strings or out, cannot, and is not walked.
function nestsTooDeeply(text) {
  let openers = 0;
  for (const bracket of ['{', '[']) {
    for (let at = text.indexOf(bracket); at >= 0 && openers < JSON_NESTING_LIMIT; at = text.indexOf(bracket, at + 1)) ++openers;
  }
  return openers >= JSON_NESTING_LIMIT && nestingDepth(text) >= JSON_NESTING_LIMIT;
}

const JSON_STATE_SENTENCES = Object.freeze({
  absent: 'the file does not exist.',
  unreadable: 'the file exists but could not be read from disk.',
  undecodable: 'its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you.',
  'invalid-json': 'its text is not valid JSON.',
  'duplicate-keys': 'it is valid JSON but declares the same key more than once, so two values claim one field and which one the file means is ambiguous.',
  parsed: '',
});

/** The plain sentence of a state of `readJsonFile` (the empty text for "parsed"); undefined for any other word. */
export function jsonFileStateSentence(state) {
  return Object.prototype.hasOwnProperty.call(JSON_STATE_SENTENCES, state) ? JSON_STATE_SENTENCES[state] : undefined;
}

/**
 * The text each parsed JSON object was read from, for the readers that must tell how a number was
 * written (JSON.parse reads 2.0 as 2).
 */
export const jsonSourceTexts = new WeakMap();

// A JSON text declares a key twice only when it holds more keys than the document parsed from it:
// the quote that closes a key stands before a colon, and such a quote inside a string only adds to
// the count. A text that ends no more keys than its document holds declares each once, and is not
// walked for the keys it repeats.
const KEY_END = /"[\t\n\r ]*:/g;
function keyEnds(text) {
  KEY_END.lastIndex = 0;
  let n = 0;
  while (KEY_END.test(text)) ++n;
  return n;
}
function keysIn(value) {
  if (value === null || typeof value !== 'object') return 0;
  let n = 0;
  if (Array.isArray(value)) {
    for (const item of value) n += keysIn(item);
    return n;
  }
  for (const key of Object.keys(value)) n += 1 + keysIn(value[key]);
  return n;
}

// What the bytes of a JSON file are as the engine checks them: {state, detail}, with the text
// (`body`, past any byte-order marks) and the `document` parsed from it when they are JSON.
function judgedJson(bytes) {
  const states = JSON_READ_STATES;
  const failed = (state) => ({ state, detail: JSON_STATE_SENTENCES[state] });
  const text = validUtf8(bytes);
  if (text === null) return failed(states.undecodable);
  let body = text;
  while (body.charCodeAt(0) === 0xfeff) body = body.slice(1);
  let document;
  try {
    document = JSON.parse(body);
  } catch {
    return failed(states.invalid);
  }
  if (nestsTooDeeply(body)) return failed(states.invalid);
  const duplicates = keyEnds(body) === keysIn(document) ? [] : findDuplicateJsonKeys(body);
  if (duplicates.length > 0) {
    return { state: states.duplicateKeys, detail: `it is valid JSON but declares the same key more than once (${listWithMore(duplicates, 4)}), so two values claim one field and which one the file means is ambiguous.` };
  }
  return { state: states.parsed, detail: '', body, document };
}

/** A JSON file read as the engine checks one: {state, document?, detail}; a duplicate key's detail names the keys. */
export function readJsonFile(path) {
  const states = JSON_READ_STATES;
  const read = readFileLimited(path, STAMP_LIMIT);
  if (read.missing) return { state: states.absent, detail: JSON_STATE_SENTENCES[states.absent] };
  if (read.error) return { state: states.unreadable, detail: JSON_STATE_SENTENCES[states.unreadable] };
  // In a request the file's bytes are those of its first read, so they are judged once however
  // many readers ask; each reader still gets a document of its own to keep.
  const judged = oncePerRequest(`json-file\0${path}`, () => judgedJson(read.bytes));
  if (judged.state !== states.parsed) return { state: judged.state, detail: judged.detail };
  let { document } = judged;
  if (document === undefined) document = JSON.parse(judged.body);
  else judged.document = undefined;
  if (document !== null && typeof document === 'object') jsonSourceTexts.set(document, judged.body);
  return { state: states.parsed, document, detail: '' };
}

/** The folder names the product may leave out of a scan, each with its reason. */
export const DECLARED_EXCLUSIONS = Object.freeze({
  '.git': 'version-control internals: machine-written object storage, not authored content, and not a surface any agent reads',
  '.hg': "Mercurial's internals, for the same reason as `.git`",
  '.svn': "Subversion's internals, for the same reason as `.git`",
  node_modules: 'an installed dependency tree: content this repository did not author and cannot correct, potentially enormous, and rewritten wholesale by the package manager',
  'runtime-evidence': 'captured evidence this product itself writes: an output of a run, never an input to one',
  '.github': "platform workflow configuration, checked by the platform rather than by this product's document rules",
  out: 'a build output directory: generated from authored sources that are themselves scanned',
  dist: 'a build output directory: generated from authored sources that are themselves scanned',
  build: 'a build output directory: generated from authored sources that are themselves scanned',
});

/** Which names each scan leaves out, by the scan's purpose. */
export const EXCLUSION_PURPOSES = Object.freeze({
  'agent-surface-walk': Object.freeze(['.git', '.hg', '.svn', 'node_modules']),
  'guard-document-scan': Object.freeze(['.git', 'node_modules', 'runtime-evidence', '.github']),
  'brain-structure-scan': Object.freeze(['.git', 'node_modules', 'runtime-evidence']),
  'reference-corpus-scan': Object.freeze(['node_modules', '.git', 'out']),
  'derivation-corpus-scan': Object.freeze(['.git', 'node_modules', 'runtime-evidence', 'out', 'dist', 'build']),
});

/** The reason the product declares for leaving `name` out of a scan, or null. */
export function declaredExclusionReason(name) {
  return Object.prototype.hasOwnProperty.call(DECLARED_EXCLUSIONS, name) ? DECLARED_EXCLUSIONS[name] : null;
}

/** The names a scan of `purpose` leaves out; none for a purpose not declared. */
export function exclusionsFor(purpose) {
  return Object.prototype.hasOwnProperty.call(EXCLUSION_PURPOSES, purpose) ? EXCLUSION_PURPOSES[purpose] : [];
}

/** The brain documents a folder must hold to count as a real brain. */
export const BRAIN_CHARTER_FILES = Object.freeze(['00_NAVIGATION.md', 'PROJECT-BRAIN.md']);

/** The install stamp's path in a repository. */
export function installStampPath(repository) {
  return join(repository, 'tools', 'brain', 'brain-kit.json');
}

/** The parsed install stamp at `path`, or undefined when it is absent, unreadable or not JSON. */
export function readStamp(path) {
  try {
    const stat = lstatSync(path);
    if (!stat.isFile() || stat.size > STAMP_LIMIT) return undefined;
    let text = readFileText(path);
    while (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** `path` with its longest existing prefix resolved through links, the rest appended as written. */
export function weaklyCanonical(path) {
  let head = resolve(path);
  const tail = [];
  for (;;) {
    try {
      const real = realpathSync(head);
      return tail.length ? join(real, ...tail.reverse()) : real;
    } catch {
      const parent = dirname(head);
      if (parent === head) return normalize(resolve(path));
      tail.push(head.slice(parent.length).replace(/^[/\\]+/, ''));
      head = parent;
    }
  }
}

function repositoryTop(start) {
  for (let at = start; ; at = dirname(at)) {
    if (REPOSITORY_MARKERS.some((marker) => existsSync(join(at, marker)))) return at;
    if (dirname(at) === at) return null;
  }
}

const canonicalOrNormal = (path) => {
  try {
    return realpathSync(path);
  } catch {
    return resolve(path);
  }
};
const existsFollowed = (path) => {
  try {
    statSync(path);
    return true;
  } catch {
    return false;
  }
};
// A folder as compared: folded lexically and without a trailing separator.
const folderKey = (path) => {
  const out = normalize(path);
  return out.length > 1 && out.endsWith(sep) ? out.slice(0, -1) : out;
};
const jsOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * Where the brain named `rootName` is for a run in `folder`: the folders looked in on the way up,
 * nearest first, to the repository's top (to the top of the path outside a repository), the first
 * in which the brain root exists, links followed, and the outcome.
 */
export function repositoryContext(folder, rootName) {
  const from = weaklyCanonical(folder);
  const top = repositoryTop(from);
  const repositoryRoot = top === null ? null : canonicalOrNormal(top);
  const location = { from, at: null, ascended: false, checked: [], rootName, repositoryRoot, brainPath: null, outcome: '' };
  for (let at = from; ; at = dirname(at)) {
    location.checked.push(at);
    if (existsFollowed(join(at, rootName))) {
      location.at = at;
      location.brainPath = join(at, rootName);
      location.ascended = folderKey(at) !== folderKey(from);
      location.outcome = location.ascended ? 'ascended' : 'at-invocation';
      return location;
    }
    if ((repositoryRoot !== null && folderKey(at) === folderKey(repositoryRoot)) || dirname(at) === at) break;
  }
  location.outcome = repositoryRoot === null ? 'absent-no-repository' : repositoryRoot === from ? 'absent-at-repository-root' : 'absent-below-repository-root';
  return location;
}

/**
 * The first real brain (a folder holding every charter file) among `searched` and the folders or
 * links directly in `base`, in the order of their path texts, leaving out the folder `exclude`
 * names however it is reached; null when there is none.
 */
export function findOtherBrain(base, searched, exclude) {
  const candidates = [];
  const add = (folder) => {
    if (!candidates.some((c) => folderKey(c) === folderKey(folder))) candidates.push(folder);
  };
  for (const folder of searched) add(folder);
  let listed = [];
  try {
    listed = readdirSync(base, { withFileTypes: true })
      .filter((e) => e.isDirectory() || e.isSymbolicLink())
      .map((e) => join(base, e.name));
  } catch {
    listed = [];
  }
  listed.sort(jsOrder);
  for (const folder of listed) add(folder);
  candidates.sort(jsOrder);
  const excluded = exclude ? folderKey(canonicalOrNormal(exclude)) : null;
  for (const candidate of candidates) {
    if (excluded !== null && folderKey(canonicalOrNormal(candidate)) === excluded) continue;
    if (BRAIN_CHARTER_FILES.every((name) => existsFollowed(join(candidate, name)))) return candidate;
  }
  return null;
}

/** `path` as shown to a person: the rest of it below `base` with "/" separators ("." for `base` itself), else the whole path. */
export function relativeDisplayPath(path, base) {
  if (base) {
    const inner = folderKey(path);
    const outer = folderKey(base);
    if (inner === outer) return '.';
    const prefix = outer.endsWith(sep) ? outer : outer + sep;
    if (inner.startsWith(prefix)) return inner.slice(prefix.length).split('\\').join('/');
  }
  return path;
}

/**
 * The install stamp that governs `folder`: {folder, read}, the nearest folder up to the repository's
 * top holding one and how it read (`readJsonFile`), else `folder` and null. A stamp that is there but
 * cannot be read as JSON still governs; one that cannot be read at all does not.
 */
function governingStamp(folder) {
  let start;
  try {
    start = realpathSync(folder);
  } catch {
    start = resolve(folder);
  }
  const top = repositoryTop(start);
  for (let at = start; ; at = dirname(at)) {
    const read = readJsonFile(installStampPath(at));
    if (read.state !== JSON_READ_STATES.absent && read.state !== JSON_READ_STATES.unreadable) return { folder: at === start ? folder : at, read };
    if (at === top || dirname(at) === at) return { folder, read: null };
  }
}

/**
 * What one configured `brainRoot` value means ({root, refusal, configured}): trimmed as String
 * trim() trims, a backslash read as "/", refused when absolute (a leading "/" or a drive letter
 * and ":") or when any segment is "..", kept otherwise without its trailing "/". No value, or
 * null, configures nothing; a refusal answers the default root with its code.
 */
export function brainRootFromValue(value) {
  const refused = (refusal) => ({ root: DEFAULT_ROOT, refusal, configured: false });
  if (value === undefined || value === null) return { root: DEFAULT_ROOT, refusal: null, configured: false };
  if (typeof value !== 'string') return refused(Array.isArray(value) && value.length > 1 ? 'multiple-roots' : 'not-a-string');
  let root = value.trim();
  if (root === '') return refused('empty');
  root = root.replaceAll('\\', '/');
  if (root[0] === '/' || /^[A-Za-z]:/.test(root)) return refused('absolute');
  if (root.split('/').includes('..')) return refused('escapes-repository');
  return { root: root.replace(/\/+$/, ''), refusal: null, configured: true };
}

// The `brainRoot` member of an install stamp as `read` (`readJsonFile`, or null for none) holds it;
// undefined when the stamp is absent, cannot be read as one unambiguous JSON object, or has none.
function rootValueOf(read) {
  const stamp = read?.document;
  if (read?.state !== JSON_READ_STATES.parsed || stamp === null || typeof stamp !== 'object' || Array.isArray(stamp)) return undefined;
  return Object.prototype.hasOwnProperty.call(stamp, 'brainRoot') ? stamp.brainRoot : undefined;
}

// The `brainRoot` member of the install stamp directly under `folder`, as `rootValueOf` reads it.
const configuredRootValue = (folder) => rootValueOf(readJsonFile(installStampPath(folder)));

/**
 * The repository root a run in `folder` is about: the nearest folder at or above it, up to the
 * repository's top, in which the brain root resolves; else the folder of the install stamp that
 * governs it; else `folder` itself, which a refused brain-root setting also leaves as it is.
 */
export function brainRootOrigin(folder) {
  const { refusal, origin, configured } = locate(folder);
  if (refusal) return folder;
  const found = repositoryContext(folder, brainRootFromValue(configured).root).at ?? origin;
  return folderKey(canonicalOrNormal(found)) === folderKey(canonicalOrNormal(folder)) ? folder : found;
}

// Why the value the stamp gives its brain root cannot be used, or null when it stands (or none is
// configured): {outcome, configured}. A root whose text stays inside can still lead out through a
// link.
function configuredRootRefusal(origin, value) {
  const decision = brainRootFromValue(value);
  if (decision.refusal) return { outcome: decision.refusal, configured: value };
  if (!decision.configured) return null;
  const base = weaklyCanonical(origin);
  const inside = relative(base, weaklyCanonical(join(origin, decision.root)));
  if (inside === '..' || inside.startsWith('..' + sep) || isAbsolute(inside)) return { outcome: 'escapes-repository', configured: value };
  return null;
}

/**
 * The refused brain-root setting for a run in `folder` ({reason, value, source, otherBrain?}), or
 * null when it stands (or none is configured). A configured root that resolves nowhere while a real
 * brain stands beside it, or that resolves while a second one does, is refused too; beside means the
 * install's own folder, its immediate subfolders and every folder between the run's folder and the
 * install.
 */
export function locateBrain(folder) {
  return locate(folder).refusal;
}

// What `locateBrain` finds for `folder` ({refusal, origin, configured}), with the folder of the
// governing install stamp and the brain root value it configures, read from the stamp once.
function locate(folder) {
  const { folder: origin, read } = governingStamp(folder);
  const configured = rootValueOf(read);
  const located = (refusal) => ({ refusal, origin, configured });
  if (configured === undefined || configured === null) return located(null);
  const refusal = configuredRootRefusal(origin, configured);
  if (refusal) {
    const value = typeof refusal.configured === 'string' ? refusal.configured : JSON.stringify(refusal.configured);
    return located({ reason: refusal.outcome, value, source: INSTALL_STAMP_REL });
  }
  const context = repositoryContext(folder, brainRootFromValue(configured).root);
  const base = canonicalOrNormal(origin);
  const other = findOtherBrain(base, context.checked, context.brainPath);
  if (other === null) return located(null);
  const reason = context.brainPath !== null ? 'another-brain-beside-the-configured-root' : 'resolves-nowhere-beside-a-real-brain';
  return located({ reason, value: configured, source: INSTALL_STAMP_REL, otherBrain: relativeDisplayPath(other, base) });
}

function weaklyCanonicalOrAbsolute(folder) {
  let head = resolve(folder);
  const tail = [];
  for (;;) {
    try {
      return join(realpathSync(head), ...tail.reverse());
    } catch {
      const parent = dirname(head);
      if (parent === head) return resolve(folder);
      tail.push(head.slice(parent.length).replace(/^\/+/, ''));
      head = parent;
    }
  }
}

function repositoryRootAbove(from) {
  for (let at = from; ; at = dirname(at)) {
    try {
      lstatSync(join(at, '.git'));
      return at;
    } catch {
      // not here
    }
    if (dirname(at) === at) return null;
  }
}

/** Where the brain for a command run in `folder` is: the nearest folder up to the repository's top holding the brain root. */
export function brainLocation(folder) {
  const rootName = resolveBrainRoot(brainRootOrigin(folder));
  const from = weaklyCanonicalOrAbsolute(folder);
  const repositoryRoot = repositoryRootAbove(from);
  const location = { from, at: null, ascended: false, refusal: locateBrain(folder) };
  for (let at = from; ; at = dirname(at)) {
    let isFolder = false;
    try {
      isFolder = statSync(join(at, rootName)).isDirectory();
    } catch {
      isFolder = false;
    }
    if (isFolder) {
      location.at = at;
      location.ascended = at !== from;
      return location;
    }
    if (repositoryRoot === null || at === repositoryRoot || dirname(at) === at) break;
  }
  return location;
}

/** Why the brain root configured for a run in `repository` is refused ({outcome, configured}), or null when it stands. */
export function brainRootRefusal(repository) {
  const { refusal, configured } = locate(repository);
  if (!refusal) return null;
  return { outcome: refusal.reason, configured };
}

/** The brain root's name relative to the repository, as its own install stamp declares it. */
export function resolveBrainRoot(repository) {
  return brainRootFromValue(configuredRootValue(repository)).root;
}

/**
 * The brain root a repository declares: `{ refused: true, configOutcome, configured }` when the
 * setting is refused, otherwise `{ refused: false, rootName }`.
 */
export function declaredBrainRoot(repository) {
  const refusal = brainRootRefusal(repository);
  if (refusal) return { refused: true, configOutcome: refusal.outcome, configured: refusal.configured };
  return { refused: false, rootName: resolveBrainRoot(repository) };
}
