// Writing the customer's files as the engine writes them: the new bytes go to a unique temporary
// sibling, are flushed, renamed over the target and the folder flushed, so a reader sees the old
// file or the new one and never a part. A guarded replace only lands over the exact bytes it was
// computed from. Nothing is ever written through a link, and a governed JSON file that declares
// a key twice is refused rather than rewritten.

import { createRequire } from 'node:module';
import {
  closeSync, constants, fchmodSync, fstatSync, fsyncSync, linkSync, lstatSync, mkdirSync, openSync, readdirSync, readFileSync, readSync, realpathSync,
  renameSync, rmdirSync, statSync, unlinkSync, writeSync,
} from 'node:fs';
import { basename, dirname, isAbsolute, join, parse as parsePath, relative, resolve, sep } from 'node:path';
import { trimJs } from './ledger-grammar.mjs';

// node:crypto is loaded at the first digest asked for: a reading that needs none never loads it.
const loadBuiltin = createRequire(import.meta.url);
let cryptoModule = null;
const crypto = () => (cryptoModule ??= loadBuiltin('node:crypto'));

const RECORD_LIMIT = 64 * 1024;

// Every key `text` (JSON that parsed) declares again in one object, in file order, as
// {scope, key}: found by a lexical scan of its brackets and strings, each object or list labelled
// "the top level", the last key met before it wrapped in double quotes (a closed object inside a list
// does not clear it), "a nested object" or "a list". Leading byte-order marks are skipped.
export function findDuplicateJsonKeyRows(text) {
  const rows = [];
  const frames = [];
  let pending = '';
  let at = 0;
  while (text.charCodeAt(at) === 0xfeff) ++at;
  while (at < text.length) {
    const c = text[at];
    if (c === '"') {
      let end = at + 1;
      while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      end = Math.min(end + 1, text.length);
      const token = text.slice(at, end);
      at = end;
      const frame = frames[frames.length - 1];
      let next = at;
      while (next < text.length && /\s/.test(text[next])) ++next;
      if (frame === undefined || !frame.object || text[next] !== ':') continue;
      let key;
      try {
        key = JSON.parse(token);
      } catch {
        key = token;
      }
      if (frame.keys.has(key)) rows.push({ scope: frame.label, key });
      frame.keys.add(key);
      pending = key;
      continue;
    }
    if (c === '{') {
      frames.push({ object: true, label: frames.length === 0 ? 'the top level' : pending === '' ? 'a nested object' : `"${pending}"`, keys: new Set() });
      pending = '';
    } else if (c === '[') {
      frames.push({ object: false, label: pending === '' ? 'a list' : `"${pending}"` });
      pending = '';
    } else if (c === '}' || c === ']') {
      frames.pop();
    }
    ++at;
  }
  return rows;
}

// Every key `text` declares again, described: '"key" at the top level' or '"key" inside {scope}'.
export function findDuplicateJsonKeys(text) {
  return findDuplicateJsonKeyRows(text).map(({ scope, key }) => `${JSON.stringify(key)} ${scope === 'the top level' ? 'at the top level' : `inside ${scope}`}`);
}

/** The first `shown` of `rows` joined by ", ", and how many more there are. */
export function listWithMore(rows, shown) {
  let list = rows.slice(0, shown).join(', ');
  if (rows.length > shown) list += `, and ${rows.length - shown} more`;
  return list;
}
const CLAIM_WAIT_MS = 15000;
const CLAIM_POLL_MS = 25;
const CLAIM_STALE_MS = 30000;
const EXCLUSIVE = constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW;

/** The outcome words a write's state may carry; any other is reported as failed. */
export const WRITE_OUTCOMES = Object.freeze(['pending', 'refused', 'succeeded', 'not-attempted', 'failed']);

/** The consequences of a write, from the least to the most severe. */
export const WRITE_CONSEQUENCES = Object.freeze(['clean', 'attention', 'blocking']);

/** The classes of governed write, as each write's result names its own: a customer's file shared with the product, and the whole of a governed authority file. */
export const WRITE_CLASSES = Object.freeze({ sharedCustomerFile: 'shared-customer-file', governedAuthority: 'whole-file-governed-authority' });

/** Whether `bytes` decode as UTF-8 without a replaced sequence, so the text can be given back as it was. */
export function decodesLosslessly(bytes) {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

/** A text split into its leading byte-order marks, given back in place by a writer, and the rest. */
export function withoutLeadingBom(text) {
  const marks = /^\ufeff*/.exec(text)[0];
  return [marks, text.slice(marks.length)];
}

/**
 * The closed table of a governed write's states: for each, the outcome word, the consequence, the
 * state's sentence, and whether the write is over, changed the target and was attempted.
 */
// state, status, grade, sentence, terminal, mutated, attempted
export const WRITE_STATES = new Map([
  ['inspected', 'pending', 'clean', 'the target\'s bytes were read and recorded; nothing has been decided yet.', false, false, false],
  ['unsupported-encoding', 'refused', 'attention', 'this file\'s bytes could not be decoded and given back unchanged, so Morvik cannot edit it without risking the parts it does not govern. Nothing was written.', true, false, false],
  ['unchanged', 'not-attempted', 'clean', 'the target already holds exactly the bytes this run would have written, so nothing was written.', true, false, false],
  ['candidate-created', 'pending', 'clean', 'a candidate file was written beside the target and its bytes verified; the target is untouched.', false, false, false],
  ['planned', 'pending', 'clean', 'the target was read and each check before the write held, so a write is authorised; this was a dry run and nothing was written.', false, false, false],
  ['write-refused', 'refused', 'attention', 'this run declined to write to the target, and the target was not opened for writing.', true, false, false],
  ['write-failed', 'failed', 'blocking', 'the candidate file could not be written, so the target was never reached and is unchanged.', true, false, true],
  ['replacement-failed', 'failed', 'blocking', 'the candidate was ready and could not be moved over the target, so the target is unchanged.', true, false, true],
  ['concurrent-change', 'failed', 'attention', 'the target changed on disk between the moment it was read and the moment it would have been replaced, so this run\'s edit was built from bytes that are no longer there and was abandoned.', true, false, true],
  ['completed', 'pending', 'clean', 'the replacement landed on the target; the result has not been read back yet.', false, true, true],
  ['verified', 'succeeded', 'clean', 'the replacement landed and the target was read back and matches the bytes this run intended.', true, true, true],
  ['rolled-back', 'failed', 'attention', 'the write did not hold, and the target was restored to the exact bytes it had before this run.', true, false, true],
  ['partial', 'failed', 'blocking', 'the target was changed and the result does not match what this run intended, and it could not be restored. The file needs a person to look at it.', true, true, true],
].map(([state, status, grade, sentence, terminal, mutated, attempted]) => [state, { state, status, grade, sentence, terminal, mutated, attempted }]));

/** The outcome word of a write state: pending, refused, succeeded, not-attempted, or failed for any other. */
export function statusOf(state) {
  const row = WRITE_STATES.get(state);
  return row && WRITE_OUTCOMES.includes(row.status) ? row.status : 'failed';
}

/** The target verdict a finished write of `state` gives. */
export function verdictOfWriteState(state) {
  const row = WRITE_STATES.get(state);
  if (!row || !row.terminal) return 'failed';
  if (row.status === 'succeeded') return 'written';
  if (row.status === 'not-attempted') return 'unchanged';
  if (row.status === 'refused') return 'refused';
  return row.mutated ? 'unresolved' : 'failed';
}

function lastPathPart(path) {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : '';
}

/** The plain sentence that narrates one write. */
export function writeOutcomeSentence(write, label) {
  let name = label ? label : write ? lastPathPart(write.target) : '';
  if (name === '') name = 'the file';
  if (!write) return `Morvik cannot say what happened to ${name}, because this run produced no result for it.`;
  const row = WRITE_STATES.get(write.state);
  if (!row || !row.terminal) return `Morvik has not finished working on ${name}, so it cannot yet say what happened to it.`;
  const tail = write.detail ? ` ${write.detail}` : '';
  switch (write.state) {
    case 'unsupported-encoding': return `Morvik did not modify ${name} because its encoding could not be preserved safely.${tail}`;
    case 'unchanged': return `Morvik left ${name} exactly as it was \u2014 it already holds what this run would have written.`;
    case 'write-refused': return `Morvik did not write to ${name}.${tail}`;
    case 'write-failed': return `Morvik could not prepare its change to ${name}, so ${name} is unchanged.${tail}`;
    case 'replacement-failed': return `Morvik prepared its change to ${name} and could not apply it, so ${name} is unchanged.${tail}`;
    case 'concurrent-change': return `Morvik did not change ${name}: it changed on disk while this run was working, so this run's edit was built from bytes that are no longer there.${tail}`;
    case 'verified': return `Morvik updated ${name} and read it back to confirm the result.`;
    case 'rolled-back': return `Morvik's change to ${name} did not hold and ${name} was put back exactly as it was.${tail}`;
    case 'partial': return `Morvik changed ${name} and the result is not what it intended. Please check this file.${tail}`;
    default: return `Morvik reached a state it does not declare while writing ${name}. This is a fault in Morvik.`;
  }
}

let counter = 0;
let seam = null;

/**
 * Sets the function told of every change the writers make ('write', 'fsync', 'rename', 'unlink'),
 * before it is made; a test stops the process there. `null` removes it.
 */
export function setMutationSeam(fn) {
  seam = typeof fn === 'function' ? fn : null;
}

export function mutationPoint(kind) {
  if (seam) seam(kind);
}

// For tests only: MORVIK_KIT_DIE_AT=<n> stops the process with SIGKILL at the n-th change the
// writers are about to make (counted from 1 over every kind), so a test can kill a command at each
// of its writes in turn. No command sets it.
const dieAt = /^[1-9][0-9]{0,8}$/.test(process.env.MORVIK_KIT_DIE_AT ?? '') ? Number(process.env.MORVIK_KIT_DIE_AT) : 0;
if (dieAt > 0) {
  let reached = 0;
  setMutationSeam(() => {
    if (++reached === dieAt) process.kill(process.pid, 'SIGKILL');
  });
}

/** Waits `ms` milliseconds without giving up the thread. */
export function sleepMs(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, Math.max(0, ms));
}

