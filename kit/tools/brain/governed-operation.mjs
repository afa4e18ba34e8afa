// The governed operation: every write to the brain's governed records runs under the brain lock,
// the pair of short-lived lock files the engine takes too (one in the system's temporary folder,
// one beside the repository's git folder), so a kit write and an engine write never interleave.
// Each lock is a file created exclusively, never through a link, carrying {at, nonce, pid}; a lock
// whose owner is gone or that outlived its time is broken, and what killed runs left is swept.

import { createHash } from 'node:crypto';
import { accessSync, constants, lstatSync, readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { basename, dirname, isAbsolute, join, relative, resolve, sep } from 'node:path';
import {
  KitFolder, WRITE_CONSEQUENCES, WRITE_STATES, ioErrorCode, isOwnerAlive, lockRecordText, mutationPoint, readLockRecord, sleepMs, statusOf, systemTempDir,
  takeWritten, uniqueTempName, verdictOfWriteState, writeOutcomeSentence,
} from './customer-write.mjs';

/** What became of one target of a governed operation: its consequence, reason and flags. */
// word, severity, sentence, mutated, attempted, complete
export const TARGET_VERDICTS = new Map([
  ['written', 'clean', 'the target was written and read back, and holds what this run intended.', true, true, true],
  ['unchanged', 'clean', 'the target already held what this run would have written, so nothing was written.', false, false, true],
  ['preserved', 'clean', 'the target is the customer\'s \u2014 its managed block was edited, or its ownership was never recorded \u2014 so it was left exactly as it was.', false, false, true],
  ['skipped', 'clean', 'the customer opted out of this target and that decision is honoured: nothing was written.', false, false, true],
  ['refused', 'attention', 'this run declined to write the target, and the target was never opened for writing.', false, false, false],
  ['failed', 'attention', 'the write was attempted and did not land; the target is unchanged.', false, true, false],
  ['unresolved', 'blocking', 'the target changed and does not hold what this run intended, and it could not be put back. A person must look at it.', true, true, false],
  ['invalid', 'attention', 'the requested identifier is not one this product could read as a target, so nothing was resolved and nothing was written.', false, false, false],
  ['unknown', 'attention', 'the requested identifier is well-formed and names no target this product knows, so nothing was written.', false, false, false],
].map(([word, severity, sentence, mutated, attempted, complete]) => [word, { word, severity, sentence, mutated, attempted, complete }]));

/** What became of a governed operation as a whole: whether it is complete and changed anything, and why. */
export const OPERATION_OUTCOMES = new Map([
  ['planned', false, false, 'a preview: the plan was built and nothing was written.'],
  ['applied', true, true, 'every target the plan authorised was written and read back; every other target already held what this run would have written, was the customer\'s, or was opted out.'],
  ['unchanged', true, false, 'nothing needed writing: every target already held what this run would have written, was the customer\'s, or was opted out.'],
  ['partial', false, true, 'some targets were written and at least one was not \u2014 refused, failed, or left unresolved. This write class is ordered and not transactional: what was written stays written, and the ledger names it.'],
  ['refused', false, false, 'nothing was written: the request, or a target it needed, was refused before any byte moved.'],
  ['failed', false, false, 'nothing landed: a write was attempted and did not hold, and no target changed.'],
].map(([word, complete, mutated, reason]) => [word, { complete, mutated, reason }]));

/** The states of one identifier a request names: one this product knows, one well-formed that names nothing it knows, one that is not well-formed. */
export const IDENTIFIER_STATES = Object.freeze({ known: 'known', unknown: 'unknown', malformed: 'malformed' });

/** The identifiers a request lists, each read by `read` into `{ value, state, ... }`: every reading, the known ones once each, and those named again. */
export function readIdentifierList(values, read) {
  const list = { readings: [], unique: [], duplicates: [] };
  for (const value of values) {
    const reading = read(value);
    if (reading.state === IDENTIFIER_STATES.known) (list.unique.includes(value) ? list.duplicates : list.unique).push(value);
    list.readings.push(reading);
  }
  return list;
}

/** The target sets an operation is reduced to, in the order they are reported. */
export const SET_NAMES = ['planned', 'written', 'unchanged', 'preserved', 'skipped', 'refused', 'failed', 'unresolved', 'invalid', 'unknown', 'removed'];

const REFUSED_SENTENCE = 'this run declined to write the target, and the target was never opened for writing.';

/** Plans one target of `ledger` from `plan`: a write, a refusal (a failed precondition first) or a verdict at rest. */
export function planTarget(ledger, plan) {
  if (ledger.rows.some((r) => r.target === plan.target)) throw new Error(`governed-operation: target ${plan.target} planned twice \u2014 one target owns one row`);
  const row = {
    target: plan.target, kind: plan.kind ?? 'file', tool: plan.tool ?? null, label: plan.label ?? null, exists: plan.exists ?? null,
    custody: plan.custody ?? null, consent: plan.consent ?? 'not-required', action: plan.action ?? null, preconditions: plan.preconditions,
    planned: '', verdict: null, reason: null, attempted: false, write: null, postcondition: null, changes: null, detail: plan.detail ?? null,
  };
  const refuse = (first) => {
    row.planned = 'refuse';
    row.verdict = 'refused';
    row.reason = first ?? plan.reason ?? REFUSED_SENTENCE;
  };
  const failed = plan.preconditions.find((p) => !p.held);
  if (failed) refuse(failed.detail);
  else if (plan.planned === 'write') {
    row.planned = 'write';
    row.reason = plan.reason ?? null;
  } else if (plan.planned === 'refuse') refuse(null);
  else {
    row.planned = 'none';
    row.verdict = plan.restVerdict ?? 'unchanged';
    row.reason = plan.reason ?? null;
  }
  if (row.planned !== 'write' && !TARGET_VERDICTS.has(row.verdict)) throw new Error(`governed-operation: ${row.target} planned with an undeclared verdict "${row.verdict ?? ''}"`);
  ledger.rows.push(row);
  return row;
}

/** Records the one attempt at writing `target`: its write, what it proved, and the verdict and reason they give. */
export function recordAttempt(ledger, target, write, postcondition = null, changes = null) {
  const row = ledger.rows.find((r) => r.target === target);
  if (!row) throw new Error(`governed-operation: an attempt was recorded for ${target}, which the plan never named`);
  if (row.planned !== 'write') throw new Error(`governed-operation: ${target} was written although the plan did not authorise a write`);
  if (row.attempted) throw new Error(`governed-operation: ${target} was attempted twice \u2014 one target, one attempt`);
  const state = write ? write.state : '';
  row.attempted = true;
  const known = WRITE_STATES.get(state);
  const record = { state, outcome: statusOf(state), mutated: known ? known.mutated : true, before: null, after: null };
  if (write && (write.before.present || write.after.present || write.before.digest || write.after.digest)) {
    record.before = write.before;
    record.after = write.after;
  }
  const sentence = writeOutcomeSentence(write, row.label ?? row.target);
  row.write = record;
  row.postcondition = postcondition;
  row.changes = changes;
  let verdict = verdictOfWriteState(state);
  const unproved = postcondition && !postcondition.held;
  if (verdict === 'written' && unproved) verdict = 'unresolved';
  row.verdict = verdict;
  row.reason = unproved && verdict === 'unresolved' ? `the write landed but did not establish what it was meant to establish \u2014 ${postcondition.problem ?? 'null'}` : sentence;
}

/** Refuses a ledger whose rows hold an undeclared verdict, or an authorised write neither attempted nor settled. */
export function checkVerdicts(ledger) {
  for (const row of ledger.rows) {
    if (ledger.mode === 'apply' && row.planned === 'write' && !row.attempted && !row.verdict) throw new Error(`governed-operation: ${row.target} was planned for writing and neither attempted nor settled`);
    if (row.verdict && !TARGET_VERDICTS.has(row.verdict)) throw new Error(`governed-operation: ${row.target} carries an undeclared verdict "${row.verdict}"`);
  }
}

const severityRank = (word) => (WRITE_CONSEQUENCES.includes(word) ? WRITE_CONSEQUENCES.indexOf(word) : WRITE_CONSEQUENCES.length);

/** The ledger reduced to one outcome, its severity and the eleven target sets. */
export function reduceOperation(ledger) {
  const out = { state: '', reason: '', complete: false, mutated: false, consequence: '', requestRefused: ledger.requestRefusals.length > 0, sets: Object.fromEntries(SET_NAMES.map((n) => [n, []])) };
  const anyAttempted = ledger.rows.some((r) => r.attempted);
  if (ledger.mode === 'preview') out.state = out.requestRefused ? 'refused' : 'planned';
  else if (out.requestRefused && !anyAttempted) out.state = 'refused';
  else {
    let incomplete = false;
    let mutated = false;
    let failed = false;
    for (const row of ledger.rows) {
      const verdict = row.verdict ? TARGET_VERDICTS.get(row.verdict) : undefined;
      if (!verdict) continue;
      if (!verdict.complete) {
        incomplete = true;
        failed = failed || row.verdict === 'failed';
      }
      mutated = mutated || verdict.mutated;
    }
    out.state = !incomplete ? (mutated ? 'applied' : 'unchanged') : mutated ? 'partial' : failed ? 'failed' : 'refused';
  }
  let worst = out.requestRefused ? 'attention' : 'clean';
  for (const row of ledger.rows) {
    const verdict = row.verdict ? TARGET_VERDICTS.get(row.verdict) : undefined;
    const severity = verdict ? verdict.severity : 'clean';
    if (severityRank(severity) > severityRank(worst)) worst = severity;
  }
  out.consequence = worst;
  for (const row of ledger.rows) {
    if (row.planned === 'write') out.sets.planned.push(row.target);
    for (const name of SET_NAMES.slice(1, -1)) if (row.verdict === name) out.sets[name].push(row.target);
    if (row.changes && row.changes.removed.length) out.sets.removed.push(row.target);
  }
  const row = OPERATION_OUTCOMES.get(out.state);
  if (row) Object.assign(out, { reason: row.reason, complete: row.complete, mutated: row.mutated });
  return out;
}

// ---------------------------------------------------------------------------------------------
// The operation projected for a machine.

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const byteLess = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));

