// Where the kit cuts a field value before its reading note: at the first separator standing
// between two white-space characters (String.prototype.trim's set, never U+0085), or at a colon
// followed by one, whichever comes first; the text before it trimmed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { beforeSeparator } = await import(join(kit, 'ledger-grammar.mjs'));

test('a value is cut at its first reading note, and only there', () => {
  const cases = [
    ['locked \u2014 reviewed on 2026-02-11', 'locked'],
    ['decided \u2013 agreed: in review', 'decided'],
    ['x - y: z', 'x'],
    ['ab:\tc - d', 'ab'],
    ['a\u00a0\u2212\u3000b', 'a'],
    ['a\u2028\uff0d\u2029b', 'a'],
    ['a\ufeff:\ufeffb', 'a'],
    ['  :  lead', ''],
    ['a\u0085-\u0085b', 'a\u0085-\u0085b'],
    ['a \u2010 b', 'a \u2010 b'],
    ['a -', 'a -'],
    ['a:', 'a:'],
    ['D-002, D-003', 'D-002, D-003'],
    ['  plain  ', 'plain'],
    ['', ''],
  ];
  for (const [value, expected] of cases) assert.equal(beforeSeparator(value), expected, JSON.stringify(value));
});
