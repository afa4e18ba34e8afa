// The verdicts of the kit's two release commands, brain:upgrade and brain:check:updates, as tables
// both read: the update check's states, fields and exit codes, the proxy variables it reports, and
// the upgrade's counters and exit codes. Beside them the readers both share: a plausible version,
// the order of two versions, a kit file name, and the upgrade journal with what an interruption
// left of it, read as the engine reads them.

import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileTextDigest } from './update-check.mjs';
import { readJsonFile } from './filesystem-authority.mjs';

/** The members of the update check's verdict: name, JSON type, whether every verdict carries it. */
export const VERDICT_FIELDS = Object.freeze([
  ['state', 'string', true],
  ['offline', 'boolean', true],
  ['attempted', 'boolean', true],
  ['authority', 'object', true],
  ['cached', 'boolean', false],
  ['cacheSuspect', 'boolean', false],
  ['current', 'string', false],
  ['latest', 'string', false],
  ['behind', 'boolean', false],
  ['stale', 'boolean', false],
  ['slug', 'string', false],
  ['authenticated', 'boolean', false],
  ['status', 'number', false],
  ['rateLimited', 'boolean', false],
  ['rateLimitEvidenced', 'boolean', false],
  ['resetAt', 'string', false],
  ['proxy', 'object', false],
].map(([name, type, required]) => Object.freeze({ name, type, required })));

/** What the upgrade counts of the kit files it looked at, in the order its report names them. */
export const CUSTODY_COUNTERS = Object.freeze([
  Object.freeze({ counter: 'selected', means: 'replaced by the release' }),
  Object.freeze({ counter: 'current', means: 'already the release' }),
  Object.freeze({ counter: 'withheld', means: 'yours, left as they are' }),
  Object.freeze({ counter: 'divergedBefore', means: 'changed by you since the install, left as you changed them' }),
]);

/** How many names of one counter a report lists before it says how many more there are. */
export const COUNTER_BOUNDS = Object.freeze({ listed: 20 });

/** The upgrade's exit codes. */
export const EXIT_MEANINGS = Object.freeze({
  0: 'upgraded, resumed, already current, or a preview',
  1: 'refused: arguments it does not take, or a kit copy that is not whole (nothing was written)',
  2: 'an interrupted upgrade needs you: its record cannot be read, or files of it cannot be traced (each named)',
  3: 'not complete: a write failed part-way; what was written is recorded and a re-run resumes',
});

/** The exit lines of the upgrade's help. */
export const UPGRADE_EXITS_PROJECTION = Object.freeze(
  Object.entries(EXIT_MEANINGS).map(([code, meaning]) => `  ${code}  ${meaning}`),
);

/** The proxy variables the update check reports, and whether each governs an https request. */
export const PROXY_ENVIRONMENT = Object.freeze({
  variables: Object.freeze([
    ['HTTPS_PROXY', true], ['https_proxy', true], ['ALL_PROXY', true], ['all_proxy', true], ['HTTP_PROXY', false], ['http_proxy', false],
  ].map(([name, governsHttps]) => Object.freeze({ name, governsHttps }))),
  bypass: Object.freeze(['no_proxy', 'NO_PROXY']),
  optIn: 'NODE_USE_ENV_PROXY',
});

/** The update check's states: whether the network was asked, and what the state means. */
export const UPDATE_CHECK_STATES = Object.freeze({
  current: { asked: true, means: 'this install is the latest release' },
  ahead: { asked: true, means: 'this install is newer than the latest release' },
  behind: { asked: true, means: 'a newer release is published' },
  'no-local-version': { asked: true, means: 'the install stamp names no version to compare' },
  'no-slug': { asked: false, means: 'the install stamp names no release source' },
  'invalid-slug': { asked: false, means: 'the release source is not an owner/name' },
  'no-fetch': { asked: false, means: 'no transport could make the request' },
  'corrupt-version': { asked: false, means: 'the install stamp names a version that is not one' },
  'configuration-unavailable': { asked: false, means: 'the install stamp cannot be read' },
  offline: { asked: true, means: 'the request got no usable answer' },
  rejected: { asked: true, means: 'the release source refused the credential' },
  forbidden: { asked: true, means: 'the release source refused the request' },
  'not-found': { asked: true, means: 'the release source cannot be seen with this credential' },
  'no-token': { asked: true, means: 'the release source cannot be seen without a credential' },
  'no-releases': { asked: true, means: 'the release source has no stable release' },
  malformed: { asked: true, means: 'the answer could not be read' },
});

export const UPDATE_CHECK_STATE_NAMES = Object.freeze(Object.keys(UPDATE_CHECK_STATES));

/** The states the network was never asked in. */
export const UPDATE_CHECK_STATES_PROJECTION = Object.freeze(
  UPDATE_CHECK_STATE_NAMES.filter((name) => !UPDATE_CHECK_STATES[name].asked),
);

