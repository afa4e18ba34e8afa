// The one canonical form of a record id: the prefix in upper case and the number without leading
// zeros, split at the last dash, the text trimmed by the White_Space property as the engine trims it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { canonicalRecordId } = await import(join(kit, 'ledger-grammar.mjs'));

test('a record id has one canonical form', () => {
  const cases = [
    ['D-007', 'D-7'],
    [' d-12 ', 'D-12'],
    ['d-000', 'D-0'],
    ['ab-cd-0012', 'AB-CD-12'],
    ['D-12a', 'D-12a'],
    ['D-', 'D-'],
    ['-12', '-12'],
    ['D12', 'D12'],
    ['', ''],
    ['\u00e9-3', '\u00e9-3'],
    ['\u0085D-4\u0085', 'D-4'],
    ['\ufeffD-5', '\ufeffD-5'],
  ];
  for (const [text, canonical] of cases) assert.equal(canonicalRecordId(text), canonical, JSON.stringify(text));
});
