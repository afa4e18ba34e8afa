// The derivation corpus: the Markdown documents under a brain's roots and what their headers
// declare (the Authority-Class, Layer and Standing readings, the short name a document is cited
// as and when it was last verified), with the names two documents claim and every place the walk
// did not read. Links are followed only while their real path stays inside the walked root.

import { readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { isAbsolute } from 'node:path';
import { checkAuthorityClass, classifyHeaderValues, readHeaderFields, recogniseLayer, recogniseStanding, splitTextLines, isInsidePath } from './brain-guards.mjs';
import { exclusionsFor } from './filesystem-authority.mjs';

const DOCUMENT_LIMIT = 16 << 20;
const EXCLUDED = new Set(exclusionsFor('derivation-corpus-scan'));
const LABELS = ['CITED-AS', 'LAYER', 'AUTHORITY-CLASS', 'STANDING', 'VERIFIED-AT'];
const strict = new TextDecoder('utf-8', { fatal: true });

const jsOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const joined = (folder, name) => (folder.endsWith('/') ? folder + name : `${folder}/${name}`);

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
  const relative = lexicallyRelative(file, repository);
  const inside = relative !== '' && relative.split('/')[0] !== '..';
  return (inside ? relative : file).replace(/\\/g, '/');
}

const isMarkdown = (name) => {
  const dot = name.lastIndexOf('.');
  return dot > 0 && name.slice(dot) === '.md';
};

function walk(w, folder) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    w.notes.push({ path: displayPath(w.repository, folder), kind: 'unreadable', unit: 'directory' });
    return;
  }
  entries.sort((a, b) => jsOrder(a.name, b.name));
  for (const entry of entries) {
    const path = joined(folder, entry.name);
    const link = entry.isSymbolicLink();
    let directory = entry.isDirectory();
    let real = '';
    if (link) {
      try {
        directory = statSync(path).isDirectory();
      } catch {
        directory = false;
      }
      try {
        real = realpathSync(path);
      } catch {
        real = '';
      }
      if (real !== '' && !isInsidePath(real, w.rootReal)) {
        w.notes.push({ path: displayPath(w.repository, path), kind: 'escapes-root', unit: directory ? 'directory' : 'file' });
        continue;
      }
    }
    if (directory) {
      if (EXCLUDED.has(entry.name)) continue;
      if (link && w.ancestors.includes(real)) {
        w.notes.push({ path: displayPath(w.repository, path), kind: 'cycle', unit: 'directory' });
        continue;
      }
      let own = real;
      if (!link) {
        try {
          own = realpathSync(path);
        } catch {
          own = '';
        }
      }
      w.ancestors.push(own);
      walk(w, path);
      w.ancestors.pop();
    } else if (isMarkdown(entry.name)) {
      w.files.push(path);
    }
  }
}

function readDocument(repository, file) {
  const path = displayPath(repository, file);
  let bytes;
  try {
    if (statSync(file).size > DOCUMENT_LIMIT) return { note: { path, kind: 'unreadable-file', unit: 'file' } };
    bytes = readFileSync(file);
  } catch {
    return { note: { path, kind: 'unreadable-file', unit: 'file' } };
  }
  let text;
  try {
    text = strict.decode(bytes);
  } catch {
    return { note: { path, kind: 'undecodable-file', unit: 'file' } };
  }
  while (text.startsWith('\ufeff')) text = text.slice(1);
  const fields = readHeaderFields(splitTextLines(text), LABELS, 'derivation');
  return {
    document: {
      path,
      authority: checkAuthorityClass(fields[2]),
      layer: classifyHeaderValues(fields[1], recogniseLayer),
      standing: classifyHeaderValues(fields[3], recogniseStanding),
      citedAs: fields[0].length > 0 ? fields[0][0] : null,
      verifiedAt: fields[4].length > 0 ? fields[4][0] : null,
    },
  };
}

/**
 * The Markdown documents under each of `roots` (relative to `repository`), in name order within
 * each folder: {documents, collisions, notes, offered, read}. A document reached through two
 * roots counts once. Never fails: an unreadable folder or file, or bytes that are not UTF-8,
 * become notes ({path, kind, unit}).
 */
export function scanDerivationCorpus(repository, roots) {
  const notes = [];
  const files = [];
  for (const root of roots) {
    const folder = isAbsolute(root) ? root : joined(repository, root);
    let real;
    try {
      if (!statSync(folder).isDirectory()) continue;
      real = realpathSync(folder);
    } catch {
      continue;
    }
    walk({ repository, rootReal: real, ancestors: [real], files, notes }, folder);
  }
  const seen = new Set();
  const offered = files.filter((f) => !seen.has(f) && seen.add(f));
  const documents = [];
  const collisions = [];
  const firstClaim = new Map();
  let read = 0;
  for (const file of offered) {
    const r = readDocument(repository, file);
    if (!r.document) {
      notes.push(r.note);
      continue;
    }
    ++read;
    const doc = r.document;
    if (doc.citedAs !== null) {
      if (!firstClaim.has(doc.citedAs)) firstClaim.set(doc.citedAs, doc.path);
      else {
        const found = collisions.find((c) => c.name === doc.citedAs);
        if (found) found.paths.push(doc.path);
        else collisions.push({ name: doc.citedAs, paths: [firstClaim.get(doc.citedAs), doc.path] });
      }
    }
    documents.push(doc);
  }
  return { documents, collisions, notes, offered: offered.length, read };
}