/** The update check's exit codes. */
export const UPDATE_CHECK_EXITS = Object.freeze({
  0: 'a verdict was reached (whatever it says)',
  1: 'the install stamp cannot be used: corrupt-version or configuration-unavailable',
  2: 'a credential was presented and the release source refused it',
  3: 'refused arguments: nothing was done and nothing was read',
});

export const UPDATE_CHECK_EXITS_PROJECTION = Object.freeze(
  Object.entries(UPDATE_CHECK_EXITS).map(([code, meaning]) => `  ${code}  ${meaning}`),
);

/** A version text as a release names it (an optional "release", "v", up to four numeric fields and a suffix). */
export function isPlausibleVersion(value) {
  if (typeof value !== 'string') return false;
  let v = value.trim();
  if (v.length >= 7 && v.slice(0, 7).replace(/[A-Z]/g, (c) => c.toLowerCase()) === 'release') {
    v = v.slice(7);
    if (v[0] === '-' || v[0] === '/') v = v.slice(1);
  }
  if (v[0] === 'v' || v[0] === 'V') v = v.slice(1);
  const cut = v.search(/[-+]/);
  const core = cut < 0 ? v : v.slice(0, cut);
  if (cut >= 0 && !/^[A-Za-z0-9.+-]+$/.test(v.slice(cut + 1))) return false;
  const fields = core.split('.');
  return fields.length <= 4 && fields.every((f) => /^[0-9]{1,9}$/.test(f));
}

/** A bare file name the kit may hold: no folder part, no drive, no control character, at most 255 units. */
export function isKitFileName(name) {
  if (typeof name !== 'string' || name === '' || name === '.' || name === '..' || name.length > 255) return false;
  if (/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/.test(name)) return false;
  if (name.includes('/') || name.includes('\\')) return false;
  return !/^[A-Za-z]:/.test(name);
}

const truthy = (value) => Boolean(value);
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const own = (object, key) => (isObject(object) && Object.prototype.hasOwnProperty.call(object, key) ? object[key] : undefined);

export const JOURNAL_NAME = '.upgrade-journal.json';
export const BACKUP_NAME = '.upgrade-backup';

/**
 * The upgrade journal of `repository`: `{ state: 'none' }` without one (or one that cannot be
 * read from disk), `{ state: 'corrupt' }` for a file that is not a journal the engine can judge,
 * else `{ state: 'journal', journal }`.
 */
export function readUpgradeJournal(repository) {
  const read = readJsonFile(join(repository, 'tools', 'brain', JOURNAL_NAME));
  if (read.state === 'absent' || read.state === 'unreadable') return { state: 'none' };
  if (read.state !== 'parsed' || !isObject(read.document)) return { state: 'corrupt' };
  const journal = read.document;
  const manifest = own(journal, 'targetManifest');
  const selected = own(journal, 'selected');
  if (typeof own(journal, 'phase') !== 'string' || !Array.isArray(selected) || manifest === null || typeof manifest !== 'object') {
    return { state: 'corrupt' };
  }
  if (!selected.every((entry) => typeof entry === 'string' && isKitFileName(entry))) return { state: 'corrupt' };
  const versions = [own(journal, 'from'), own(journal, 'to')];
  const before = own(journal, 'stampBefore');
  if (isObject(before)) versions.push(own(before, 'version'));
  else if (before === null || before === false || before === 0 || before === '') versions.push(before);
  for (const version of versions) {
    if (version === undefined || version === null || version === '') continue;
    if (!isPlausibleVersion(version)) return { state: 'corrupt' };
  }
  return { state: 'journal', journal };
}

/**
 * What an interrupted upgrade left of the files it selected: the names at the target, at their
 * original and of no provable provenance, in `selected` order, and the action: "ambiguous" when
 * any file cannot be traced, "finish" when every one holds the target, else "resume".
 */
export function classifyInterruptedUpgrade(repository, journal) {
  const kit = join(repository, 'tools', 'brain');
  const manifest = isObject(own(journal, 'targetManifest')) ? journal.targetManifest : {};
  const originals = truthy(own(journal, 'originals')) ? journal.originals : null;
  const out = { atTarget: [], atOriginal: [], ambiguous: [], action: 'resume' };
  for (const name of own(journal, 'selected')) {
    if (typeof name !== 'string' || !isKitFileName(name)) continue;
    const file = join(kit, name);
    const exists = existsSync(file);
    const disk = exists ? fileTextDigest(file) : null;
    const target = own(manifest, name);
    if (exists && disk !== null && typeof target === 'string' && target === disk) {
      out.atTarget.push(name);
      continue;
    }
    const record = own(originals, name);
    if (!isObject(record) || !truthy(record.existed)) {
      (exists ? out.ambiguous : out.atOriginal).push(name);
      continue;
    }
    const digest = record.digest;
    const same = (disk === null && digest === null) || (disk !== null && typeof digest === 'string' && digest === disk);
    (same ? out.atOriginal : out.ambiguous).push(name);
  }
  out.action = out.ambiguous.length > 0 ? 'ambiguous' : out.atOriginal.length === 0 ? 'finish' : 'resume';
  return out;
}
