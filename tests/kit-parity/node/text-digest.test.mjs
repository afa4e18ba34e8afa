// The text digest the kit knows its files by: one leading byte-order mark dropped and each CR LF
// read as LF, wherever the pairs stand and however many there are.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { textDigest } = await import(join(kit, 'update-check.mjs'));

const sha = (text) => createHash('sha256').update(Buffer.from(text, 'latin1')).digest('hex');

test('the digest is of the text with its CR LF pairs made LF and one byte-order mark gone', () => {
  const cases = [
    ['', ''],
    ['plain\n', 'plain\n'],
    ['\r\n', '\n'],
    ['a\r\nb\r\n', 'a\nb\n'],
    ['\r\r\n\r', '\r\n\r'],
    ['\n\r', '\n\r'],
    ['lone\rcr\r', 'lone\rcr\r'],
    ['\r\n\r\n\r\n', '\n\n\n'],
    ['\xef\xbb\xbfx\r\n', 'x\n'],
    ['\xef\xbb\xbf\xef\xbb\xbfx', '\xef\xbb\xbfx'],
    ['x\xef\xbb\xbf\r\n', 'x\xef\xbb\xbf\n'],
    ['\xef\xbb', '\xef\xbb'],
  ];
  for (const [given, read] of cases) {
    assert.equal(textDigest(Buffer.from(given, 'latin1')), sha(read), JSON.stringify(given));
  }
  assert.equal(textDigest('caf\u00e9\r\n'), createHash('sha256').update('caf\u00e9\n', 'utf8').digest('hex'));
  const long = 'line\r\n'.repeat(100000) + 'end\r';
  assert.equal(textDigest(Buffer.from(long, 'latin1')), sha('line\n'.repeat(100000) + 'end\r'));
});
