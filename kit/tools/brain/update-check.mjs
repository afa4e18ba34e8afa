// The kit's identity as files: the text digest of every engine file, the manifest of a folder and
// the content identity an install is known by. Nothing here reaches the network.

import { createRequire } from 'node:module';
import { readdirSync, readFileSync, lstatSync } from 'node:fs';
import { join } from 'node:path';
import { classifyKitFile } from './installed-manifest.mjs';

// node:crypto is loaded at the first digest asked for: a reading that needs none never loads it.
const loadBuiltin = createRequire(import.meta.url);
let cryptoModule = null;
const crypto = () => (cryptoModule ??= loadBuiltin('node:crypto'));

const FILE_LIMIT = 16 * 1024 * 1024;
const CR_LF = Buffer.from('\r\n');
const LEFT_OUT = new Set(['.upgrade-journal.json', '.update-cache.json', 'brain-kit.json']);

/** The SHA-256 (hexadecimal) of a text in normal form: one leading byte-order mark removed, CR LF made LF. */
export function textDigest(bytes) {
  let buffer = Buffer.isBuffer(bytes) ? bytes : Buffer.from(String(bytes), 'utf8');
  if (buffer.length >= 3 && buffer[0] === 0xef && buffer[1] === 0xbb && buffer[2] === 0xbf) buffer = buffer.subarray(3);
  // Each CR of a CR LF is left out; the search for the pair is Buffer's own, not a loop over bytes.
  const hash = crypto().createHash('sha256');
  let from = 0;
  for (let at = buffer.indexOf(CR_LF, from); at !== -1; at = buffer.indexOf(CR_LF, from)) {
    hash.update(buffer.subarray(from, at));
    from = at + 1;
  }
  hash.update(buffer.subarray(from));
  return hash.digest('hex');
}

/** The text digest of a regular file, or null when it cannot be read. */
export function fileTextDigest(path) {
  try {
    const stat = lstatSync(path);
    if (!stat.isFile() || stat.size > FILE_LIMIT) return null;
    return textDigest(readFileSync(path));
  } catch {
    return null;
  }
}

/**
 * A folder's regular files by name in byte order, each with its text digest; the upgrade journal,
 * the update cache, the install stamp, folders, links and unreadable files are left out.
 */
export function sortedFolderEntries(folder) {
  let entries;
  try {
    entries = readdirSync(folder, { withFileTypes: true });
  } catch {
    return [];
  }
  const names = entries.filter((entry) => entry.isFile()).map((entry) => entry.name);
  names.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const records = [];
  for (const name of names) {
    if (LEFT_OUT.has(name)) continue;
    const digest = fileTextDigest(join(folder, name));
    if (digest !== null) records.push({ name, digest });
  }
  return records;
}

/** The manifest of an engines folder: every file's text digest by name. */
export function buildKitManifest(folder) {
  const manifest = {};
  for (const { name, digest } of sortedFolderEntries(folder)) manifest[name] = digest;
  return manifest;
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

/**
 * The content identity of an engines folder: the SHA-256 of the compact JSON list of [name, digest]
 * pairs of the kit's own files and those the customer declared, sorted by name then digest.
 */
export function contentIdentity(records, customerOwned = []) {
  const kept = records.filter(({ name }) => {
    const owner = classifyKitFile(name, customerOwned);
    return owner === 'product' || owner === 'customer-declared';
  });
  kept.sort((a, b) => byteOrder(a.name, b.name) || byteOrder(a.digest, b.digest));
  const pairs = kept.map(({ name, digest }) => [name, digest]);
  return crypto().createHash('sha256').update(JSON.stringify(pairs), 'utf8').digest('hex');
}

/** The content identity of the engines installed in `folder`. */
export function installedIdentity(folder, customerOwned = []) {
  return contentIdentity(sortedFolderEntries(folder), customerOwned);
}
