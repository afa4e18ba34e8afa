// The kit's status rows: one builder derives applicability, result and certification, the headline
// reads only the rows, and the claim gate withholds an all-clear its evidence does not cover.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { makeCheck, deriveHeadline, readPlanning } = await import(join(kit, 'repository-intelligence.mjs'));
const { renderCatalogueMessage, claimConsequences } = await import(join(kit, 'output-authority.mjs'));

const def = { id: 'x', label: 'X holds', concern: 'x broken', severity: 'blocking' };

test('a row is applicable, has its result and its certification from its counts and extent alone', () => {
  const cases = [
    [[0, 0, 0, null, false], false, 'not-applicable', 'not-applicable'],
    [[0, 0, 0, null, true], false, 'unavailable', 'unavailable'],
    [[0, 0, 2, null, false], true, 'flagged', 'attention'],
    [[3, 1, 2, { expected: 3, observed: 3 }, false], true, 'failing', 'failing'],
    [[3, 0, 0, null, false], true, 'clear', 'withheld'],
    [[3, 0, 0, { expected: 4, observed: 3 }, false], true, 'clear', 'withheld'],
    [[3, 0, 0, { expected: 3, observed: 3 }, false], true, 'clear', 'certified'],
  ];
  for (const [[examined, failing, flagged, extent, unavailable], applicable, result, certification] of cases) {
    const row = makeCheck({ ...def, unavailable }, examined, failing, flagged, [], extent);
    assert.deepEqual([row.applicable, row.result, row.certification], [applicable, result, certification], JSON.stringify([examined, failing, flagged, extent, unavailable]));
  }
});

test('findings sort by rank, then by UTF-16 code units, and are made safe and bounded', () => {
  const row = makeCheck(def, 1, 1, 0, [
    { detail: 'b \u{1F600}' },
    { detail: 'b \uFF61' },
    { detail: 'a `cmd`', rank: 1, authority: true },
    { detail: 'z `cmd`', rank: -1, file: 'p|q' },
    { detail: 'x'.repeat(1001) },
  ]);
  assert.deepEqual(row.findings.map((f) => f.detail.slice(0, 7)), ['z \uff40cmd\uff40', 'b \u{1F600}', 'b \uFF61', 'x'.repeat(7), 'a `cmd`']);
  assert.equal(row.findings[0].file, 'p\uff5cq');
  assert.equal(row.findings[3].detail, `${'x'.repeat(1000)}\u2026`);
});

test('the claim gate withholds a sentence whose evidence or extent does not hold, and a withheld certifying claim blocks', () => {
  const clean = { examined: 2, failing: 0, flagged: 0, extent: { expected: 2, observed: 2 } };
  assert.equal(renderCatalogueMessage('health.check.clean', clean, '2 checked, all clear'), '2 checked, all clear');
  assert.equal(renderCatalogueMessage('health.check.clean', { ...clean, extent: { expected: 3, observed: 2 } }, 's'),
    "[Morvik withheld this check's all-clear verdict: it speaks for the set this check's label names \u2014 3 \u2014 and the evidence covers 2. A verdict over one set may not be stated about another. Treat this as UNKNOWN, not as a pass.]");
  assert.match(renderCatalogueMessage('health.check.clean', { examined: 1 }, 's'), /did not hold \(failing, flagged\)\./);
  assert.match(renderCatalogueMessage('guards.reach.partial', { reach: { declared: 5, reached: 1, via: 'direct' } }, 'all of your guards'), /may not use/);
  assert.match(renderCatalogueMessage('nobody.enrolled', {}, 's'), /is not an enrolled claim/);
  const withheld = renderCatalogueMessage('health.headline.clean', {}, 'All passed.');
  assert.deepEqual(claimConsequences([['health.headline.clean', withheld], ['health.headline.attention', 'fine']]).length, 1);
});

test('the headline: a failure outranks all, nothing applicable is unchecked, a withheld blocking row is a thing to fix', () => {
  const clear = makeCheck(def, 1, 0, 0, [], { expected: 1, observed: 1 });
  const install = { ...makeCheck({ ...def, severity: 'clean' }, 0, 0, 0, []), installIntegrity: { state: 'ok', grade: 'verified', severity: 'clean', reason: 'verified' } };
  assert.equal(deriveHeadline([clear, install]).state, 'healthy');
  assert.equal(deriveHeadline([makeCheck(def, 0, 0, 0, []), install]).state, 'unchecked');
  const withheld = makeCheck(def, 1, 0, 0, []);
  const h = deriveHeadline([withheld, install]);
  assert.deepEqual([h.state, h.summary, h.certificationsWithheld], ['violated', '1 thing to fix before you can rely on this brain.', 1]);
  const unavailable = makeCheck({ ...def, unavailable: true }, 0, 0, 0, []);
  const a = deriveHeadline([clear, unavailable, install]);
  assert.deepEqual([a.state, a.unavailable], ['attention', 1]);
  assert.match(a.summary, /1 could not run at all/);
});

test('the plan counts read item headers over lines and the first ready pending item', () => {
  const repo = mkdtempSync(join(tmpdir(), 'plan-'));
  try {
    assert.equal(readPlanning(repo), null);
    mkdirSync(join(repo, '.ai'));
    writeFileSync(join(repo, '.ai', 'EXECUTION-QUEUE.md'), '# Q\n### ID: A\n- **Status**: done\n###\nID:\n B\n-\n**Status**:\nPending\n- **Ready**: true\n- **Title**: <b>\n####  ID: C\n- **Status**: pending\n### ID: D\n- **Status**: In-Progress\n');
    assert.deepEqual(readPlanning(repo), { available: true, done: 1, inProgress: 1, pending: 1, nextEligible: { id: 'B', title: '\uff1cb\uff1e' } });
  } finally {
    rmSync(repo, { recursive: true, force: true });
  }
});
