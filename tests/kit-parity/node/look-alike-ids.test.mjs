// Which record id a line of a presented block reads as starting with: the id its rendering shows
// first once list markers, numbering, emphasis, links, references and tags are taken away, in any
// dash and digit form; a line whose first letter is another one names no id, however its rest reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { lookAlikeRecordId } = await import(join(kit, 'agent-surfaces.mjs'));

test('a line reads as the id its rendering starts with', () => {
  const cases = [
    ['- **D-001** \u2014 \u201cthe cache stays\u201d', 'D-001'],
    ['d-9 in lower case', 'D-9'],
    ['D\u201313 after an en dash', 'D-13'],
    ['\uff24-8 in full width', 'D-8'],
    ['\u200bD-10 after an invisible character', 'D-10'],
    ['  \t- D-11', 'D-11'],
    ['>D-14', 'D-14'],
    ['| D-15 |', 'D-15'],
    // What the rendering takes away before the id: a tag, a comment, a reference, a link, an
    // image, an escape, emphasis and code marks, and a list's numbering.
    ['<b>D-1</b> in a tag', 'D-1'],
    ['<!-- D-2 -->', 'D-2'],
    ['&#68;-12 as a reference', 'D-12'],
    ['&amp; D-5 after a named reference', 'D-5'],
    ['[D-3](u) as a link', 'D-3'],
    ['![D-31](u) as an image', 'D-31'],
    ['\\D-4 escaped', 'D-4'],
    ['*_~`D-5` in marks', 'D-5'],
    ['D*-1 with a mark inside', 'D-1'],
    ['D_-2 with a mark inside', 'D-2'],
    ['1. D-6 numbered', 'D-6'],
    ['12) D-61', 'D-61'],
    ['(D-7) in parentheses', 'D-7'],
    // The id's digits run on through the marks the rendering drops and in any digit form.
    ['D-00**1', 'D-001'],
    ['D-001\u0661', 'D-0011'],
    ['D-001** \u2014 after its marks', 'D-001'],
    ['D-1.5', 'D-1'],
  ];
  for (const [line, id] of cases) assert.equal(lookAlikeRecordId(line), id, JSON.stringify(line));
});

test('a line whose rendering starts otherwise names no id', () => {
  const lines = [
    '  - *Applies when:* \u201cD-7\u201d',
    'This names D-3 later',
    'deliberately D-4',
    'E D-17',
    '  - *Decided by:* \u201cD-7\u201d',
    'D1-2',
    'Dx-1',
    'd\u0307-3',
    '```',
    '- ',
    '- **A-1**',
    'A\u0301 D-1',
    '\u1e0a-18',
    '\u201cD-16\u201d',
    'D-12abc',
    'D-12_x',
    // What follows the digits renders as a letter.
    'D-001![i](u)',
    'D-001&#97; x',
    'D-001<b>x</b>',
    'D-001`x`',
    'D-001\\_x',
    'D-001[x](y)',
    'D-001~x',
    'x',
    '',
  ];
  for (const line of lines) assert.equal(lookAlikeRecordId(line), null, JSON.stringify(line));
});
