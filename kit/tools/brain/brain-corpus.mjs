// The brain's documents and what their headers declare: every Markdown document under the brain's
// roots with its authority class, layer, standing, short name (Cited-As) and last verification date
// (Verified-At), the short names claimed twice and every place the walk could not read; the header
// vocabularies those readings use; the documents every brain must have; and why a configured brain
// root is refused, in the words every command gives.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, isAbsolute, join } from 'node:path';
import { installStampPath, readFileBytes, resolveBrainRoot } from './filesystem-authority.mjs';
import { checkAuthorityClass, classifyHeaderValues, newScanBoundary, readTextHeaderFields, recogniseLayer, recogniseStanding, scanFilesFor } from './brain-guards.mjs';

export const AUTHORITY_CLASSES = Object.freeze(['CANONICAL', 'WITNESS', 'DERIVED', 'ABSTRACTED', 'PROPOSED']);
/** The classes as a sentence names them. */
export const AUTHORITY_CLASS_NAMES = AUTHORITY_CLASSES.join(', ');
/** The states of a document's Authority-Class reading. */
export const AUTHORITY_CLASS_STATES = Object.freeze(['missing', 'valid', 'duplicate-identical', 'unknown', 'malformed', 'conflicting', 'ambiguous']);
export const AUTHORITY_CLASS_FIELDS = Object.freeze(['AUTHORITY-CLASS']);
export const AUTHORITY_CLASS_PROJECTION = Object.freeze({ classes: AUTHORITY_CLASSES, states: AUTHORITY_CLASS_STATES, fields: AUTHORITY_CLASS_FIELDS });

export const LAYERS = Object.freeze(['L0', 'L1', 'L2', 'L3', 'L4', 'Projection']);
export const LAYER_NAMES = LAYERS.join(', ');
export const LAYER_FIELDS = Object.freeze(['LAYER']);
export const LAYER_PROJECTION = Object.freeze({ layers: LAYERS, fields: LAYER_FIELDS });
/** The layer a declared value names by its leading token, or null. */
export function layerName(value) {
  const name = recogniseLayer(value);
  return name !== null && LAYERS.includes(name) ? name : null;
}

export const STANDINGS = Object.freeze(['Research Candidate', 'Ratified', 'Amended-through', 'In force', 'Contested', 'Superseded', 'Withdrawn', 'Retired', 'Historical']);
export const STANDING_NAMES = STANDINGS.join(', ');
export const STANDING_FIELDS = Object.freeze(['STANDING']);
/** The standing a declared value begins with, or null. */
export function standingName(value) {
  const name = recogniseStanding(value);
  return name !== null && STANDINGS.includes(name) ? name : null;
}
/** What a standing means for the documents the brain reads: whether it is left unresolved. */
export function standingRow(standing) {
  if (!STANDINGS.includes(standing)) return null;
  return Object.freeze({ standing, unresolved: standing === 'Contested' });
}

/** Which classes may govern what an agent does, and which only describe or propose. */
export const AUTHORITY_GOVERNANCE = Object.freeze({ governs: Object.freeze(['CANONICAL']), describes: Object.freeze(['WITNESS', 'DERIVED', 'ABSTRACTED']), proposes: Object.freeze(['PROPOSED']) });
export function mayGovern(authorityClass) {
  return AUTHORITY_GOVERNANCE.governs.includes(authorityClass);
}

export const BRAIN_ROOT_DEFAULT = '.ai';
export const GOVERNED_RECORD_NAME = 'DECISIONS-LEDGER.md';
/** Each refusal of a configured brain root with the sentence that says why. */
export const ROOT_CONFIG_OUTCOMES = Object.freeze({
  'not-a-string': 'the configured Brain root is not a text value, so this product cannot tell which directory you meant',
  empty: 'the configured Brain root is empty, so this product cannot tell which directory you meant',
  absolute:
    'the configured Brain root is an absolute path; it must be relative to the repository, so the same setting works on every machine that clones it',
  'escapes-repository':
    'the configured Brain root points outside this repository; a brain this product governs must live inside the repository it governs',
  'multiple-roots':
    'more than one Brain root is configured; exactly one is supported, and checking the first while ignoring the rest would report a clean result over ground nobody opened',
  'resolves-nowhere-beside-a-real-brain':
    'the configured Brain root does not exist, but a directory carrying a required authority file does \u2014 so this product would have reported nothing while your brain sat somewhere else',
  'another-brain-beside-the-configured-root':
    "the configured Brain root exists, and so does a second directory carrying this product's own charter files \u2014 a repository has exactly one brain, so this product will not report on one while saying nothing about the other. Delete or rename the one you are not governing",
});
/** The brain root of a repository as repository-relative text with "/" separators. */
export function brainRootName(repository) {
  return resolveBrainRoot(repository) || BRAIN_ROOT_DEFAULT;
}

