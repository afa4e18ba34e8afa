// The kit's file writer stopped at each change it makes: the target holds its old bytes or its new
// ones, never a part, and what a killed run left behind is swept by the next write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, statSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const writer = join(kit, 'customer-write.mjs');

// Runs a write of `next` over `target` in a child that kills itself at the `stop`-th change.
function writeKilledAt(target, next, expected, stop) {
  const script = `
    import { setMutationSeam, writeFileGuarded } from ${JSON.stringify(writer)};
    let seen = 0;
    setMutationSeam(() => { if (++seen === ${stop}) process.kill(process.pid, 'SIGKILL'); });
    process.stdout.write(writeFileGuarded(${JSON.stringify(target)}, ${JSON.stringify(next)}, ${JSON.stringify(expected)}, ${JSON.stringify(dirname(target))}));
  `;
  return spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
}

test('a write killed at any change leaves the old file or the new one', () => {
  const folder = mkdtempSync(join(tmpdir(), 'kit-write-'));
  try {
    const target = join(folder, 'LEDGER.md');
    const old = '# Ledger\n\nold\n';
    const next = old + '\n## D-001 — new\n';
    let completed = false;
    for (let stop = 1; !completed && stop < 20; ++stop) {
      writeFileSync(target, old);
      chmodSync(target, 0o640);
      const run = writeKilledAt(target, next, old, stop);
      const now = readFileSync(target, 'utf8');
      assert.ok(now === old || now === next, `stopped at change ${stop}: a part was written`);
      completed = run.signal === null;
      if (completed) {
        assert.equal(run.stdout, 'written');
        assert.equal(now, next);
        assert.equal(statSync(target).mode & 0o777, 0o640, 'the mode is kept');
      }
    }
    assert.ok(completed, 'the write finishes once nothing stops it');
    // The next write sweeps every temporary sibling a killed run left.
    writeKilledAt(target, old, null, 99);
    assert.deepEqual(readdirSync(folder).filter((name) => name !== 'LEDGER.md'), []);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a guarded replace lands only over the bytes it was computed from', async () => {
  const { writeFileGuarded } = await import(writer);
  const folder = mkdtempSync(join(tmpdir(), 'kit-write-'));
  try {
    const target = join(folder, 'file.txt');
    writeFileSync(target, 'changed meanwhile\n');
    assert.equal(writeFileGuarded(target, 'mine\n', 'what I read\n', folder), 'contended');
    assert.equal(readFileSync(target, 'utf8'), 'changed meanwhile\n');
    assert.equal(writeFileGuarded(target, 'mine\n', 'changed meanwhile\n', folder), 'written');
    assert.equal(readFileSync(target, 'utf8'), 'mine\n');
    assert.deepEqual(readdirSync(folder), ['file.txt']);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
