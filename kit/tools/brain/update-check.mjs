// The kit's identity as files: the text digest of every engine file, the manifest of a folder and
// the content identity an install is known by. Nothing here reaches the network.

import { isUtf8 } from 'node:buffer';
import { createRequire } from 'node:module';
import { readdirSync, readFileSync, lstatSync } from 'node:fs';
import { join } from 'node:path';
import { DIGEST_NORMALISATIONS, classifyKitFile } from './installed-manifest.mjs';
import { releaseResourceUrl } from './output-authority.mjs';

/**
 * Who owns each field of the install stamp and what each operation may do to it (firstInstall,
 * reinit, upgrade, consent, capture); the "*" row holds for every field without a row of its own.
 */
// field, owner, firstInstall, reinit, upgrade, consent, capture, label
export const KIT_STAMP_OWNERSHIP = Object.freeze([
  ['version', 'product', 'populate', 'raise-only', 'refresh', 'preserve', 'preserve', 'the recorded kit version — raised by a newer kit, never lowered by an older one; upgrades (and their rollbacks) move it deliberately with its provenance'],
  ['source', 'product', 'populate', 'refresh', 'preserve', 'preserve', 'preserve', 'provenance of the kit copy that last stamped this install — display metadata, read by no behaviour'],
  ['repo', 'customer-after-install', 'populate', 'preserve', 'preserve', 'preserve', 'preserve', 'the standing update source this install\'s checks and upgrades fetch from — populated at first install, then the customer\'s; running another kit copy never repoints it'],
  ['installedAt', 'product', 'populate', 'preserve', 'preserve', 'preserve', 'preserve', 'when the first successful install happened — never rewritten by a re-run'],
  ['upgradedAt', 'product', 'populate', 'preserve', 'refresh', 'preserve', 'preserve', 'bookkeeping for the most recent completed upgrade'],
  ['versionProvenance', 'product', 'populate', 'preserve', 'refresh', 'preserve', 'preserve', 'how the recorded version is evidenced — a completed release, or a journal recovery'],
  ['files', 'product', 'populate', 'merge', 'refresh', 'preserve', 'preserve', 'digests of the files the kit installed — merged by evidence so a customer edit is never re-baselined; an upgrade writes the map it computed under the same custody model'],
  ['customerOwned', 'product', 'populate', 'preserve', 'refresh', 'preserve', 'preserve', 'the diverged files an upgrade preserved as the customer\'s'],
  ['surfaces', 'consent', 'populate', 'preserve', 'preserve', 'refresh', 'preserve', 'digests of the adapter blocks the consent-gated adopt step projected'],
  ['surfaceOrigins', 'consent', 'populate', 'preserve', 'preserve', 'refresh', 'preserve', 'where each adapter block came from — merged by the adopt step, never replaced'],
  ['surfaceConsent', 'consent', 'populate', 'preserve', 'preserve', 'refresh', 'preserve', 'the customer\'s recorded consent decisions for agent surfaces'],
  ['surfaceConsentKey', 'consent', 'populate', 'preserve', 'preserve', 'refresh', 'preserve', 'the counter-key that makes the consent table tamper-evident'],
  ['surfacesExcluded', 'consent', 'populate', 'preserve', 'preserve', 'refresh', 'preserve', 'the surfaces the customer opted out of — a consent decision, recorded only by the consent operation'],
  ['captureWitness', 'product', 'populate', 'preserve', 'preserve', 'preserve', 'merge', 'the capture-witness table brain-correct\'s own writer maintains beside the ledger'],
  ['captureWitnessKey', 'product', 'populate', 'preserve', 'preserve', 'preserve', 'refresh', 'the counter-key for the capture-witness table, maintained by the same writer'],
  ['license', 'product', 'populate', 'preserve', 'preserve', 'preserve', 'preserve', 'licence identity text installed with the kit'],
  ['licensor', 'product', 'populate', 'preserve', 'preserve', 'preserve', 'preserve', 'licence identity text installed with the kit'],
  ['licenseNotice', 'product', 'populate', 'preserve', 'preserve', 'preserve', 'preserve', 'licence identity text installed with the kit'],
  ['presenceLimit', 'customer', 'preserve', 'preserve', 'preserve', 'preserve', 'preserve', 'the customer\'s context budget — theirs to set, never the kit\'s'],
  ['legitimateNames', 'customer', 'preserve', 'preserve', 'preserve', 'preserve', 'preserve', 'the customer\'s declared legitimate names — theirs outright'],
  ['*', 'customer', 'preserve', 'preserve', 'preserve', 'preserve', 'preserve', 'any field this table does not name is the customer\'s and is preserved'],
].map(([field, owner, firstInstall, reinit, upgrade, consent, capture, label]) =>
  Object.freeze({ field, owner, firstInstall, reinit, upgrade, consent, capture, label })));