/**
 * The lines that tell the person a refused brain-root setting stopped the check: where it was set
 * and why it was refused, what it is set to, and where a second brain stands when one was found.
 */
export function brainRootRefusalLines(repository, refusal, present) {
  const sentence = ROOT_CONFIG_OUTCOMES[refusal.reason] ?? 'the configured Brain root was refused';
  const lines = [
    `zuv Izive root configured in ${present(refusal.source)} was refused: ${sentence}`,
    `  brainRoot is set to ${present(refusal.value)}. NOTHING was checked \u2014 this is not a pass, and this product has NOT quietly fallen back to its default: a check that silently looked somewhere other than where you configured would report a clean result over ground nobody opened.`,
  ];
  if (refusal.otherBrain !== undefined) {
    lines.push(`  A brain IS present at ${present(refusal.otherBrain)} \u2014 searched: the install's own directory and its immediate subdirectories, plus every directory between the invocation directory and the install. A brain nested deeper than that is not searched for, and this product does not claim it would have been found.`);
  }
  return lines;
}

const REQUIRED_READ_LIMIT = 64 << 20;

/** The six documents a brain folder carries, with what each is and what its absence means. */
export const REQUIRED_DOCUMENTS = Object.freeze([
  { name: 'DECISIONS-LEDGER.md', role: 'the governed record', absence: 'blocking' },
  { name: '00_NAVIGATION.md', role: 'the entry point every agent projection names', absence: 'blocking' },
  { name: 'PROJECT-BRAIN.md', role: 'the charter the boot sequence names', absence: 'blocking' },
  { name: 'CURRENT-REALITY.md', role: 'the witness projection', absence: 'reported' },
  { name: 'EXECUTION-QUEUE.md', role: 'the intent projection', absence: 'reported' },
  { name: 'CHANGELOG-DELTA.md', role: 'the history projection the adapter block instructs agents to write', absence: 'reported' },
]);

// A file read whole: {bytes}, {missing, code} or {error, code, tooLarge}.
export function readWhole(path, limit) {
  let stat;
  try {
    stat = statSync(path);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { missing: true, code: error.code };
    return { error: true, code: error.code };
  }
  if (!stat.isFile()) return { error: true, code: stat.isDirectory() ? 'EISDIR' : 'not-a-file' };
  if (stat.size > limit) return { error: true, tooLarge: true };
  try {
    return { bytes: readFileBytes(path) };
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { missing: true, code: error.code };
    return { error: true, code: error.code };
  }
}

const readableWhole = (path) => readWhole(path, REQUIRED_READ_LIMIT).bytes !== undefined;

/** Whether `folder` is a brain: an install stamp beside it, or one of the required documents in it. */
export function isBrainFolder(folder) {
  const parent = dirname(folder);
  if (parent !== folder && readableWhole(installStampPath(parent))) return true;
  return REQUIRED_DOCUMENTS.some((d) => readableWhole(join(folder, d.name)));
}

/** Each required document's presence in `folder`: present, absent, misnamed or unreadable. */
export function requiredDocumentsPresence(folder) {
  let listing = null;
  try {
    listing = readdirSync(folder);
  } catch {
    listing = null;
  }
  return REQUIRED_DOCUMENTS.map((document) => {
    if (listing && !listing.includes(document.name)) {
      const lower = document.name.toLowerCase();
      const other = listing.find((name) => name.toLowerCase() === lower);
      if (other !== undefined) return { document, state: 'misnamed', actualName: other };
    }
    const read = readWhole(join(folder, document.name), REQUIRED_READ_LIMIT);
    if (read.bytes) return { document, state: 'present' };
    if (read.missing) return { document, state: 'absent', errorCode: read.code === 'ENOTDIR' ? 'ENOTDIR' : 'ENOENT' };
    return { document, state: 'unreadable', errorCode: read.code === 'EACCES' ? 'EACCES' : read.code === 'EISDIR' ? 'EISDIR' : 'unknown' };
  });
}

