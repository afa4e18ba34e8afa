// Writing the customer's files as the engine writes them: the new bytes go to a unique temporary
// sibling, are flushed, renamed over the target and the folder flushed, so a reader sees the old
// file or the new one and never a part. A guarded replace only lands over the exact bytes it was
// computed from. Nothing is ever written through a link.

import { createRequire } from 'node:module';
import {
  closeSync, constants, fchmodSync, fstatSync, fsyncSync, linkSync, lstatSync, openSync, readdirSync, readFileSync, realpathSync, renameSync,
  unlinkSync, writeSync,
} from 'node:fs';
import { basename, dirname, join } from 'node:path';

// node:crypto is loaded at the first digest asked for: a reading that needs none never loads it.
const loadBuiltin = createRequire(import.meta.url);
let cryptoModule = null;
const crypto = () => (cryptoModule ??= loadBuiltin('node:crypto'));

const RECORD_LIMIT = 64 * 1024;
const CLAIM_WAIT_MS = 15000;
const CLAIM_POLL_MS = 25;
const CLAIM_STALE_MS = 30000;
const EXCLUSIVE = constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW;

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

/** A name no other process or account can foresee: 24 hexadecimal digits. */
export function uniqueTempName() {
  const seed = `${process.pid}:${process.hrtime.bigint()}:${counter++}:`;
  return crypto().createHash('sha256').update(Buffer.concat([Buffer.from(seed), crypto().randomBytes(16)])).digest('hex').slice(0, 24);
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

/** Creates `path` exclusively, never through a link; the descriptor, or throws (EEXIST when taken). */
export function createExclusive(path) {
  return openSync(path, EXCLUSIVE, 0o644);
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
export function renameWithRetry(from, to) {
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

/** Removes the temporary siblings `{prefix}{pid}-…` whose process is gone. */
export function sweepAbandonedFiles(folder, prefix) {
  let names;
  try {
    names = readdirSync(folder);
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
      unlinkSync(join(folder, name));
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

function claimPath(folder, name, expected) {
  const seed = Buffer.concat([
    Buffer.from(folder, 'utf8'),
    Buffer.from([0]),
    Buffer.from(name, 'utf8'),
    Buffer.from([0]),
    crypto().createHash('sha256').update(expected, 'utf8').digest(),
  ]);
  return join(systemTempDir(), 'morvik-swap-' + crypto().createHash('sha256').update(seed).digest('hex').slice(0, 32));
}

function claimAbandoned(path) {
  const record = readLockRecord(path);
  let at = 0;
  let pid = 0;
  if (record && typeof record === 'object') {
    at = typeof record.at === 'number' ? record.at : 0;
    pid = typeof record.pid === 'number' ? record.pid : 0;
  } else {
    try {
      at = lstatSync(path).mtimeMs;
    } catch {
      return null;
    }
  }
  if (!Number.isFinite(at)) at = 0;
  if (Date.now() - at > CLAIM_STALE_MS) return true;
  if (pid > 0 && pid !== process.pid) return !isOwnerAlive(pid);
  return false;
}

/** The real path of a folder, or the path as given when it cannot be resolved. */
function folderIdentity(folder) {
  try {
    return realpathSync(folder);
  } catch {
    return folder;
  }
}

/**
 * Writes `content` to `target` by temporary sibling, flush, rename and folder flush, keeping the
 * file's mode. With `expected`, the file is replaced only while it still holds exactly those
 * bytes: 'written', or 'contended' when another write landed first. Throws the system's error
 * when the write cannot be made; the target is then untouched.
 */
export function writeFileGuarded(target, content, expected = null) {
  const folder = dirname(target);
  const name = basename(target);
  sweepAbandonedFiles(folder, name + '.tmp-');
  const temp = join(folder, `${name}.tmp-${process.pid}-${uniqueTempName()}`);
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

  const claim = claimPath(folderIdentity(folder), name, expected);
  const deadline = Date.now() + CLAIM_WAIT_MS;
  for (;;) {
    let claimFd;
    try {
      claimFd = createExclusive(claim);
    } catch (error) {
      if (error.code !== 'EEXIST') {
        discardTemp();
        throw error;
      }
    }
    if (claimFd !== undefined) {
      const held = new HeldFile(claimFd, claim);
      try {
        writeAll(claimFd, lockRecordText(''));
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

/** Writes a file whole by temporary sibling and rename, whatever it held before. */
export function writeFileAtomic(target, content) {
  return writeFileGuarded(target, content, null);
}

/**
 * An exclusively created file held open: the lock while the path still names it. Released by
 * moving it aside first, so a successor that took the name meanwhile keeps its own file.
 */
export class HeldFile {
  constructor(fd, path) {
    this.fd = fd;
    this.path = path;
    // The file's identity comes from the descriptor: another run's sweep may have the name moved
    // aside for a moment while it looks at what it judged, and the file taken is ours all the same.
    this.identity = fstatSync(fd);
  }

  stillHeld() {
    if (this.fd === null) return false;
    try {
      const there = lstatSync(this.path);
      return there.dev === this.identity.dev && there.ino === this.identity.ino;
    } catch {
      return false;
    }
  }

  release() {
    if (this.fd === null) return;
    closeSync(this.fd);
    this.fd = null;
    const names = (path) => {
      try {
        const there = lstatSync(path);
        return there.dev === this.identity.dev && there.ino === this.identity.ino;
      } catch {
        return false;
      }
    };
    if (!names(this.path)) return;
    const side = `${this.path}.released-${uniqueTempName()}`;
    try {
      renameSync(this.path, side);
      if (!names(side)) {
        try {
          linkSync(side, this.path);
        } catch {}
      }
      unlinkSync(side);
    } catch {
      if (names(this.path)) {
        try {
          unlinkSync(this.path);
        } catch {}
      }
    }
  }
}
