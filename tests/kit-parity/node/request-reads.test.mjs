// The reads of one request: inside it a file is read once and every later read gives what that read
// gave, text decoded exactly as Node decodes a file; nothing outlives the request, so a run that
// writes (a capture, an adopt) and every later request read the disk afresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { asOneReadingRequest, oncePerRequest, readFileBytes, readFileText } = await import(join(kit, 'filesystem-authority.mjs'));

function withFolder(body) {
  const dir = mkdtempSync(join(tmpdir(), 'kit-request-reads-'));
  try {
    body(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('inside a request a file is read once, its failure too; outside and after one the disk is read', () => {
  withFolder((dir) => {
    const file = join(dir, 'a.md');
    const absent = join(dir, 'absent.md');
    writeFileSync(file, 'one');
    let derived = 0;
    const inside = asOneReadingRequest(() => {
      const first = readFileText(file);
      assert.throws(() => readFileText(absent), { code: 'ENOENT' });
      writeFileSync(absent, 'now here');
      writeFileSync(file, 'two');
      assert.throws(() => readFileBytes(absent), { code: 'ENOENT' });
      oncePerRequest('k', () => ++derived);
      oncePerRequest('k', () => ++derived);
      return [first, readFileText(file), readFileBytes(file).toString('utf8'),
        asOneReadingRequest(() => readFileText(file))];
    });
    assert.deepEqual(inside, ['one', 'one', 'one', 'one']);
    assert.equal(derived, 1);
    assert.equal(readFileText(file), 'two');
    assert.equal(oncePerRequest('k', () => 'afresh'), 'afresh');
    assert.equal(asOneReadingRequest(() => readFileText(file)), 'two');
    assert.equal(readFileText(absent), 'now here');
  });
});

test('a request that throws keeps nothing', () => {
  withFolder((dir) => {
    const file = join(dir, 'a.md');
    writeFileSync(file, 'one');
    assert.throws(() => asOneReadingRequest(() => {
      readFileText(file);
      throw new Error('stop');
    }), /stop/);
    writeFileSync(file, 'two');
    assert.equal(asOneReadingRequest(() => readFileText(file)), 'two');
  });
});

test('a text read in a request is the text Node reads, whatever the bytes', () => {
  withFolder((dir) => {
    const cases = [
      Buffer.from('\ufeff# Title \u2014 D-001\r\n', 'utf8'),
      Buffer.from([0x61, 0xff, 0x62, 0xc3, 0x28, 0xe2, 0x82, 0x0a, 0xf0, 0x9f, 0x98]),
      Buffer.from([0xc0, 0xaf, 0xed, 0xa0, 0x80, 0xf4, 0x90, 0x80, 0x80, 0x00]),
      Buffer.alloc(0),
    ];
    cases.forEach((bytes, i) => {
      const file = join(dir, `${i}.md`);
      writeFileSync(file, bytes);
      const [text, again] = asOneReadingRequest(() => [readFileText(file), readFileBytes(file)]);
      assert.equal(text, readFileSync(file, 'utf8'), `case ${i}`);
      assert.ok(again.equals(bytes), `case ${i}`);
    });
  });
});