/** The documents every brain must have, in the order they are reported. */
export const REQUIRED_AUTHORITY_FILES = REQUIRED_DOCUMENTS;
export const SPINE_MEMBER_NAMES = Object.freeze(REQUIRED_AUTHORITY_FILES.map((d) => d.name));
export function authorityFile(name) {
  return REQUIRED_AUTHORITY_FILES.find((d) => d.name === name) ?? null;
}
export const AUTHORITY_STATES = Object.freeze(['present', 'absent', 'misnamed', 'unreadable']);
/** What a required document that is not present costs: its own absence grade. */
export const AUTHORITY_CONSEQUENCES = Object.freeze({ none: 0, reported: -1, blocking: -2 });
export function authorityConsequence(entry) {
  return entry.state === 'present' ? 'none' : entry.document.absence;
}
export function isBlockingConsequence(consequence) {
  return consequence === 'blocking';
}
/** The sort rank of a consequence: the more it costs, the earlier it is shown. */
export function consequenceRank(consequence) {
  return AUTHORITY_CONSEQUENCES[consequence] ?? 0;
}
/** The required documents of a brain folder as they stand, each with what its state costs. */
export function requiredAuthorityRows(brainFolder) {
  return requiredDocumentsPresence(brainFolder).map((entry) => ({ ...entry, consequence: authorityConsequence(entry) }));
}

// ---------------------------------------------------------------------------------------------
// The derivation corpus.

const DOCUMENT_LIMIT = 16 << 20;
const LABELS = ['CITED-AS', ...LAYER_FIELDS, ...AUTHORITY_CLASS_FIELDS, ...STANDING_FIELDS, 'VERIFIED-AT'];
const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

const isDirectory = (path) => {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
};

// The path's elements as a lexical path has them: the root, then each name, empty names dropped.
function elements(path) {
  const parts = path.split('/').filter((p, i) => p !== '' || i === 0);
  if (parts[0] === '') parts[0] = '/';
  return parts.filter((p) => p !== '');
}

// `file` relative to `base` lexically, as a path library does it without looking at the disk.
function lexicallyRelative(file, base) {
  const a = elements(file);
  const b = elements(base);
  if ((a[0] === '/') !== (b[0] === '/')) return '';
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  if (i === a.length && i === b.length) return '.';
  let up = 0;
  for (const part of b.slice(i)) {
    if (part === '..') --up;
    else if (part !== '.') ++up;
  }
  if (up < 0) return '';
  if (up === 0 && i === a.length) return '.';
  return [...Array(up).fill('..'), ...a.slice(i)].join('/');
}

/** The path of `file` as shown: relative to the repository when it lies under it, else whole, with "/" separators. */
export function displayPath(repository, file) {
  if (repository !== '' && file.length > repository.length + 1 && file.startsWith(repository) && file[repository.length] === '/' && !repository.endsWith('/')) {
    const rest = file.slice(repository.length);
    if (!rest.includes('/./') && !rest.includes('/../')) return file.slice(repository.length + 1);
  }
  // A backslash is a character of a name here, never a separator: it is shown as it stands.
  const relative = lexicallyRelative(file, repository);
  const inside = relative !== '' && relative.split('/')[0] !== '..';
  return inside ? relative : file;
}

const joined = (folder, name) => (folder.endsWith('/') ? folder + name : `${folder}/${name}`);

// The documents the derivation corpus scan lists under each root, and the places it did not look
// into, every path shown relative to the repository. A root that is itself a document is listed
// by its own path.
function corpusFiles(repository, roots, index) {
  const files = [];
  for (const root of roots) {
    const folder = isAbsolute(root) ? root : joined(repository, root);
    const scanned = scanFilesFor(folder, 'derivation-corpus-scan');
    const walked = isDirectory(folder);
    for (const file of scanned.files) {
      const path = walked ? joined(folder, file.path) : file.path;
      files.push({ path, display: displayPath(repository, path), regular: !file.link });
    }
    for (const b of scanned.boundaries) index.skips.push({ ...b, path: displayPath(repository, b.path === '.' ? folder : joined(folder, b.path)) });
  }
  return files;
}

// A document's text, read whole as UTF-8 by Node itself; or why one cannot be
// read as a document. A text holding U+FFFD may have been repaired as it was read, so only then are
// its bytes read again and judged strictly. The bound is on the bytes: a text too short to exceed
// it is not asked. A document is read past a request's reads: the scan reads each one once, and
// keeping a whole brain's texts for the rest of a status costs more than it saves.
function readDocumentText(path) {
  const text = readFileSync(path, AS_UTF8);
  if (text.includes('\ufffd')) {
    const bytes = readFileSync(path);
    if (bytes.length > DOCUMENT_LIMIT) return TOO_LARGE;
    try {
      return utf8.decode(bytes);
    } catch {
      return UNDECODABLE;
    }
  }
  return text.length * 3 > DOCUMENT_LIMIT && Buffer.byteLength(text, 'utf8') > DOCUMENT_LIMIT ? TOO_LARGE : text;
}
// Named as an options object: Node copies an encoding given by its name into one of its own at
// every read.
const AS_UTF8 = Object.freeze({ encoding: 'utf8' });
const UNREADABLE = Object.freeze({ kind: 'unreadable-file', code: 'Other' });
const UNDECODABLE = Object.freeze({ kind: 'undecodable-file' });
const TOO_LARGE = Object.freeze({ kind: 'unreadable-file', code: 'FileTooLarge' });
// The kind of a failed read as the skip's evidence names it.
const READ_ERROR_KINDS = Object.freeze({ ENOENT: 'NotFound', ENOTDIR: 'NotFound', EACCES: 'PermissionDenied', EPERM: 'PermissionDenied', EISDIR: 'IsADirectory' });
const readFailure = (error) => ({ kind: 'unreadable-file', code: Object.prototype.hasOwnProperty.call(READ_ERROR_KINDS, error?.code) ? READ_ERROR_KINDS[error.code] : 'Other' });
// The skip of a document that could not be read as one.
const documentSkip = (path, failure) =>
  failure.kind === 'undecodable-file'
    ? newScanBoundary('undecodable-file', path, { readState: 'undecodable' })
    : newScanBoundary('unreadable-file', path, { code: failure.code, readState: 'unreadable' });