const FREE_KEY_ORDER = ['target', 'kind', 'note', 'flag', 'value', 'state', 'problem', 'suggestion', 'code', 'reason', 'exclude', 'include', 'canonical', 'duplicates'];

// A free value of the request or a note, its keys in the order people read them, the rest in byte order.
function orderedFreeValue(value) {
  if (Array.isArray(value)) return value.map(orderedFreeValue);
  if (!isObject(value)) return value === undefined ? null : value;
  const rank = (k) => {
    const at = FREE_KEY_ORDER.indexOf(k);
    return at < 0 ? FREE_KEY_ORDER.length : at;
  };
  const keys = Object.keys(value).sort(byteLess);
  keys.sort((a, b) => rank(a) - rank(b));
  const out = {};
  for (const k of keys) out[k] = orderedFreeValue(value[k]);
  return out;
}

function targetJson(row) {
  return {
    target: row.target, kind: row.kind, tool: row.tool, label: row.label, exists: row.exists, custody: row.custody, consent: row.consent,
    action: row.action, planned: row.planned, preconditions: row.preconditions.map((p) => ({ name: p.name, held: p.held, detail: p.detail ?? null })),
    attempted: row.attempted,
    write: row.write ? { state: row.write.state, outcome: row.write.outcome, mutated: row.write.mutated, before: row.write.before, after: row.write.after } : null,
    postcondition: row.postcondition ? { held: row.postcondition.held, problem: row.postcondition.problem ?? null } : null,
    changes: row.changes ? { populated: row.changes.populated, refreshed: row.changes.refreshed, preserved: row.changes.preserved, removed: row.changes.removed } : null,
    verdict: row.verdict, reason: row.reason, detail: row.detail,
  };
}