const ownershipRow = (field) => KIT_STAMP_OWNERSHIP.find((row) => row.field === field) ?? KIT_STAMP_OWNERSHIP[KIT_STAMP_OWNERSHIP.length - 1];

/**
 * Whether a write of `fields` by `operation` may drop the stamp value at `path` (its first segment
 * the field): never under a field the customer owns, only under one the operation refreshes, and
 * only while this write rewrites that field. Anything else a write would lose is refused.
 */
export function stampRemovalAuthority(path, fields, operation) {
  const field = path.length > 0 ? path[0] : '';
  const row = ownershipRow(field);
  if (row.owner === 'customer' || row.owner === 'customer-after-install') return false;
  return row[operation] === 'refresh' && fields.includes(field);
}

/** A stamp transaction before its first step: nothing written, nothing absent, no precondition judged. */
export function stampTransaction() {
  return { absent: false, result: null, report: { populated: [], refreshed: [], preserved: [], removed: [] }, preconditions: [] };
}

// node:crypto is loaded at the first digest asked for: a reading that needs none never loads it.
const loadBuiltin = createRequire(import.meta.url);
let cryptoModule = null;
const crypto = () => (cryptoModule ??= loadBuiltin('node:crypto'));

const FILE_LIMIT = 16 * 1024 * 1024;
const LEADING_MARK = Buffer.from(DIGEST_NORMALISATIONS.leadingMark);
const LINE_END = Buffer.from(DIGEST_NORMALISATIONS.lineEnd);
const LEFT_OUT = new Set(['.upgrade-journal.json', '.init-journal.json', '.adopt-journal.json', '.update-cache.json', 'brain-kit.json']);

/**
 * The SHA-256 (hexadecimal) of a text in normal form: one leading byte-order mark removed, CR LF made
 * LF. Bytes that are not UTF-8 are no text and are hashed as they are.
 */
export function textDigest(bytes) {
  let buffer = Buffer.isBuffer(bytes) ? bytes : Buffer.from(String(bytes), 'utf8');
  if (!isUtf8(buffer)) return crypto().createHash('sha256').update(buffer).digest('hex');
  if (buffer.length >= LEADING_MARK.length && LEADING_MARK.equals(buffer.subarray(0, LEADING_MARK.length))) buffer = buffer.subarray(LEADING_MARK.length);
  // Each CR of a CR LF is left out; the search for the pair is Buffer's own, not a loop over bytes.
  const hash = crypto().createHash('sha256');
  let from = 0;
  for (let at = buffer.indexOf(LINE_END, from); at !== -1; at = buffer.indexOf(LINE_END, from)) {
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

/** The two addresses the update check asks of `slug`'s releases: the latest release, then the first page of the list. */
export function releaseRequestUrls(apiBase, slug) {
  return { latest: releaseResourceUrl(apiBase, slug, 'latest'), list: releaseResourceUrl(apiBase, slug, 'firstPage') };
}
