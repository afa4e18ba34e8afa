// The fold of brain:check: what it keeps of each guard's report, and how the guards and the
// install become one grade, exit code and certification.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { guardFacts, aggregateCheck } = await import(join(kit, 'check-brain-aggregate.mjs'));

const install = (over = {}) => ({
  ok: true, verified: true, manifest: 'ok', missing: [], corrupt: [], configurationEdited: [], customerDeclared: [], unverifiable: [], hollow: [], hollowGuards: [],
  declaredFilesAbsent: [], unrecognisedFilesPresent: [], retiredFilesPresent: [], authorityUnwired: [], release: 'this-release', installRelease: null,
  upgradeUnresolved: { pending: false }, managedBlocksMissing: [], trustedBoot: {}, ...over,
});
const clean = (command) => guardFacts(command, 0, null);

test('a guard counts by its exit code, and its own counts only when they are whole numbers', () => {
  assert.deepEqual([0, 2, 1, 3, 130].map((exit) => guardFacts('g', exit, null).severity), ['clean', 'attention', 'blocking', 'blocking', 'blocking']);
  for (const bad of [-1, 2.5, '2', null, true]) assert.equal(guardFacts('g', 0, { skipped: bad }).skipped, null, String(bad));
  assert.equal(guardFacts('g', 0, { skipped: 4, coverageLost: 0 }).coverageLost, 0);
  const rows = guardFacts('g', 2, {
    findings: [
      { severity: 'coverage', reasonCode: null, rule: 'depth-limit' },
      { severity: 'note', coverage: 'deliberate-boundary', path: 'a', reasonCode: 7, detail: 'why' },
      { severity: 'attention', coverage: 'deliberate-boundary-ish' },
      'not an object',
    ],
  }).notCovered;
  assert.deepEqual(rows, [
    { guard: 'g', path: null, reason: 'depth-limit', detail: '' },
    { guard: 'g', path: 'a', reason: 7, detail: 'why' },
  ]);
});

test('every guard is weighed before one grade is reached, and the install weighs in', () => {
  const guards = [clean('a'), guardFacts('s', 2, null), clean('c'), guardFacts('r', 1, { skipped: 2 })];
  const report = aggregateCheck(guards, install());
  assert.deepEqual([report.severity, report.exit, report.ok], ['blocking', 1, false]);
  assert.deepEqual([report.attention, report.blocking], [['s'], ['r']]);
  assert.deepEqual(report.coverage, { skipped: 2, coverageLost: 0, notCovered: [] });
  assert.equal('skipped' in report.guards[0], false);

  const cases = [
    [install(), 'clean', 'aggregate.verdict.clean'],
    [install({ configurationEdited: ['reference-anchors.json'], retiredFilesPresent: ['skills-router.js'] }), 'note', 'aggregate.verdict.clean'],
    [install({ verified: false, manifest: 'no-digests' }), 'attention', 'aggregate.verdict.unverified'],
    [install({ declaredFilesAbsent: ['skills.d.mts'] }), 'attention', null],
    [install({ ok: false, verified: false, hollowGuards: ['check-record.mjs'] }), 'blocking', null],
    [install({ authorityUnwired: [{ name: 'X' }] }), 'blocking', null],
    [install({ managedBlocksMissing: [{ path: 'AGENTS.md', reason: 'block-removed' }] }), 'blocking', null],
    [install({ upgradeUnresolved: { pending: true, kind: 'finish', from: null, to: null } }), 'blocking', null],
    [install({ release: 'other-release', installRelease: { state: 'other-release' } }), 'attention', null],
    [install({ release: 'no-node-engines', verified: false, manifest: 'absent', installRelease: { state: 'no-node-engines' } }), 'clean', null],
  ];
  for (const [facts, severity, claim] of cases) {
    const r = aggregateCheck([clean('a'), clean('b')], facts);
    assert.deepEqual([r.severity, r.certification.claim], [severity, claim], JSON.stringify(facts));
    assert.equal(r.notes, [facts.unrecognisedFilesPresent, facts.retiredFilesPresent, facts.configurationEdited].filter((l) => l.length > 0).length);
    assert.equal('installRelease' in r, facts.installRelease !== null);
  }
});