/** How many hexadecimal digits `uniqueTempName` answers. */
const UNIQUE_TEMP_NAME_SIZE = 24;

/** A name no other process or account can foresee: UNIQUE_TEMP_NAME_SIZE hexadecimal digits. */
export function uniqueTempName() {
  const seed = `${process.pid}:${process.hrtime.bigint()}:${counter++}:`;
  return crypto().createHash('sha256').update(Buffer.concat([Buffer.from(seed), crypto().randomBytes(16)])).digest('hex').slice(0, UNIQUE_TEMP_NAME_SIZE);
}

/** The system's temporary folder (TMPDIR, TEMP, TMP, else /tmp), without a trailing slash. */
export function systemTempDir() {
  let dir = '/tmp';
  for (const name of ['TMPDIR', 'TEMP', 'TMP']) {
    if (process.env[name]) {
      dir = process.env[name];
      break;
    }
  }
  return dir.length > 1 && dir.endsWith('/') ? dir.slice(0, -1) : dir;
}

/** Whether a process with this id runs (one we may not signal still runs). */
export function isOwnerAlive(pid) {
  if (typeof pid !== 'number' || !Number.isInteger(pid) || pid <= 0 || pid > 2147483647) return false;
  if (pid === process.pid) return true;
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

/** The lock or claim record a file holds, parsed, or undefined. */
export function readLockRecord(path) {
  try {
    const stat = lstatSync(path);
    if (!stat.isFile() || stat.size > RECORD_LIMIT) return undefined;
    const bytes = readFileSync(path);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The record a lock or claim file carries: when, the owner's nonce and process. */
export function lockRecordText(nonce) {
  const record = { at: Date.now() };
  if (nonce) record.nonce = nonce;
  record.pid = process.pid;
  return JSON.stringify(record);
}

// Creates `path` exclusively, never through a link; the descriptor, or throws (EEXIST when taken).
function createExclusive(path) {
  return openSync(path, EXCLUSIVE, 0o644);
}

/**
 * A folder the kit's locks and claims are kept in. Entered (the default: a lock's folder), its work
 * runs with it as the working folder and names are bare; the first entry fixes which folder it is,
 * and a later entry that reaches another folder at its path does nothing and throws ESTALE, so a
 * folder swapped or moved meanwhile is never acted on. Given the repository `root`, it is reached
 * from there without leaving it, a link on the way followed only to a folder inside; else by its
 * own path. Not entered (a swap claim, taken while the target's folder is the working folder), its
 * work runs where it is and names are joined to its path, which lies outside any repository.
 */
export class KitFolder {
  constructor(path, { root = null, entered = true } = {}) {
    this.path = path;
    this.root = root;
    this.entered = entered;
    this.identity = null;
  }

  /** How the file `name` of the folder is named to the system while `run` runs. */
  at(name) {
    return this.entered ? name : join(this.path, name);
  }

  /** work's answer, run in the folder; throws when the folder cannot be reached as the one it is. */
  run(work) {
    if (!this.entered) return work();
    const held = this.root === null
      ? inRepositoryFolder(this.path, [], work, false, this.identity)
      : heldInRepository(this.root, this.path, work, false, this.identity);
    if (!held.ok) throw held.error;
    this.identity ??= held.folder;
    return held.value;
  }

  // The changes, each of one name of the folder, inside `run`.
  create(name) {
    return createExclusive(this.at(name));
  }

  link(from, to) {
    linkSync(this.at(from), this.at(to));
  }

  rename(from, to) {
    renameSync(this.at(from), this.at(to));
  }

  remove(name) {
    unlinkSync(this.at(name));
  }
}

// The codes of a file system that keeps no second name of a file.
const NO_SECOND_NAMES = ['EPERM', 'EOPNOTSUPP', 'ENOTSUP', 'ENOSYS'];

/**
 * Takes `name` in `folder` (a KitFolder) exclusively with `record` in it from the first instant: the
 * record is written whole to a side name of this run's own ("{name}.taking-{tag}") and given the name
 * by a hard link, so no other run ever finds the file empty or cut short (and one found empty is no
 * run's). A HeldFile, or throws (EEXIST while another holds the name). Where the file system keeps
 * no second names, the file is created at the name and written there.
 */
export function takeWritten(folder, name, record) {
  return folder.run(() => {
    const side = `${name}.taking-${uniqueTempName()}`;
    const dropSide = () => {
      try {
        folder.remove(side);
      } catch {}
    };
    const fd = folder.create(side);
    try {
      writeAll(fd, record);
    } catch (error) {
      closeSync(fd);
      dropSide();
      throw error;
    }
    try {
      folder.link(side, name);
    } catch (error) {
      closeSync(fd);
      dropSide();
      if (!NO_SECOND_NAMES.includes(error.code)) throw error;
      const fallback = folder.create(name);
      try {
        writeAll(fallback, record);
      } catch {}
      return new HeldFile(fallback, folder, name);
    }
    dropSide();
    return new HeldFile(fd, folder, name);
  });
}

function writeAll(fd, bytes) {
  const buffer = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, 'utf8');
  let done = 0;
  while (done < buffer.length) done += writeSync(fd, buffer, done, buffer.length - done);
}

function fsyncFolder(folder) {
  let fd;
  try {
    fd = openSync(folder, constants.O_RDONLY | constants.O_DIRECTORY);
    fsyncSync(fd);
  } catch {
    // A folder that cannot be flushed still holds the renamed file.
  } finally {
    if (fd !== undefined) closeSync(fd);
  }
}

/** Renames, retrying briefly while the target is held open elsewhere. */
function renameWithRetry(from, to) {
  for (let attempt = 1; ; ++attempt) {
    try {
      renameSync(from, to);
      return;
    } catch (error) {
      if (!['EACCES', 'EPERM', 'EBUSY', 'ETXTBSY'].includes(error.code) || attempt >= 12) throw error;
      sleepMs(25);
    }
  }
}

// Removes the temporary siblings `{prefix}{pid}-…` in the working folder whose process is gone.
function sweepAbandonedHere(prefix) {
  let names;
  try {
    names = readdirSync('.');
  } catch {
    return;
  }
  for (const name of names) {
    if (!name.startsWith(prefix)) continue;
    const rest = name.slice(prefix.length);
    const dash = rest.indexOf('-');
    if (dash <= 0 || dash > 10 || !/^[0-9]+$/.test(rest.slice(0, dash))) continue;
    if (isOwnerAlive(Number(rest.slice(0, dash)))) continue;
    mutationPoint('unlink');
    try {
      unlinkSync(name);
    } catch {}
  }
}

function readTargetText(path) {
  try {
    const fd = openSync(path, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
    try {
      const stat = lstatSync(path);
      if (!stat.isFile()) return null;
      return readFileSync(fd, 'utf8');
    } finally {
      closeSync(fd);
    }
  } catch {
    return null;
  }
}

function claimPath(tempFolder, folder, name, expected) {
  const seed = Buffer.concat([
    Buffer.from(folder, 'utf8'),
    Buffer.from([0]),
    Buffer.from(name, 'utf8'),
    Buffer.from([0]),
    crypto().createHash('sha256').update(expected, 'utf8').digest(),
  ]);
  return join(tempFolder, 'morvik-swap-' + crypto().createHash('sha256').update(seed).digest('hex').slice(0, 32));
}

// Whether the claim at `path`, which another writer holds, may be taken over: older than 30 s, or
// its owner (another process) is gone. A claim is written whole before it takes its name, so an
// empty one is no writer's and is taken over at once; any other unreadable claim counts by its
// file's age alone.
function claimAbandoned(path) {
  const record = readLockRecord(path);
  let at = 0;
  let pid = 0;
  if (record && typeof record === 'object') {
    at = typeof record.at === 'number' ? record.at : 0;
    pid = typeof record.pid === 'number' ? record.pid : 0;
  } else {
    try {
      const stat = lstatSync(path);
      if (stat.isFile() && stat.size === 0) return true;
      at = stat.mtimeMs;
    } catch {
      return null;
    }
  }
  if (!Number.isFinite(at)) at = 0;
  if (Date.now() - at > CLAIM_STALE_MS) return true;
  if (pid > 0 && pid !== process.pid) return !isOwnerAlive(pid);
  return false;
}

/**
 * Writes `content` to `target`, a file of the repository `root`, by temporary sibling, flush, rename
 * and folder flush, keeping the file's mode. With `expected`, the file is replaced only while it
 * still holds exactly those bytes: 'written', or 'contended' when another write landed first.
 * Throws the system's error when the write cannot be made; the target is then untouched.
 */
export function writeFileGuarded(target, content, expected, root) {
  if (typeof root !== 'string') throw new Error('writeFileGuarded: the repository the target lies in was not given');
  const name = basename(target);
  const tempFolder = resolve(systemTempDir());
  // The target's folder is held as the working folder for the whole write, as a descriptor would
  // be, and worked in by bare names: its name swapped for a link meanwhile moves neither the sweep,
  // the temporary file nor the rename. It is entered from `root` without following a link out.
  const work = () => writeGuardedHere(name, content, expected, expected === null || expected === undefined ? null : claimPath(tempFolder, process.cwd(), name, expected));
  return inFolderOfRepository(root, dirname(target), work);
}

// The folders from `root` to `path` (both resolved), or null when `path` is not inside `root`.
function partsBelow(root, path) {
  const rel = relative(resolve(root), resolve(path));
  if (rel === '') return [];
  if (rel === '..' || rel.startsWith('..' + sep) || isAbsolute(rel)) return null;
  return rel.split(sep);
}

// Runs `work` in the folder at `folder` of the repository `root`, entered as inRepositoryFolder
// enters it (missing folders made with `make`); a link on the way is followed only to a folder
// inside the repository, which is then entered by its own path, again without following a link.
// work's answer; throws the error met (ELOOP for a link that leads out).
function inFolderOfRepository(root, folder, work, make = false) {
  const held = heldInRepository(root, folder, work, make);
  if (!held.ok) throw held.error;
  return held.value;
}

// inFolderOfRepository's hold: inRepositoryFolder's answer, `expected` as it takes it.
function heldInRepository(root, folder, work, make = false, expected = null) {
  const parts = partsBelow(root, folder);
  if (parts === null) return { ok: false, error: coded('ELOOP') };
  let held = inRepositoryFolder(resolve(root), parts, work, make, expected);
  if (!held.ok && held.error.code === 'ELOOP') {
    let inside = null;
    let realRoot = null;
    try {
      realRoot = realpathSync(root);
      inside = partsBelow(realRoot, realpathSync(folder));
    } catch {}
    if (inside === null) return held;
    held = inRepositoryFolder(realRoot, inside, work, make, expected);
  }
  return held;
}

/**
 * The file `relative` of the repository `root`, read in its folder reached as the guarded write
 * reaches it (a link on the way followed only to a folder inside) and held while it is read, the
 * file itself never through a link: `{ state: 'read', bytes, nlink, … } | { state: 'absent' } |
 * { state: 'failed', code }`. Throws the error met entering its folder (ELOOP for one that leads out).
 */
export function readFileInRepository(root, relative) {
  const target = resolve(root, relative);
  try {
    return inFolderOfRepository(root, dirname(target), () => readHere(basename(target)));
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { state: 'absent' };
    throw error;
  }
}

/**
 * Writes `content` whole as the file `relative` of the repository `root`, by temporary sibling and
 * rename, in its folder reached as the guarded write reaches it (missing folders made, a link on the
 * way followed only to a folder inside) and held while it is written. 'written', or 'refused' when
 * a link or a second name of another file stands at the name. Throws the error met otherwise; the
 * file is then unchanged.
 */
export function writeFileInRepository(root, relative, content) {
  const target = resolve(root, relative);
  const name = basename(target);
  return inFolderOfRepository(root, dirname(target), () => {
    let stat = null;
    try {
      stat = lstatSync(name);
    } catch {}
    if (stat !== null && (stat.isSymbolicLink() || (!stat.isDirectory() && stat.nlink > 1))) return 'refused';
    return writeGuardedHere(name, content, null, null);
  }, true);
}

// writeFileGuarded in the working folder, the target's: `name` there, `claim` the claim's path.
function writeGuardedHere(name, content, expected, claim) {
  const folder = '.';
  const target = name;
  sweepAbandonedHere(name + '.tmp-');
  const temp = `${name}.tmp-${process.pid}-${uniqueTempName()}`;
  const discardTemp = () => {
    mutationPoint('unlink');
    try {
      unlinkSync(temp);
    } catch {}
  };
  let mode = 0o644;
  try {
    const stat = lstatSync(target);
    if (stat.isFile()) mode = stat.mode & 0o7777;
  } catch {}
  mutationPoint('write');
  const fd = openSync(temp, EXCLUSIVE, 0o600);
  try {
    writeAll(fd, content);
    fchmodSync(fd, mode);
    mutationPoint('fsync');
    fsyncSync(fd);
  } catch (error) {
    closeSync(fd);
    discardTemp();
    throw error;
  }
  closeSync(fd);
  const install = () => {
    mutationPoint('rename');
    try {
      renameWithRetry(temp, target);
    } catch (error) {
      discardTemp();
      throw error;
    }
    mutationPoint('fsync');
    fsyncFolder(folder);
    return 'written';
  };
  if (expected === null || expected === undefined) return install();

  const deadline = Date.now() + CLAIM_WAIT_MS;
  // The claim lies in the temporary folder, outside any repository, and is named by its path: the
  // target's folder stays the working folder throughout.
  const claims = new KitFolder(dirname(claim), { entered: false });
  for (;;) {
    let held;
    try {
      held = takeWritten(claims, basename(claim), lockRecordText(''));
    } catch (error) {
      if (error.code !== 'EEXIST') {
        discardTemp();
        throw error;
      }
    }
    if (held !== undefined) {
      try {
        if (readTargetText(target) !== expected) {
          discardTemp();
          return 'contended';
        }
        return install();
      } finally {
        held.release();
      }
    }
    if (claimAbandoned(claim) === true) {
      const side = `${claim}.stale-${uniqueTempName()}`;
      try {
        renameSync(claim, side);
        unlinkSync(side);
        continue;
      } catch {}
    }
    if (Date.now() > deadline) {
      discardTemp();
      return 'contended';
    }
    sleepMs(CLAIM_POLL_MS);
  }
}

/**
 * An exclusively created file held open: the lock while its name in its folder (a KitFolder) still
 * names it. Released by moving it aside first, so a successor that took the name meanwhile keeps its
 * own file; the release acts in the folder it was taken in, and a folder that is no longer that one
 * is left alone.
 */
export class HeldFile {
  constructor(fd, folder, name) {
    this.fd = fd;
    this.folder = folder;
    this.name = name;
    this.path = join(folder.path, name);
    // The file's identity comes from the descriptor: another run's sweep may have the name moved
    // aside for a moment while it looks at what it judged, and the file taken is ours all the same.
    this.identity = fstatSync(fd);
  }

  // Whether `path` names this file, looked at without following a link.
  names(path) {
    try {
      const there = lstatSync(path);
      return there.dev === this.identity.dev && there.ino === this.identity.ino;
    } catch {
      return false;
    }
  }

  // A look only, so it is made by path, never by entering the folder: the folder must still stand at
  // its path and the file at its name.
  stillHeld() {
    if (this.fd === null) return false;
    if (this.folder.identity !== null) {
      try {
        const here = statSync(this.folder.path, BIG);
        if (`${here.dev}:${here.ino}` !== this.folder.identity) return false;
      } catch {
        return false;
      }
    }
    return this.names(this.path);
  }

  release() {
    if (this.fd === null) return;
    closeSync(this.fd);
    this.fd = null;
    try {
      this.folder.run(() => this.releaseHere());
    } catch {}
  }

  releaseHere() {
    const at = (name) => this.folder.at(name);
    if (!this.names(at(this.name))) return;
    const side = `${this.name}.released-${uniqueTempName()}`;
    try {
      this.folder.rename(this.name, side);
      if (!this.names(at(side))) {
        try {
          this.folder.link(side, this.name);
        } catch {}
      }
      this.folder.remove(side);
    } catch {
      if (this.names(at(this.name))) {
        try {
          this.folder.remove(this.name);
        } catch {}
      }
    }
  }
}

const READ_LIMIT = 16 << 20;
const STAMP = 'tools/brain/brain-kit.json';
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// ---------------------------------------------------------------------------------------------
// Reading and writing a file under the repository, never through a link.

// The Node-style code of a failed file operation: EISDIR, ENOENT, EPERM (permission denied),
// ENOTDIR, or "unknown" for anything else.
function nodeCode(error) {
  const code = error?.code;
  if (code === 'EISDIR' || code === 'ENOENT' || code === 'ENOTDIR') return code;
  if (code === 'EACCES' || code === 'EPERM') return 'EPERM';
  return 'unknown';
}

/** The code of a failed file operation as the writers word it: ENOENT, EACCES, EPERM, ENOTDIR, EROFS, ENOSPC (a quota too), EBUSY, or "unknown". */
export function ioErrorCode(error) {
  switch (error?.code) {
    case 'ENOENT':
    case 'EACCES':
    case 'EPERM':
    case 'ENOTDIR':
    case 'EROFS':
      return error.code;
    case 'ENOSPC':
    case 'EDQUOT':
      return 'ENOSPC';
    case 'EBUSY':
    case 'ETXTBSY':
      return 'EBUSY';
    default:
      return 'unknown';
  }
}

const partsOf = (relative) => relative.split('/').filter((p) => p !== '' && p !== '.');
const coded = (code) => Object.assign(new Error(code), { code });
// Identities are compared whole: an inode number may not fit a double.
const BIG = { bigint: true };

// The path of this process's working folder, or null when that folder is gone.
function workingFolderPath() {
  try {
    return process.cwd();
  } catch {
    return null;
  }
}

// Makes `back` the working folder again. A folder that is gone (removed or moved while this process
// worked elsewhere) is not waited for: every path the kit names is absolute or taken from a folder
// it enters itself, so it goes on from the file system's root instead, and whatever it then reaches
// of what was removed fails in that write's own words.
function returnTo(back) {
  try {
    if (back !== null) {
      process.chdir(back);
      return;
    }
  } catch {}
  process.chdir(parsePath(back ?? process.execPath).root);
}

/**
 * Runs `work()` with the folder `parts` below `root` as this process's working folder, entered one
 * step at a time: each name is looked at without following a link, entered, and the folder entered
 * checked to be the one looked at. `work` names what it touches by bare names, so a name on the path
 * swapped for a link, before or while it runs, moves neither it nor what it touches: the working
 * folder stays the folder entered. With `make`, missing steps are created. Everything here is
 * synchronous, and the working folder is given back before this returns (also when `work` throws).
 * With `expected` (a "dev:ino"), the folder reached must be that very folder, or nothing is done
 * (ESTALE). `{ ok: true, value, folder }` with the folder's "dev:ino", or `{ ok: false, error }` with
 * ENOENT or ENOTDIR where a step is missing or no folder, ELOOP where it is a link.
 */
export function inRepositoryFolder(root, parts, work, make = false, expected = null) {
  const back = workingFolderPath();
  try {
    try {
      process.chdir(root);
    } catch (error) {
      return { ok: false, error };
    }
    for (const part of parts) {
      let seen;
      try {
        seen = lstatSync(part, BIG);
      } catch (error) {
        if (!make || error.code !== 'ENOENT') return { ok: false, error };
        mutationPoint('write');
        try {
          mkdirSync(part, 0o777);
          // The new folder's name is kept through a crash only once its parent is flushed.
          flushFolder('.');
        } catch (made) {
          if (made.code !== 'EEXIST') return { ok: false, error: made };
        }
        try {
          seen = lstatSync(part, BIG);
        } catch (again) {
          return { ok: false, error: again };
        }
      }
      if (seen.isSymbolicLink()) return { ok: false, error: coded('ELOOP') };
      if (!seen.isDirectory()) return { ok: false, error: coded('ENOTDIR') };
      try {
        process.chdir(part);
      } catch (error) {
        return { ok: false, error };
      }
      const here = statSync('.', BIG);
      // Swapped between the look and the entry: what was entered is not the folder looked at.
      if (here.dev !== seen.dev || here.ino !== seen.ino) return { ok: false, error: coded('ELOOP') };
    }
    const here = statSync('.', BIG);
    const folder = `${here.dev}:${here.ino}`;
    if (expected !== null && folder !== expected) return { ok: false, error: coded('ESTALE') };
    return { ok: true, value: work(), folder };
  } finally {
    returnTo(back);
  }
}

// ---------------------------------------------------------------------------------------------
// Changes made in the working folder held, by bare names: for a command that holds one folder of
// the repository (entered with inRepositoryFolder) for the whole of its work.

/** Writes `content` whole as the file `name` of the working folder, by temporary sibling and rename; throws the system's error, the file then unchanged. */
export function writeFileHere(name, content) {
  return writeGuardedHere(name, content, null, null);
}

/** Removes the file `name` of the working folder; one already gone is removed. Throws any other error. */
export function removeFileHere(name) {
  mutationPoint('unlink');
  try {
    unlinkSync(name);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
}

/** Removes the empty folder `name` of the working folder; one already gone is removed. Throws any other error. */
export function removeFolderHere(name) {
  mutationPoint('unlink');
  try {
    rmdirSync(name);
  } catch (error) {
    if (error.code !== 'ENOENT') throw error;
  }
}

/**
 * Runs `work()` in the folder `name` of the working folder, entered as inRepositoryFolder enters a
 * step (never through a link, made first with `make`), and comes back to the folder held by "..":
 * the very folder it left, or, when the subfolder was moved elsewhere meanwhile, it throws ESTALE
 * rather than go on anywhere else. work's answer; throws ELOOP or ENOTDIR for a link or a file at
 * the name.
 */
export function inSubfolder(name, work, make = false) {
  const parent = statSync('.', BIG);
  let seen;
  try {
    seen = lstatSync(name, BIG);
  } catch (error) {
    if (!make || error.code !== 'ENOENT') throw error;
    mutationPoint('write');
    try {
      mkdirSync(name, 0o777);
      flushFolder('.');
    } catch (made) {
      if (made.code !== 'EEXIST') throw made;
    }
    seen = lstatSync(name, BIG);
  }
  if (seen.isSymbolicLink()) throw coded('ELOOP');
  if (!seen.isDirectory()) throw coded('ENOTDIR');
  process.chdir(name);
  let outcome;
  try {
    const here = statSync('.', BIG);
    if (here.dev !== seen.dev || here.ino !== seen.ino) throw coded('ELOOP');
    outcome = { value: work() };
  } catch (error) {
    outcome = { error };
  }
  // Back anywhere but in the folder held, nothing more may be done here, whatever work answered.
  let back = null;
  try {
    process.chdir('..');
    back = statSync('.', BIG);
  } catch {}
  if (back === null || back.dev !== parent.dev || back.ino !== parent.ino) throw coded('ESTALE');
  if ('error' in outcome) throw outcome.error;
  return outcome.value;
}

/** Whether the folder `parts` below `root` stands as a folder of the repository, no step a link or a file: true, or the error met (ENOENT where a step is missing, ELOOP for a link, ENOTDIR for a file). */
export function repositoryFolderStands(root, parts) {
  const standing = folderStanding(root, parts);
  return typeof standing === 'string' ? true : standing;
}

// The "dev:ino" of the folder `parts` below `root` (itself taken as named) when every step of it is
// a folder and no link as looked at now, or the error met: a check only, nothing is read or written
// through it.
function folderStanding(root, parts) {
  let at = root;
  let stat = null;
  try {
    stat = statSync(at, BIG);
    for (const part of parts) {
      at = join(at, part);
      stat = lstatSync(at, BIG);
      if (stat.isSymbolicLink()) return coded('ELOOP');
      if (!stat.isDirectory()) return coded('ENOTDIR');
    }
  } catch (error) {
    return error;
  }
  return `${stat.dev}:${stat.ino}`;
}

// The regular file `name` of the working folder, read without following a link.
function readHere(name) {
  let fd;
  try {
    fd = openSync(name, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { state: 'absent' };
    return { state: 'failed', code: nodeCode(error) };
  }
  try {
    const stat = fstatSync(fd);
    if (stat.isDirectory()) return { state: 'failed', code: 'EISDIR' };
    // Neither a file too large to govern nor one that is not a regular file has a code of its own.
    if (!stat.isFile()) return { state: 'failed', code: 'unknown' };
    if (stat.size > READ_LIMIT) return { state: 'failed', code: 'unknown' };
    const chunks = [];
    let total = 0;
    const buffer = Buffer.alloc(65536);
    for (;;) {
      const n = readSync(fd, buffer, 0, buffer.length, null);
      if (n === 0) break;
      chunks.push(Buffer.from(buffer.subarray(0, n)));
      total += n;
      if (total > READ_LIMIT) return { state: 'failed', code: 'unknown' };
    }
    return { state: 'read', bytes: Buffer.concat(chunks), mode: stat.mode, dev: stat.dev, ino: stat.ino, nlink: stat.nlink };
  } catch (error) {
    return { state: 'failed', code: nodeCode(error) };
  } finally {
    closeSync(fd);
  }
}

// What a folder that could not be entered means for a read beneath it.
const unenteredRead = (error) => (error.code === 'ENOENT' || error.code === 'ENOTDIR' ? { state: 'absent' } : { state: 'failed', code: nodeCode(error) });

// readFileBeneath's answer, with the "dev:ino" of the folder it was read in (when one was entered).
function readBeneathHeld(root, parts) {
  const held = inRepositoryFolder(root, parts.slice(0, -1), () => readHere(parts[parts.length - 1]));
  return held.ok ? { ...held.value, folder: held.folder } : unenteredRead(held.error);
}

// `{ state: 'read', bytes, mode, dev, ino } | { state: 'absent' } | { state: 'failed', code }`.
export function readFileBeneath(root, relative) {
  const { folder, ...read } = readBeneathHeld(root, partsOf(relative));
  return read;
}

export const lossy = (bytes) => bytes.toString('utf8');
const sha256Hex = (bytes) => crypto().createHash('sha256').update(bytes).digest('hex');
const evidenceOf = (bytes) => (bytes ? { present: true, bytes: bytes.length, digest: sha256Hex(bytes) } : { present: false, bytes: 0, digest: null });

export function writeResult(target, custody, writeClass, state, facts = {}) {
  const row = WRITE_STATES.get(state);
  return {
    state,
    reason: row ? row.sentence : `this write reached a state the product does not declare (${state}), which is a fault in Morvik.`,
    terminal: row ? row.terminal : false,
    mutated: row ? row.mutated : true,
    attempted: row ? row.attempted : true,
    target,
    custody,
    writeClass,
    before: facts.before ?? evidenceOf(null),
    after: facts.after ?? evidenceOf(null),
    detail: facts.detail ?? null,
    postcondition: facts.postcondition ?? null,
  };
}

function base36Now() {
  return Date.now().toString(36);
}

function writeNewFile(path, bytes, mode) {
  mutationPoint('write');
  let fd;
  try {
    fd = openSync(path, constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW, 0o600);
  } catch (error) {
    return error;
  }
  try {
    let done = 0;
    while (done < bytes.length) done += writeSync(fd, bytes, done, bytes.length - done);
    fchmodSync(fd, mode & 0o7777);
    mutationPoint('fsync');
    fsyncSync(fd);
    return null;
  } catch (error) {
    return error;
  } finally {
    closeSync(fd);
  }
}

function removeIfPresent(path) {
  mutationPoint('unlink');
  try {
    unlinkSync(path);
    return false;
  } catch (error) {
    return error.code !== 'ENOENT';
  }
}

function flushFolder(folder) {
  mutationPoint('fsync');
  let fd;
  try {
    fd = openSync(folder, constants.O_RDONLY | constants.O_DIRECTORY);
    fsyncSync(fd);
  } catch {
  } finally {
    if (fd !== undefined) closeSync(fd);
  }
}

/** Folders whose flush after a rename is put off until a run of writes is done, each flushed once. */
export class FolderFlushes {
  constructor() {
    this.folders = [];
  }

  add(folder) {
    if (!this.folders.includes(folder)) this.folders.push(folder);
  }

  flush() {
    for (const folder of this.folders) flushFolder(folder);
    this.folders = [];
  }
}

/**
 * The one transaction through which a file a person may own is changed: read the raw bytes, refuse
 * what cannot be given back exactly, ask `decide` for the new text, write a candidate beside the
 * target and read it back, make sure the target has not moved meanwhile, rename the candidate over
 * it, read the result back, and put the prior bytes back when the result is wrong. `decide` gets the
 * prior text (null when absent) and returns `{ text }`, `{ refuse: detail }` or `{ unchanged: true }`.
 */
export function writeCustomerFile(root, relative, decide, options) {
  const facts = {};
  const end = (state) => writeResult(relative, options.custody, options.writeClass, state, facts);
  const refusedRead = (code) => {
    facts.before = facts.after = evidenceOf(null);
    facts.detail = `the target could not be read (${code}), so this run did not attempt to change it.`;
    return end('write-refused');
  };
  const parts = partsOf(relative);
  const first = readBeneathHeld(root, parts);
  if (first.state === 'failed') return refusedRead(first.code);
  const prior = first.state === 'read' ? first.bytes : null;
  facts.before = facts.after = evidenceOf(prior);
  if (prior && (first.mode & 0o222) === 0) {
    facts.detail = 'the target is read-only (EPERM), so this run did not attempt to change it. Make it writable and re-run.';
    return end('write-refused');
  }
  if (prior && !decodesLosslessly(prior)) {
    facts.detail = 'its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one for you.';
    return end('unsupported-encoding');
  }
  let decided;
  try {
    decided = decide(prior ? lossy(prior) : null);
  } catch (error) {
    facts.detail = `this writer could not decide what to write (${error.message}), so nothing was written.`;
    return end('write-refused');
  }
  if (decided.refuse !== undefined) {
    facts.detail = decided.refuse;
    return end('write-refused');
  }
  if (decided.unchanged) return end('unchanged');
  const next = Buffer.from(decided.text, 'utf8');
  if (prior && next.equals(prior)) return end('unchanged');
  if (options.dryRun) return end('planned');

  const name = parts[parts.length - 1];
  const folderParts = parts.slice(0, -1);
  const failedCandidate = (code) => {
    facts.detail = `the candidate could not be written (${code}).`;
    return end('write-failed');
  };
  // The rest happens in the target's folder held as the working folder, by bare names.
  const base = resolve(root);
  const held = inRepositoryFolder(base, folderParts, () => replaceHere(base, folderParts, name, prior, next, first, facts, end, options), true);
  return held.ok ? held.value : failedCandidate(nodeCode(held.error));
}

// writeCustomerFile's candidate, checks, replacement and read-back, in the working folder: the
// target's, `folderParts` below the absolute `root`. `first` is the first reading (with the folder
// it was read in).
function replaceHere(root, folderParts, name, prior, next, first, facts, end, options) {
  const planned = statSync('.', BIG);
  const here = `${planned.dev}:${planned.ino}`;
  const mode = prior ? first.mode : 0o644;
  let candidate = '';
  const discard = () => {
    if (candidate !== '') facts.residue = removeIfPresent(candidate);
  };
  const failedCandidate = (code) => {
    discard();
    facts.detail = `the candidate could not be written (${code}).`;
    return end('write-failed');
  };
  sweepAbandonedHere(`.${name}.morvik-`);
  candidate = `.${name}.morvik-${process.pid}-${base36Now()}.tmp`;
  const wrote = writeNewFile(candidate, next, mode);
  if (wrote) return failedCandidate(nodeCode(wrote));

  let back;
  try {
    back = readFileSync(candidate);
  } catch (error) {
    discard();
    facts.detail = `the candidate could not be read back (${nodeCode(error)}).`;
    return end('write-failed');
  }
  if (!back.equals(next)) {
    discard();
    facts.detail = 'the candidate on disk does not hold the bytes this run intended, so it was discarded and the target was not touched.';
    return end('write-failed');
  }
  const check = (bytes) => {
    try {
      return options.postcondition(bytes);
    } catch (error) {
      return `the postcondition itself could not be evaluated (${error.message})`;
    }
  };
  if (options.postcondition) {
    const problem = check(next);
    if (problem) {
      discard();
      facts.postcondition = { held: false, problem };
      facts.detail = `this write would not have established what it was meant to establish \u2014 ${problem} \u2014 so it was refused before your file was touched. This is a fault in Morvik, not in your file.`;
      return end('write-refused');
    }
  }

  // The target must not have moved meanwhile, and the folder must still stand at its name, the one
  // read in first and the one held.
  const again = readHere(name);
  const standing = folderStanding(root, folderParts);
  if (again.state === 'failed' || typeof standing !== 'string') {
    discard();
    facts.detail = `the target could not be re-read before replacing it (${again.state === 'failed' ? again.code : nodeCode(standing)}).`;
    return end('replacement-failed');
  }
  const now = again.state === 'read' ? again.bytes : null;
  const same = prior === null ? now === null : now !== null && now.equals(prior);
  const sameFolder = standing === here && (first.folder === undefined || first.folder === here);
  if (!same || !sameFolder) {
    discard();
    facts.after = evidenceOf(now);
    facts.detail = prior ? 'the file changed on disk while this run was preparing its edit.' : 'another process created this file while this run was preparing to write it.';
    return end('concurrent-change');
  }
  if (options.stillOwned && !options.stillOwned()) {
    discard();
    facts.detail = 'this run\'s hold on the brain lock lapsed while it was preparing the edit, so another process may be writing; nothing was replaced.';
    return end('concurrent-change');
  }

  mutationPoint('rename');
  try {
    renameWithRetry(candidate, name);
  } catch (error) {
    discard();
    facts.detail = `the candidate could not be moved over the target (${nodeCode(error)}).`;
    return end('replacement-failed');
  }
  candidate = '';
  // A flush put off is made by the folder's path, once: it changes nothing in whatever it reaches.
  if (options.folderFlushes) options.folderFlushes.add(join(root, ...folderParts));
  else flushFolder('.');

  const landed = readHere(name);
  if (landed.state !== 'read') {
    facts.after = evidenceOf(null);
    facts.detail = `the replacement landed and the target could not be read back (${landed.state === 'failed' ? landed.code : 'ENOENT'}), so this run cannot say what is in it.`;
    return end('partial');
  }
  const result = landed.bytes;
  const putBack = (problem) => {
    let restored = false;
    if (prior) {
      const temp = `.${name}.morvik-${process.pid}-${base36Now()}.tmp-restore`;
      if (writeNewFile(temp, prior, mode) === null) {
        mutationPoint('rename');
        try {
          renameWithRetry(temp, name);
          flushFolder('.');
          const read = readHere(name);
          restored = read.state === 'read' && read.bytes.equals(prior);
        } catch {
          removeIfPresent(temp);
        }
      } else removeIfPresent(temp);
    }
    facts.after = evidenceOf(restored ? prior : result);
    if (problem) {
      facts.postcondition = { held: false, problem };
      facts.detail = restored
        ? `the write landed but did not establish what it was meant to establish \u2014 ${problem} \u2014 so your file was put back exactly as it was.`
        : `the write landed but did not establish what it was meant to establish \u2014 ${problem}.`;
    } else {
      facts.detail = restored ? 'the result did not match what this run intended, so your file was put back exactly as it was.' : null;
    }
    return end(restored ? 'rolled-back' : 'partial');
  };
  if (!result.equals(next)) return putBack(null);
  if (options.postcondition) {
    const problem = check(result);
    if (problem) return putBack(problem);
    facts.postcondition = { held: true, problem: null };
  }
  facts.after = evidenceOf(result);
  return end('verified');
}

function leafKeyPaths(value, keys = [], out = []) {
  if (isObject(value) && Object.keys(value).length > 0) {
    for (const key of Object.keys(value)) leafKeyPaths(value[key], [...keys, key], out);
    return out;
  }
  if (keys.length) out.push(keys);
  return out;
}

function stillPresent(value, path) {
  let at = value;
  for (const key of path) {
    if (!isObject(at) || !has(at, key)) return false;
    at = at[key];
  }
  return true;
}


/**
 * Writes a JSON record the kit governs whole (the install stamp) through one governed write: the
 * merge builds the new record from what is on disk; a record that is not JSON, declares a key twice,
 * or would lose a field the merge did not remove is refused before anything is written.
 */
export function writeGovernedAuthority(root, merge, removal, options) {
  const out = { removed: [], merged: undefined, result: null };
  let merged;
  const serialised = (value) => JSON.stringify(value, null, 2) + '\n';
  const decide = (text) => {
    out.removed = [];
    if (text === null || trimJs(text) === '') {
      merged = merge({});
      return { text: serialised(merged) };
    }
    const [marks, body] = withoutLeadingBom(text);
    let base;
    try {
      base = JSON.parse(body);
    } catch {
      base = undefined;
    }
    if (!isObject(base)) {
      return { refuse: 'The file on disk is not valid JSON, so this run could not tell which of its contents are yours and would not replace it. Fix the file, or move it aside and re-run \u2014 with it out of the way Morvik rebuilds it from what is on disk.' };
    }
    const rows = findDuplicateJsonKeys(body);
    if (rows.length) {
      return { refuse: `The file on disk declares the same key more than once. A JSON reader keeps only the last one, and rewriting the file would silently discard the earlier text you wrote, so it was refused before anything was written. Remove the duplicate key and re-run. (${listWithMore(rows, 4)})` };
    }
    const next = merge(base);
    const lost = [];
    for (const path of leafKeyPaths(base)) {
      if (stillPresent(next, path)) continue;
      (removal(path) ? out.removed : lost).push(path.join(' \u203a '));
    }
    if (lost.length) {
      out.removed = [];
      return { refuse: `This run's replacement would have dropped content the file already carried, so it was refused before anything was written. This is a fault in Morvik, not in your file. (${listWithMore(lost, 8)})` };
    }
    merged = next;
    return { text: marks + serialised(merged) };
  };
  const readsBack = (bytes) => {
    let parsed;
    try {
      parsed = JSON.parse(withoutLeadingBom(lossy(bytes))[1]);
    } catch {
      return 'the written file does not read back as JSON (it could not be parsed)';
    }
    if (merged !== undefined && JSON.stringify(parsed) !== JSON.stringify(merged)) return 'the written file does not read back as the value this run merged';
    return null;
  };
  out.result = writeCustomerFile(root, STAMP, decide, {
    custody: 'governed-authority', writeClass: WRITE_CLASSES.governedAuthority, postcondition: readsBack, dryRun: options.dryRun, stillOwned: options.stillOwned,
  });
  if (['planned', 'unchanged', 'verified'].includes(out.result.state)) out.merged = merged;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The journal an init or adoption keeps under tools/brain/ from before its first change to after
// its last, so a run killed midway is known as such; and the sweep every request begins with.

/** The journal's name under tools/brain/ for "init" or "adopt". */
export const kitJournalName = (operation) => `.${operation}-journal.json`;

const KIT_FOLDER = ['tools', 'brain'];

// Why the journal of `operation` cannot be written, as the person reads it: what stands in the way,
// and what to do about it.
function journalRefusal(operation, why, remedy) {
  return `Morvik could not write this run's journal, tools/brain/${kitJournalName(operation)} (${why}). A brain ${operation} keeps it there from before its first change to after its last, so that one stopped midway is known as unfinished; nothing was written. ${remedy}, and re-run.`;
}
// The system's name of the error, the usual ones worded as every refusal words them; "unknown" only for one without a name.
const errorName = (error) => (ioErrorCode(error) === 'unknown' && /^E[A-Z0-9]+$/.test(error?.code ?? '') ? error.code : ioErrorCode(error));
const journalError = (operation, error) => journalRefusal(operation, errorName(error), 'Make sure this account can write to tools/brain');
// A journal is written first at the first free one of this many temporary names beside it.
const TEMPORARY_NAMES = 64;
const temporaryJournalName = (operation, count) => `.${operation}-journal.${process.pid}-${count}.part`;
const journalTemporariesTaken = (operation) => journalRefusal(operation, `something stands at each name it is first written to, tools/brain/${temporaryJournalName(operation, 1)} to -${TEMPORARY_NAMES}.part`, 'Move what stands there out of the way');
const journalFolder = (operation) => journalRefusal(operation, 'a folder stands at that name', 'Move that folder out of the way');

// The folder ("dev:ino") each journal this process wrote was written in, by repository and operation.
const journalFolders = new Map();
const journalKey = (root, operation) => `${resolve(root)}\0${operation}`;

/** Writes the journal of `run` ({operation, command, startedAt}) into root's tools/brain/, never through a link; an error sentence, or null. */
export function beginKitOperation(root, run) {
  const bytes = JSON.stringify({ schema: 'morvik.kit-operation-journal', operation: run.operation, command: run.command, startedAt: run.startedAt, pid: process.pid }, null, 2) + '\n';
  const held = inRepositoryFolder(root, KIT_FOLDER, () => writeJournalHere(run.operation, bytes), true);
  if (!held.ok) {
    return journalRefusal(run.operation, 'tools/brain cannot be made or opened as a folder of this repository', 'Make tools/brain a folder of this repository, not a link or a file, that this account can write to');
  }
  if (held.value === null) journalFolders.set(journalKey(root, run.operation), held.folder);
  return held.value;
}

// The journal of `operation` written in the working folder, the kit's: an error sentence, or null.
function writeJournalHere(operation, bytes) {
  const path = kitJournalName(operation);
  mutationPoint('write');
  // Decided again when something comes to stand at the name between the look and the write.
  for (let attempt = 0; attempt < 3; ++attempt) {
    let stat = null;
    try {
      stat = lstatSync(path);
    } catch (error) {
      if (error.code !== 'ENOENT') return journalError(operation, error);
    }
    if (stat?.isDirectory()) return journalFolder(operation);
    const error = stat === null ? writeNewJournal(path, bytes) : replaceJournal(operation, path, bytes);
    if (error === null) return null;
    if (error.code === 'EEXIST' && stat === null) continue;
    if (error.code === 'EEXIST') return journalTemporariesTaken(operation);
    return error.code === 'EISDIR' ? journalFolder(operation) : journalError(operation, error);
  }
  return journalError(operation, { code: 'EEXIST' });
}

// A file of its own created at `path`, never through a link; throws when something stands there.
const createJournalFile = (path) => openSync(path, constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW, 0o666);

// Writes `bytes` into the new file `fd`, flushes and closes it; the write's error, or null.
function writeFlushed(fd, bytes) {
  let failed = null;
  try {
    writeAll(fd, bytes);
  } catch (error) {
    failed = error;
  }
  mutationPoint('fsync');
  try {
    fsyncSync(fd);
  } catch {}
  closeSync(fd);
  return failed;
}

function removeQuietly(path, counted = true) {
  if (counted) mutationPoint('unlink');
  try {
    unlinkSync(path);
  } catch {}
}

// The journal written in place at `path` in the working folder, where nothing stood: the run is known as unfinished from
// the moment the name stands, and a kill leaves nothing else behind (a journal cut short still names
// the run, with its plain command). null, or the error that stopped it (EEXIST when something came
// to stand there meanwhile), the name then removed again.
function writeNewJournal(path, bytes) {
  let fd;
  try {
    fd = createJournalFile(path);
  } catch (error) {
    return error;
  }
  const failed = writeFlushed(fd, bytes);
  if (failed !== null) {
    removeQuietly(path);
    return failed;
  }
  flushFolder('.');
  return null;
}

// The journal written whole beside `path` in the working folder and renamed over whatever stands there (an earlier run's
// journal, a second name of another file, a link, a pipe), so that it is replaced and never written
// through, and the name stands at every instant: a kill before the rename leaves it as it was and a
// temporary file the next request's sweep removes. The temporary name is the first free one: a file
// at one was left by a dead writer that had this process's number (no live one but this names a
// file so) and is removed, and what cannot be removed (a folder) is stepped over. null, the error
// that stopped it (EEXIST when every temporary name is taken), the temporary file then removed.
function replaceJournal(operation, path, bytes) {
  let temp;
  let fd;
  for (let count = 1; fd === undefined; ++count) {
    if (count > TEMPORARY_NAMES) return { code: 'EEXIST' };
    temp = temporaryJournalName(operation, count);
    try {
      try {
        fd = createJournalFile(temp);
      } catch (error) {
        if (error.code !== 'EEXIST') throw error;
        removeQuietly(temp);
        fd = createJournalFile(temp);
      }
    } catch (error) {
      if (error.code !== 'EEXIST') return error;
    }
  }
  let failed = writeFlushed(fd, bytes);
  if (failed === null) {
    mutationPoint('rename');
    try {
      renameSync(temp, path);
    } catch (error) {
      failed = error;
    }
    if (failed === null) {
      flushFolder('.');
      return null;
    }
  }
  removeQuietly(temp);
  return failed;
}

/**
 * Removes the journal once the operation's last change is made, from the folder it was written in,
 * and flushes the folder: null, or the sentence why it stays (tools/brain is no longer the folder it
 * was written in, or it could not be removed); the run is then unfinished, and says so.
 */
export function endKitOperation(root, operation) {
  // A journal left where the run wrote it names the run as unfinished, so the run must say so too.
  const stays = (why) => `Morvik could not remove this run's journal, tools/brain/${kitJournalName(operation)} (${why}), so this ${operation} is still known as unfinished. What it wrote stands; run \`${plainCommand(operation)}\` again to finish it.`;
  const key = journalKey(root, operation);
  const written = journalFolders.get(key) ?? null;
  journalFolders.delete(key);
  const held = inRepositoryFolder(root, KIT_FOLDER, () => {
    mutationPoint('unlink');
    try {
      unlinkSync(kitJournalName(operation));
    } catch (error) {
      return error.code === 'ENOENT' ? null : stays(errorName(error));
    }
    flushFolder('.');
    return null;
  }, false, written);
  return held.ok ? held.value : stays('tools/brain is no longer the folder it was written in');
}

// The writer's process id of a temporary file the writers name, or null for any other name:
// ".{name}.morvik-{pid}-{mark}.tmp" (or ".tmp-restore"), "{name}.tmp-{pid}-{hex}" with the hex of
// `uniqueTempName` (so that a person's own "budget.tmp-20241231-01" is none of them), and the
// journals' temporary files.
const GUARDED_TEMP = new RegExp(`^.+\\.tmp-([0-9]{1,10})-[0-9a-f]{${UNIQUE_TEMP_NAME_SIZE}}$`);
// A journal that replaces what stood at its name is written first as ".{init|adopt}-journal.{pid}-{count}.part".
const JOURNAL_PART = /^\.(?:init|adopt)-journal\.([0-9]{1,10})-[0-9]+\.part$/;
function writerOfLeftover(name) {
  const ours = /^\..+\.morvik-([0-9]{1,10})-[0-9a-z]+\.tmp(?:-restore)?$/.exec(name) ?? GUARDED_TEMP.exec(name) ?? JOURNAL_PART.exec(name);
  return ours === null ? null : Number(ours[1]);
}

/**
 * Removes the temporary files whose writer is gone from the folders the kit's writers write in: the
 * repository's own, tools/ and tools/brain/, the brain's skeleton and the folders of the agent tools'
 * instruction files `surfacePaths`, none reached through a link.
 */
export function sweepKitLeftovers(root, surfacePaths) {
  const folders = new Set(['', 'tools', 'tools/brain', '.ai', '.ai/domains', '.ai/domains/example']);
  for (const path of surfacePaths) {
    const parts = path.split('/');
    for (let i = 1; i < parts.length; ++i) folders.add(parts.slice(0, i).join('/'));
  }
  for (const folder of folders) {
    inRepositoryFolder(root, folder === '' ? [] : folder.split('/'), () => {
      let names;
      try {
        names = readdirSync('.');
      } catch {
        return;
      }
      for (const name of names) {
        const pid = writerOfLeftover(name);
        if (pid === null || isOwnerAlive(pid)) continue;
        mutationPoint('unlink');
        try {
          unlinkSync(name);
        } catch {}
      }
    });
  }
}

const plainCommand = (operation) => (operation === 'init' ? 'brain init .' : 'brain adopt --apply');

/** The journals an init or adoption left under root's tools/brain/, init's first, each {operation, command, startedAt}; one that is no regular file or cannot be read still counts, with the plain command and no time, but a folder at a journal's name does not (no run leaves one, and a run refuses to begin under it). */
export function unfinishedKitOperations(root) {
  const held = inRepositoryFolder(root, KIT_FOLDER, unfinishedHere);
  return held.ok ? held.value : [];
}

// unfinishedKitOperations in the working folder, the kit's.
function unfinishedHere() {
  const out = [];
  for (const operation of ['init', 'adopt']) {
    const path = kitJournalName(operation);
    let stat;
    try {
      stat = lstatSync(path);
    } catch {
      continue;
    }
    // No run leaves a folder at its journal's name, and none can clear one: it names no run.
    if (stat.isDirectory()) continue;
    const run = { operation, command: plainCommand(operation), startedAt: '' };
    let journal = null;
    if (stat.isFile()) {
      try {
        const fd = openSync(path, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
        try {
          const bytes = Buffer.alloc(Math.min(stat.size, 64 * 1024));
          const n = readSync(fd, bytes, 0, bytes.length, 0);
          journal = JSON.parse(bytes.subarray(0, n).toString('utf8'));
        } finally {
          closeSync(fd);
        }
      } catch {}
    }
    const text = (key) => (journal !== null && typeof journal === 'object' && typeof journal[key] === 'string' ? journal[key] : '');
    if (text('schema') === 'morvik.kit-operation-journal' && text('operation') === operation) {
      // Only words a run of it can have: the finding shows them as they are.
      const command = text('command');
      const prefix = `brain ${operation}`;
      if ((command === prefix || command.startsWith(prefix + ' ')) && command.length <= 400 && /^[a-z0-9 ,.-]+$/.test(command)) run.command = command;
      const started = text('startedAt');
      if (started.length <= 40 && /^[0-9:.TZ+-]+$/.test(started)) run.startedAt = started;
    }
    out.push(run);
  }
  return out;
}

/** The finding of an unfinished run. */
export function unfinishedKitOperationDetail(run) {
  return `A brain ${run.operation}${run.startedAt === '' ? '' : ` begun at ${run.startedAt}`} was interrupted before it finished. Run \`${run.command}\` again to finish it.`;
}

/** The headline clause of an unfinished run of `operation`. */
export function unfinishedKitOperationClause(operation) {
  return operation === 'init'
    ? 'A brain init was interrupted and has not been finished, so this brain is not fully installed.'
    : 'A brain adopt was interrupted and has not been finished, so not every agent tool here may read this brain.';
}

/** The name the check blocks with for an unfinished run of `operation`. */
export const unfinishedKitOperationBlock = (operation) => `interrupted-${operation}`;
