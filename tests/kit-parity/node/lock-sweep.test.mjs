// The sweep a governed operation makes of the temporary folder once it holds the brain lock: what
// killed runs left of the locks and claims goes, what a live process holds stays, and a lock another
// run took again after the sweep judged it is never removed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { acquireRecordLocks } = await import(join(kit, 'governed-operation.mjs'));
const { KitFolder, setMutationSeam, takeWritten } = await import(join(kit, 'customer-write.mjs'));

// Takes the brain lock of `repo`, which sweeps, and lets it go.
const lockAndSweep = (repo) => acquireRecordLocks(repo).release();

const GONE = 2147483646; // no process has this id
const record = (pid, nonce) => JSON.stringify({ at: Date.now(), nonce, pid });

// A temporary folder of the test's own, named by TMPDIR while the test runs, with a repository in it.
function ownTemp(t) {
  const tmp = mkdtempSync(join(tmpdir(), 'kit-sweep-'));
  const saved = process.env.TMPDIR;
  process.env.TMPDIR = tmp;
  t.after(() => {
    setMutationSeam(null);
    if (saved === undefined) delete process.env.TMPDIR;
    else process.env.TMPDIR = saved;
    rmSync(tmp, { recursive: true, force: true });
  });
  const repo = join(tmp, 'repo');
  mkdirSync(join(repo, '.git'), { recursive: true });
  return { tmp, repo };
}

test('a sweep removes what dead processes left and keeps what live ones hold or are still writing', (t) => {
  const { tmp, repo } = ownTemp(t);
  const files = [
    ['morvik-brain-lock-0123456789abcdef', record(GONE, 'a'), false],
    ['morvik-brain-lock-0123456789abcdef.released-0123', record(GONE, 'b'), false],
    ['morvik-swap-0123456789abcdef0123456789abcdef', record(GONE), false],
    ['morvik-brain-lock-fedcba9876543210', record(process.pid, 'c'), true],
    ['morvik-swap-fedcba9876543210fedcba9876543210', '', true], // being written: too young to judge
    ['other-morvik-brain-lock-0123', record(GONE, 'd'), true], // not a lock's name
  ];
  for (const [name, text] of files) writeFileSync(join(tmp, name), text);
  lockAndSweep(repo);
  for (const [name, text, kept] of files) {
    assert.equal(existsSync(join(tmp, name)), kept, name);
    if (kept) assert.equal(readFileSync(join(tmp, name), 'utf8'), text, name);
  }
});

test('a lock taken again between the judging of its dead owner and its removal stays with its new owner', (t) => {
  const { tmp, repo } = ownTemp(t);
  const lock = join(tmp, 'morvik-brain-lock-0123456789abcdef');
  writeFileSync(lock, record(GONE, 'dead'));
  // Just before the sweep removes what it judged, another run breaks the dead lock and takes it.
  const taken = record(process.pid, 'alive');
  setMutationSeam((kind) => {
    if (kind !== 'unlink' || !readFileSync(lock, 'utf8').includes('dead')) return;
    unlinkSync(lock);
    writeFileSync(lock, taken);
  });
  lockAndSweep(repo);
  assert.equal(readFileSync(lock, 'utf8'), taken);
});

test('a lock whose name another run moves aside for a moment just as it is taken is taken all the same', (t) => {
  const { tmp } = ownTemp(t);
  const lock = join(tmp, 'morvik-brain-lock-0123456789abcdef');
  const held = takeWritten(new KitFolder(tmp), basename(lock), record(process.pid, 'mine'));
  // A sweep that judged the dead lock this run just broke moves the new one aside to look at it...
  const side = `${lock}.stale-0123`;
  renameSync(lock, side);
  assert.equal(held.stillHeld(), false);
  // ...finds it is not the file it judged, and puts it back.
  linkSync(side, lock);
  unlinkSync(side);
  assert.equal(held.stillHeld(), true);
  held.release();
  assert.equal(existsSync(lock), false);
});