/** The machine projection of an operation: its ledger and outcome as the --json document carries them. */
export function machineProjection(ledger, outcome) {
  return {
    operation: ledger.operation, command: ledger.command, mode: ledger.mode, applied: ledger.mode === 'apply', outcome: outcome.state, complete: outcome.complete,
    mutated: outcome.mutated, consequence: outcome.consequence, reason: outcome.reason, request: orderedFreeValue(ledger.request),
    requestRefusals: ledger.requestRefusals.map(orderedFreeValue), notes: ledger.notes.map(orderedFreeValue), targets: ledger.rows.map(targetJson),
    sets: Object.fromEntries(SET_NAMES.map((n) => [n, outcome.sets[n]])), counts: Object.fromEntries(SET_NAMES.map((n) => [n, outcome.sets[n].length])),
  };
}

export const LOCK_TIMING = Object.freeze({ waitMs: 15000, pollMs: 25, staleMs: 30000 });
const RECORD_LIMIT = 64 * 1024;
const CLAIM_STALE_MS = 30000;

/** A refusal to take the lock: `kind` is 'busy' or 'unavailable', `sentence` says why. */
export class LockRefusal extends Error {
  constructor(kind, sentence) {
    super(sentence);
    this.name = 'LockRefusal';
    this.kind = kind;
    this.sentence = sentence;
  }
}

