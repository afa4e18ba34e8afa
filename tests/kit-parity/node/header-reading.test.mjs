// How the kit reads the headers of a brain's documents: a whole text read at its colons gives the
// declarations its lines give, a document is judged by its bytes however Node decoded it, and
// readings the walk keeps for repeated values never leak from one document into another.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { readHeaderFields, readTextHeaderFields, splitTextLines } = await import(join(kit, 'brain-guards.mjs'));
const { scanCorpus } = await import(join(kit, 'brain-corpus.mjs'));

const LABELS = ['CITED-AS', 'LAYER', 'AUTHORITY-CLASS', 'STANDING', 'VERIFIED-AT'];

test('a text read at its colons declares what its lines declare', () => {
  const cases = [
    ['**Layer:** L2\nAuthority-Class: DERIVED', [[], ['L2'], ['DERIVED'], [], []]],
    ['prose: not a label\n  **Cited-As**: a: b\n**Cited-As:** second', [['a: b', 'second'], [], [], [], []]],
    ['**Standing:** In force\r\n**Layer**:L3\rVerified-At: 2026-01-05', [[], ['L3'], [], ['In force'], ['2026-01-05']]],
    ['**Layer:** L1 <!-- derivation:allow-line -->\n**Layer:** L4', [[], ['L4'], [], [], []]],
    ['**Authority-Class: CANONICAL\nauthority-class: *WITNESS* <!-- open', [[], [], ['WITNESS <!-- open'], [], []]],
    [':\n\n:leading\nCited-As:', [[], [], [], [], []]],
    ['no colon at all\nnor here', [[], [], [], [], []]],
  ];
  for (const [text, expected] of cases) {
    const read = readTextHeaderFields(text, LABELS, 'derivation');
    assert.deepEqual(read, expected, JSON.stringify(text));
    assert.deepEqual(read, readHeaderFields(splitTextLines(text), LABELS, 'derivation'), JSON.stringify(text));
  }
});

test('a header is read only as far as the blocks of its lines are settled', () => {
  const body = (n) => Array.from({ length: n }, (_, i) => `body line ${i}`).join('\n');
  const cases = [
    // A paragraph that opens with fields is a title once an underline below it ends it.
    ['Authority-Class: CANONICAL\nCited-As: setext\nstill the title\n===\n\nLayer: L2\n', [[], ['L2'], [], [], []]],
    ['Layer: L2\n' + body(38) + '\n===\n', [[], [], [], [], []]],
    ['Layer: L2\n' + body(39) + '\n===\n', [[], ['L2'], [], [], []]],
    // A marker in code is no marker; one past the last field is still read.
    ['```\nLayer: L1 <!-- derivation:allow-line -->\n```\nLayer: L2\n', [[], ['L2'], [], [], []]],
    ['Layer: L3 <!-- derivation:allow-line -->\nCited-As: kept\n', [['kept'], [], [], [], []]],
    ['Cited-As: early\n\n' + body(20) + ' <!-- derivation:allow-line -->\n', [['early'], [], [], [], []]],
    // A line of white space beyond ASCII is a paragraph's, and opens no field.
    ['\u00a0\u3000\n**Authority-Class:** DERIVED\n\u00a0Layer: L2\n', [[], [], ['DERIVED'], [], []]],
    ['x'.repeat(100000) + ': y\n**Layer:** L2\n', [[], ['L2'], [], [], []]],
    ['Layer: L2\r\n<!-- Cited-As: crlf -->\r\nStanding: In force\r', [['crlf'], ['L2'], [], ['In force'], []]],
    // A list item's and a block quote's lines, lazy ones too, are not the document's own.
    ['- item\n\n  Layer: L2\nCited-As: after\n', [[], [], [], [], []]],
    ['> Layer: L1\nLayer: L2\n\nCited-As: q\n', [['q'], [], [], [], []]],
    [body(41) + '\nLayer: L2\n', [[], [], [], [], []]],
    ['\ufeff**Layer**: L4\n**Verified-At:** 2026-01-05', [[], ['L4'], [], [], ['2026-01-05']]],
  ];
  for (const [text, expected] of cases) {
    const label = JSON.stringify(text.length > 200 ? `${text.slice(0, 40)}…` : text);
    assert.deepEqual(readTextHeaderFields(text, LABELS, 'derivation'), expected, label);
    assert.deepEqual(readHeaderFields(splitTextLines(text), LABELS, 'derivation'), expected, label);
  }
});

const withBrain = (files, check) => {
  const repo = mkdtempSync(join(tmpdir(), 'kit-headers-'));
  try {
    for (const [name, bytes] of Object.entries(files)) {
      mkdirSync(dirname(join(repo, '.ai', name)), { recursive: true });
      writeFileSync(join(repo, '.ai', name), bytes);
    }
    check(scanCorpus(repo, ['.ai']));
  } finally {
    rmSync(repo, { recursive: true, force: true });
  }
};

test('a document is read whole up to the size bound, and only bytes that are not UTF-8 make it undecodable', () => {
  const LIMIT = 16 << 20;
  const sized = (size) => {
    const tail = `\n**Cited-As:** end-${size}\n`;
    return '**Layer:** L2\n' + 'x'.repeat(size - 14 - tail.length) + tail;
  };
  withBrain({
    'at-limit.md': sized(LIMIT),
    'over-limit.md': sized(LIMIT + 1),
    'over-limit-damaged.md': Buffer.concat([Buffer.from(sized(LIMIT)), Buffer.from([0xff])]),
    'late-damage.md': Buffer.concat([Buffer.from(sized(70000)), Buffer.from([0xc3, 0x28])]),
    'replacement.md': '**Cited-As:** kept \ufffd here\n',
    'marked.md': '\ufeff\ufeff**Cited-As:** after-marks\n',
  }, (index) => {
    assert.deepEqual(index.documents.map((d) => [d.path, d.citedAs]),
      [['.ai/at-limit.md', `end-${LIMIT}`], ['.ai/marked.md', 'after-marks'], ['.ai/replacement.md', 'kept \ufffd here']]);
    assert.deepEqual(index.skips.map((n) => [n.path, n.code]),
      [['.ai/late-damage.md', 'undecodable-file'], ['.ai/over-limit-damaged.md', 'unreadable-file'], ['.ai/over-limit.md', 'unreadable-file']]);
  });
});

test('each document holds its own reading, whatever other documents declared', () => {
  withBrain({
    'a.md': '**Authority-Class:** DERIVED\n',
    'b.md': '**Authority-Class:** DERIVED\n',
    'c.md': '**Authority-Class:** []\n',
    'd.md': '# no header\n',
    'e.md': '**Authority-Class:** DERIVED\n**Authority-Class:** WITNESS\n',
  }, (index) => {
    const [a, b, c, d, e] = index.documents.map((doc) => doc.authority);
    assert.deepEqual(a, b);
    assert.notEqual(a, b);
    a.noteClasses.push('CHANGED');
    assert.deepEqual(b.noteClasses, []);
    assert.deepEqual([a.state, c.state, d.state, e.state], ['valid', 'malformed', 'missing', 'conflicting']);
    assert.deepEqual(c.unrecognised, ['[]']);
    assert.deepEqual(e.values, ['DERIVED', 'WITNESS']);
  });
});