// The readings of a field's declared values, kept by the values: a brain's documents declare a
// few values many times. Each document gets its own copy of the reading, holding its own values;
// values longer than a declaration usually is are read afresh.
const READINGS_BOUND = 4096;
const KEPT_LENGTH = 256;
function rememberedReading(store, values, read) {
  // One value is its own key; any other number of values is keyed by its JSON in a store of its own.
  const single = values.length === 1;
  const kept = single ? store.one : store.many;
  const key = single ? values[0] : values.length === 0 ? '[]' : JSON.stringify(values);
  if (key.length > KEPT_LENGTH) return read(values);
  let r = kept.get(key);
  if (r === undefined) {
    r = read(values);
    if (kept.size >= READINGS_BOUND) kept.clear();
    kept.set(key, r);
  }
  return { values, unrecognised: copyOf(r.unrecognised), name: r.name, noteClasses: copyOf(r.noteClasses), state: r.state };
}
// Most readings list nothing, and an empty list is made afresh more cheaply than copied.
const copyOf = (list) => (list.length === 0 ? [] : list.slice());
const readingStore = () => ({ one: new Map(), many: new Map() });
const layerReadings = readingStore();
const authorityReadings = readingStore();
const standingReadings = readingStore();
const readLayer = (values) => classifyHeaderValues(values, layerName);
const readStanding = (values) => classifyHeaderValues(values, recogniseStanding);

function readDocument(file) {
  // Only a regular file is read: a pipe or a device named like a document would never end.
  let text;
  try {
    text = file.regular || statSync(file.path).isFile() ? readDocumentText(file.path) : UNREADABLE;
  } catch (error) {
    text = readFailure(error);
  }
  if (typeof text !== 'string') return { skip: documentSkip(file.display, text) };
  while (text.startsWith('\ufeff')) text = text.slice(1);
  const fields = readTextHeaderFields(text, LABELS, 'derivation');
  return {
    document: {
      path: file.display,
      citedAs: fields[0].length > 0 ? fields[0][0] : null,
      layer: rememberedReading(layerReadings, fields[1], readLayer),
      authority: rememberedReading(authorityReadings, fields[2], checkAuthorityClass),
      standing: rememberedReading(standingReadings, fields[3], readStanding),
      verifiedAt: fields[4].length > 0 ? fields[4][0] : null,
    },
  };
}

/**
 * The derivation corpus: the Markdown documents under each root (relative to the repository, or
 * absolute), as the derivation corpus scan lists them, with what their headers declare:
 * {documents, collisions, skips, offered, read}. A document reached through two roots counts once.
 * Never throws: every place not read (the walk's boundaries, then each document that could not be
 * read or decoded) is a skip.
 */
export function scanCorpus(repository, roots) {
  const index = { documents: [], collisions: [], skips: [], offered: 0, read: 0 };
  const files = corpusFiles(repository, roots, index);
  const seen = new Set();
  const unique = files.filter((f) => !seen.has(f.path) && seen.add(f.path));
  index.offered = unique.length;
  const firstClaim = new Map();
  for (const file of unique) {
    const reading = readDocument(file);
    if (!reading.document) {
      index.skips.push(reading.skip);
      continue;
    }
    ++index.read;
    const doc = reading.document;
    if (doc.citedAs !== null) {
      if (!firstClaim.has(doc.citedAs)) firstClaim.set(doc.citedAs, doc.path);
      else {
        const found = index.collisions.find((c) => c.name === doc.citedAs);
        if (found) found.paths.push(doc.path);
        else index.collisions.push({ name: doc.citedAs, paths: [firstClaim.get(doc.citedAs), doc.path] });
      }
    }
    index.documents.push(doc);
  }
  return index;
}