const firstHex = (bytes, n) => createHash('sha256').update(bytes).digest('hex').slice(0, n);

function canonicalOrNormal(path) {
  try {
    return realpathSync(path);
  } catch {
    return resolve(path);
  }
}

function unavailable(path, place, error) {
  const where = `${dirname(path)} \u2014 ${ioErrorCode(error)}`;
  if (place === 'temp-folder') {
    return new LockRefusal(
      'unavailable',
      `Morvik could not create its short-lived write lock in the system temporary directory (${where}). Every correction takes one there for the few milliseconds of the write, so two writes cannot interleave; nothing was written and your record is untouched. Point TMPDIR (TEMP or TMP on Windows) at a directory this account can write to, or clear the one it names, and re-run.`,
    );
  }
  return new LockRefusal(
    'unavailable',
    `Morvik could not create its short-lived write lock beside this repository (${where}). Every correction takes one there for the few milliseconds of the write, so two writes cannot interleave; nothing was written and your record is untouched. Make sure this account can write to the directory it names, and re-run.`,
  );
}

function anotherAccount(path, owner) {
  return new LockRefusal(
    'unavailable',
    `Morvik's write lock ${path} belongs to another account (user id ${owner}), and this account may not break it, so no brain write can be made in this repository while it stands. Nothing was written. Ask that account to remove it, or have it removed, and re-run.`,
  );
}

// The sticky bit of a folder's mode: only an entry's owner, or the folder's, may move the entry.
const STICKY = 0o1000;

// Whether this account may move the entry `stat` of the folder `folder` aside: it may write in the
// folder, and when the folder is sticky it owns the entry or the folder (or may act on any file).
function mayMove(folder, stat, euid) {
  if (euid === 0) return true;
  try {
    accessSync(folder, constants.W_OK | constants.X_OK);
    const here = statSync(folder);
    return (here.mode & STICKY) === 0 || stat.uid === euid || here.uid === euid;
  } catch {
    return false;
  }
}

// The account owning the lock `name` of `folder` (a KitFolder, within its `run`) when it is another
// account's file this account may not break: no waiting changes it, so it is told at once. Null
// where accounts have no numbers.
function heldByAnotherAccount(folder, name) {
  if (typeof process.geteuid !== 'function') return null;
  const euid = process.geteuid();
  let stat;
  try {
    stat = lstatSync(folder.at(name));
  } catch {
    return null;
  }
  return stat.uid === euid || mayMove(folder.at('.'), stat, euid) ? null : stat.uid;
}

function busy(path) {
  return new LockRefusal('busy', `another Morvik write is in progress in this repository (lock ${path}). Nothing was written; re-run when it finishes.`);
}

/** The git folder the repository's worktrees share, or null outside git. */
export function findGitCommonDir(start) {
  let folder = resolve(start);
  for (;;) {
    const dotGit = join(folder, '.git');
    let stat = null;
    try {
      stat = statSync(dotGit);
    } catch {}
    if (stat?.isDirectory()) return dotGit;
    if (stat?.isFile()) {
      let text;
      try {
        text = readFileSync(dotGit, 'utf8').slice(0, RECORD_LIMIT);
      } catch {
        return null;
      }
      const line = text.split('\n').find((l) => l.startsWith('gitdir:'));
      if (!line) return null;
      const gitDir = resolve(folder, line.slice(7).trim());
      try {
        return resolve(gitDir, readFileSync(join(gitDir, 'commondir'), 'utf8').trim());
      } catch {
        return gitDir;
      }
    }
    const parent = dirname(folder);
    if (parent === folder) return null;
    folder = parent;
  }
}

