// The shared pieces of the kit's guards: how a report becomes a verdict and an exit code, how a
// guard that could not run answers, and how every text of a guard's answer is bounded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { composeGuardResult, guardFailure, clipJsonValue, sortedJson } = await import(join(kit, 'brain-guards.mjs'));
const { escapeHumanText } = await import(join(kit, 'output-authority.mjs'));

test('a report becomes its verdict: blocking and attention counted exactly, blocked forcing blocking', () => {
  const cases = [
    { findings: [], blocked: false, verdict: 'clean', exit: 0, errors: 0, warnings: 0 },
    { findings: [{ severity: 'coverage' }, { severity: 'note' }, {}], verdict: 'clean', exit: 0, errors: 0, warnings: 0 },
    { findings: [], blocked: true, verdict: 'blocking', exit: 1, errors: 0, warnings: 0 },
    { findings: [{ severity: 'Blocking' }, { severity: 'attention ' }, { severity: 1 }], verdict: 'clean', exit: 0, errors: 0, warnings: 0 },
    { findings: [{ severity: 'attention' }, { severity: 'attention' }], verdict: 'attention', exit: 2, errors: 0, warnings: 2 },
    { findings: [{ severity: 'attention' }, { severity: 'blocking' }], verdict: 'blocking', exit: 1, errors: 1, warnings: 1 },
  ];
  for (const c of cases) {
    const r = composeGuardResult('brain:check:x', { findings: c.findings, unit: 'brains', count: 1, blocked: c.blocked });
    assert.deepEqual([r.verdict, r.exit, r.errors, r.warnings], [c.verdict, c.exit, c.errors, c.warnings], JSON.stringify(c.findings));
  }
  const withNames = composeGuardResult('c', { findings: [], names: [], unit: 'roots', count: 0, skipped: 0, coverageLost: 0 });
  assert.deepEqual(withNames.scanned, { unit: 'roots', count: 0, names: [] });
  assert.equal(withNames.skipped, 0);
  assert.equal('names' in composeGuardResult('c', { findings: [], unit: 'roots', count: 0 }).scanned, false);
  assert.equal(sortedJson(withNames), '{"command":"c","coverageLost":0,"errors":0,"exit":0,"findings":[],"scanned":{"count":0,"names":[],"unit":"roots"},"skipped":0,"verdict":"clean","warnings":0}');
});

test('texts are cut at 2000 units, keys at 200, and nesting past 40 levels becomes null', () => {
  const long = 'a'.repeat(2001);
  const r = composeGuardResult('c', { findings: [{ severity: 'attention', detail: long, ['k'.repeat(201)]: 1 }], unit: 'u', count: 1 });
  assert.equal(r.findings[0].detail, `${'a'.repeat(2000)}\u2026`);
  assert.ok(Object.keys(r.findings[0]).includes(`${'k'.repeat(200)}\u2026`));
  let deep = 'kept';
  for (let i = 0; i < 42; ++i) deep = [deep];
  const clipped = clipJsonValue(deep, 10, 0);
  let at = clipped;
  for (let i = 0; i < 41; ++i) at = at[0];
  assert.equal(at, null);
  assert.equal(clipJsonValue('x'.repeat(5), 10, 99), 'xxxxx');
  // A surrogate pair is never split by the cut.
  assert.equal(clipJsonValue(`ab\u{1F600}`, 3, 0), 'ab\u2026');
});

test('a token shown in a message is clipped at 40 units, never inside a character', async () => {
  const { clipForMessage } = await import(join(kit, 'check-no-versioning.mjs'));
  const cases = [
    ['a'.repeat(40), 'a'.repeat(40)],
    ['a'.repeat(41), `${'a'.repeat(40)}\u2026`],
    [`${'a'.repeat(39)}\u{1F600}`, `${'a'.repeat(39)}\u2026`],
    [`${'a'.repeat(38)}\u{1F600}b`, `${'a'.repeat(38)}\u{1F600}\u2026`],
  ];
  for (const [text, clipped] of cases) assert.equal(clipForMessage(text), clipped, text);
});

test('a guard that could not run says so, with a known kind or the runtime kind', () => {
  assert.deepEqual(guardFailure('c', 'timeout', ['outcome', 'empty'], 'why', true, ['line']), {
    lines: [],
    report: { command: 'c', verdict: 'could-not-run', error: { kind: 'guard-runtime-failed', outcome: 'empty', detail: 'why' } },
    exit: 1,
  });
  assert.deepEqual(guardFailure('c', 'brain-root-configuration-refused', null, 'why', false, ['line']), { lines: ['line'], report: null, exit: 1 });
});

test('text is made safe for a line: controls spaced, invisibles gone, structure full-width, cut to its bound', () => {
  const cases = [
    ['plain text', 'plain text'],
    ['  a\t\tb\r\n c  ', 'a b c'],
    ['a\u0007b', 'a b'],
    ['a\u200bb\u2060c', 'abc'],
    ['a\u202eb', 'a b'],
    ['<b>*x*</b> | `#`[y]', '\uff1cb\uff1e\uff0ax\uff0a\uff1c/b\uff1e \uff5c \uff40\uff03\uff40\uff3by\uff3d'],
    ['caf\u00e9 \u{1F600}\u200d\u{1F600}', 'caf\u00e9 \u{1F600}\u{1F600}'],
  ];
  for (const [input, output] of cases) assert.equal(escapeHumanText(input, 'label'), output, JSON.stringify(input));
  assert.equal(escapeHumanText('abcdef', 'label', 3), 'abc\u2026');
  assert.equal(escapeHumanText('\u{1F600}\u200d\u{1F600}', 'surface'), '\u{1F600}\u200d\u{1F600}');
  assert.equal(escapeHumanText('a*b [c] __d__ # h', 'capture'), 'a\\*b \\[c\\] \\_\\_d\\_\\_ \\# h');
});

test('text that looks plain is still changed where a step changes it, by each profile', () => {
  const cases = [
    ['a \u2014 b \u2026', 'label', 'a \u2014 b \u2026'],
    ['a\u2028b', 'label', 'a b'],
    ['a\u00adb', 'label', 'ab'],
    ['a\u034fb', 'label', 'ab'],
    ['a b ', 'label', 'a b'],
    [' a  b', 'label', 'a b'],
    ['a <b> #c', 'prose', 'a <b> #c'],
    ['a <b>', 'machine', 'a \uff1cb\uff1e'],
    ['a_b a__b', 'capture', 'a_b a\\_\\_b'],
    ['\u201cq\u201d', 'label', '\u201cq\u201d'],
    ['\u201cq\u201d', 'surface', '\u2033q\u2033'],
  ];
  for (const [input, profile, output] of cases) assert.equal(escapeHumanText(input, profile), output, `${profile} ${JSON.stringify(input)}`);
  assert.equal(escapeHumanText('abc def', 'prose', 5), 'abc d\u2026');
});