/** The lock in the system's temporary folder, named from the repository's real path. */
export function tempLockPath(repository) {
  return join(systemTempDir(), 'morvik-brain-lock-' + firstHex(canonicalOrNormal(repository), 16));
}

/** The lock beside the repository: in its git folder, else in the temporary folder by the folder's identity. */
export function repositoryLockPath(repository) {
  const common = findGitCommonDir(repository);
  if (common) return join(common, 'morvik-brain.lock');
  let identity;
  try {
    const stat = statSync(repository, { bigint: true });
    identity = stat.isDirectory() ? `${stat.dev.toString(16)}-${stat.ino.toString(16)}` : resolve(repository);
  } catch {
    identity = resolve(repository);
  }
  return join(systemTempDir(), 'morvik-brain-lock-id-' + firstHex(identity, 16));
}

function isEmptyFile(path) {
  try {
    const stat = lstatSync(path);
    return stat.isFile() && stat.size === 0;
  } catch {
    return false;
  }
}

function modifiedMs(path) {
  try {
    return Math.floor(lstatSync(path).mtimeMs);
  } catch {
    return null;
  }
}

const sameNonce = (a, b) => a !== undefined && b !== undefined && JSON.stringify(a) === JSON.stringify(b);

/** Whether a lock whose record read as `first` may be broken. */
export function lockIsStale(path, first, timing = LOCK_TIMING) {
  // A lock is written whole before it takes its name, so an empty one is no run's.
  if (first === undefined && isEmptyFile(path)) return true;
  if (first === undefined) {
    const modified = modifiedMs(path);
    return modified !== null && Date.now() - modified > timing.staleMs;
  }
  let at = typeof first?.at === 'number' ? first.at : 0;
  if (!Number.isFinite(at)) at = 0;
  if (isOwnerAlive(first?.pid) && Date.now() - at <= timing.staleMs) return false;
  const second = readLockRecord(path);
  return second !== undefined && sameNonce(first?.nonce, second?.nonce);
}

// Moves the file `name` of `folder` aside and deletes it when `isJudged(side)` says what was moved
// is the file judged; otherwise (its name was taken again meanwhile) puts it back without
// overwriting anything. True when the judged file is gone. Within `folder.run`.
function removeIfJudged(folder, name, isJudged) {
  const side = `${name}.stale-${uniqueTempName()}`;
  try {
    folder.rename(name, side);
  } catch {
    return false;
  }
  const same = isJudged(folder.at(side));
  if (!same) {
    try {
      folder.link(side, name);
    } catch {}
  }
  try {
    folder.remove(side);
  } catch {}
  return same;
}

function breakLock(folder, name, judged) {
  return removeIfJudged(folder, name, (side) => {
    const moved = readLockRecord(side);
    if (judged === undefined || moved === undefined) return judged === undefined && moved === undefined;
    const a = judged?.nonce;
    const b = moved?.nonce;
    return (a === undefined && b === undefined) || sameNonce(a, b);
  });
}

/**
 * Takes one lock file, waiting while another holds it; a HeldFile, or throws a LockRefusal. The lock
 * is taken, judged and broken in `folder` (a KitFolder), by default its own folder by its path.
 */
export function acquireLockFile(path, place, timing = LOCK_TIMING, folder = new KitFolder(dirname(path))) {
  const name = basename(path);
  const tag = uniqueTempName();
  const deadline = Date.now() + timing.waitMs;
  for (;;) {
    try {
      return takeWritten(folder, name, lockRecordText(tag));
    } catch (error) {
      if (error.code !== 'EEXIST') throw unavailable(path, place, error);
    }
    let broken = false;
    let owner = null;
    try {
      broken = folder.run(() => {
        owner = heldByAnotherAccount(folder, name);
        if (owner !== null) return false;
        const record = readLockRecord(folder.at(name));
        return lockIsStale(folder.at(name), record, timing) && breakLock(folder, name, record);
      });
    } catch (error) {
      throw unavailable(path, place, error);
    }
    if (owner !== null) throw anotherAccount(path, owner);
    if (broken) continue;
    if (Date.now() > deadline) throw busy(path);
    sleepMs(timing.pollMs);
  }
}

// The folder the repository lock `lock` is taken in: reached from the repository's own folder when
// it lies inside it, a link on the way followed only to a folder inside, so a .git swapped for a
// link that leads out is never written in; else (the git folder a worktree's .git file names, or the
// temporary folder) by the path found.
function repositoryLockFolder(repository, lock) {
  const rel = relative(resolve(repository), dirname(lock));
  const inside = rel !== '' && rel !== '..' && !rel.startsWith('..' + sep) && !isAbsolute(rel);
  return new KitFolder(dirname(lock), inside ? { root: resolve(repository) } : {});
}

// The bytes of the lock, claim or side file at `path` when it is what a killed run left: the process
// its record names is gone or, with no record to read, it is older than a claim may live; else
// null. The bytes returned are the ones judged, so a file taken again since is never mistaken for it.
function leftoverBytes(path) {
  let stat;
  try {
    stat = lstatSync(path);
  } catch {
    return null;
  }
  if (!stat.isFile()) return null;
  let bytes;
  try {
    bytes = readFileSync(path);
  } catch {
    return null;
  }
  let record;
  try {
    if (bytes.length <= RECORD_LIMIT) record = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {}
  if (record && typeof record === 'object' && !Array.isArray(record)) return isOwnerAlive(record.pid) ? null : bytes;
  return Date.now() - stat.mtimeMs > CLAIM_STALE_MS ? bytes : null;
}

function readOrEmpty(path) {
  try {
    return readFileSync(path);
  } catch {
    return Buffer.alloc(0);
  }
}

// In `folder` (a KitFolder), what killed runs left of the files named `prefixes` and their side files.
function sweepLockFolder(folder, prefixes) {
  try {
    folder.run(() => {
      let names;
      try {
        names = readdirSync(folder.at('.')).filter((name) => prefixes.some((prefix) => name.startsWith(prefix)));
      } catch {
        return;
      }
      for (const name of names) {
        const judged = leftoverBytes(folder.at(name));
        if (judged === null) continue;
        mutationPoint('unlink');
        if (name.includes('.released-') || name.includes('.stale-') || name.includes('.taking-')) {
          try {
            folder.remove(name);
          } catch {}
          continue;
        }
        removeIfJudged(folder, name, (side) => judged.equals(readOrEmpty(side)));
      }
    });
  } catch {}
}

/**
 * Clears what killed runs left of the locks, claims and their side files: in the temporary folder,
 * and in the folder the repository lock of `locks` is held in, never what its path names now.
 */
export function sweepLockLeftovers(locks) {
  sweepLockFolder(new KitFolder(systemTempDir()), ['morvik-brain-lock-', 'morvik-swap-']);
  const lock = locks.repository;
  if (dirname(lock.path) !== systemTempDir()) {
    sweepLockFolder(lock.folder, [lock.name + '.released-', lock.name + '.stale-', lock.name + '.taking-']);
  }
}

/** Takes the brain lock pair of a repository: `{ temp, repository, release() }`, or throws a LockRefusal. */
export function acquireRecordLocks(repository, timing = LOCK_TIMING) {
  const temp = acquireLockFile(tempLockPath(repository), 'temp-folder', timing);
  let repo;
  try {
    const beside = repositoryLockPath(repository);
    repo = acquireLockFile(beside, 'repository', timing, repositoryLockFolder(repository, beside));
  } catch (error) {
    temp.release();
    throw error;
  }
  sweepLockLeftovers({ temp, repository: repo });
  return {
    temp,
    repository: repo,
    stillHeld: () => temp.stillHeld() && repo.stillHeld(),
    release: () => {
      repo.release();
      temp.release();
    },
  };
}

/**
 * Runs `operation(locks)` under the repository's brain lock and releases it after, whatever the
 * operation does. A lock that cannot be had is answered as the operation's refusal by the caller.
 */
export function governedOperation(repository, operation, timing = LOCK_TIMING) {
  const locks = acquireRecordLocks(repository, timing);
  try {
    return operation(locks);
  } finally {
    locks.release();
  }
}

