// The capture flags the kit answers on its own: a supersession of several commitments, a long one,
// and a capture pointed at another folder with --root. A refusal leaves the ledger byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const kit = join(here, '..', '..', '..', 'kit', 'tools', 'brain');
const healthy = readFileSync(join(here, '..', 'ledgers', 'healthy.md'), 'utf8');
const { parseCommitments, supersededIds, activeCommitments, retiredIds } = await import(join(kit, 'brain-correct.mjs'));
const surfaces = await import(join(kit, 'agent-surfaces.mjs'));

function repository() {
  const folder = mkdtempSync(join(tmpdir(), 'kit-flags-'));
  mkdirSync(join(folder, 'repo', '.git'), { recursive: true });
  mkdirSync(join(folder, 'repo', '.ai'));
  writeFileSync(join(folder, 'repo', '.ai', 'DECISIONS-LEDGER.md'), healthy);
  return folder;
}

function capture(cwd, args, base = ['--json', '--source', 'stated', '--about', 'decision', '--product-said', 'Tabs.', '--by', 'Ana', '--at', '2026-06-01T10:00:00.000Z']) {
  const run = spawnSync(process.execPath, [join(kit, 'brain-correct.mjs'), ...base, ...args], { cwd, encoding: 'utf8' });
  return { code: run.status, answer: JSON.parse(run.stdout), stderr: run.stderr };
}

const ledgerOf = (folder) => readFileSync(join(folder, 'repo', '.ai', 'DECISIONS-LEDGER.md'), 'utf8');

test('a supersession names several commitments in one value or given again, each once', () => {
  const cases = [
    { label: 'one value', args: ['--supersedes', 'D-1, D-002'], line: 'D-1, D-002' },
    { label: 'the flag again', args: ['--supersedes', 'D-001', '--supersedes=d-2'], line: 'D-001, D-2' },
    { label: 'one identity twice', args: ['--supersedes', 'D-1', '--supersedes', 'D-001 and D-2'], line: 'D-1, D-2' },
  ];
  for (const c of cases) {
    const folder = repository();
    try {
      const { code, answer } = capture(join(folder, 'repo'), ['--now', 'Spaces.', '--standing', 'Lead', ...c.args]);
      assert.equal(code, 0, c.label);
      assert.equal(answer.id, 'D-004', c.label);
      const text = ledgerOf(folder);
      assert.ok(text.startsWith(healthy), c.label);
      assert.ok(text.includes(`- **Supersedes:** ${c.line} \u2014 those commitments are no longer in force. They are NOT deleted:\n`), c.label);
      const records = parseCommitments(text);
      assert.deepEqual([...supersededIds(records)].sort(), ['D-1', 'D-2'], c.label);
      assert.deepEqual(activeCommitments(records).map((r) => r.id), ['D-004'], c.label);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }
});

test('a supersession refused leaves the ledger as it was', () => {
  const cases = [
    { args: ['--supersedes', 'D-1, D-9', '--standing', 'Lead'], code: 'no-such-commitment', names: 'D-9 is not in .ai/DECISIONS-LEDGER.md.' },
    { args: ['--supersedes', 'D-1', '--supersedes', 'D-2'], code: 'supersede-without-standing', names: 'requires --standing' },
  ];
  for (const c of cases) {
    const folder = repository();
    try {
      const { code, answer } = capture(join(folder, 'repo'), ['--now', 'Spaces.', ...c.args]);
      assert.equal(code, 3);
      assert.equal(answer.code, c.code);
      assert.ok(answer.reason.includes(c.names), answer.reason);
      assert.equal(ledgerOf(folder), healthy);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }
});

test('a long supersession is recorded whole', () => {
  const folder = repository();
  try {
    const held = Array.from({ length: 30 }, (_, i) => `Line ${i} of what is now held.`).join('\n') + ' ' + 'x'.repeat(1200);
    const { code, answer } = capture(join(folder, 'repo'), ['--now', held, '--standing', 'Lead', '--supersedes', 'D-1']);
    assert.equal(code, 0, JSON.stringify(answer));
    const records = parseCommitments(ledgerOf(folder));
    assert.deepEqual([...supersededIds(records)], ['D-1']);
    assert.ok(records.find((r) => r.id === 'D-004').position.endsWith('x'.repeat(1200)));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('--root records into a folder of the same repository, and another one only when asked', () => {
  const folder = repository();
  try {
    const repo = join(folder, 'repo');
    mkdirSync(join(repo, 'sub'));
    const inside = capture(join(repo, 'sub'), ['--now', 'Spaces.', '--root', '..']);
    assert.equal(inside.code, 0, JSON.stringify(inside.answer));
    assert.equal(inside.answer.id, 'D-004');

    const other = join(folder, 'other');
    mkdirSync(join(other, '.git'), { recursive: true });
    mkdirSync(join(other, '.ai'));
    writeFileSync(join(other, '.ai', 'DECISIONS-LEDGER.md'), healthy);
    const before = ledgerOf(folder);
    const refused = capture(repo, ['--now', 'Spaces.', '--root', other]);
    assert.equal(refused.code, 3);
    assert.equal(refused.answer.code, 'foreign-root');
    assert.equal(ledgerOf(folder), before);
    assert.equal(readFileSync(join(other, '.ai', 'DECISIONS-LEDGER.md'), 'utf8'), healthy);

    const crossed = capture(repo, ['--now', 'Spaces.', '--root', other, '--allow-foreign-root']);
    assert.equal(crossed.code, 0, JSON.stringify(crossed.answer));
    assert.ok(crossed.stderr.startsWith('CROSSING A REPOSITORY BOUNDARY'));
    assert.ok(readFileSync(join(other, '.ai', 'DECISIONS-LEDGER.md'), 'utf8').includes('## D-004'));
    assert.equal(ledgerOf(folder), before);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

const retire = (cwd, args) => capture(cwd, args, ['--json', '--source', 'stated', '--at', '2026-06-01T10:00:00.000Z']);

test('a retirement takes fulfilled commitments out of force and refreshes the blocks that listed them', () => {
  const folder = repository();
  try {
    const repo = join(folder, 'repo');
    // A block this install wrote before the retirement, recorded in the stamp.
    mkdirSync(join(repo, 'tools', 'brain'), { recursive: true });
    const now = '2026-06-01T09:00:00.000Z';
    writeFileSync(join(repo, 'AGENTS.md'), '# Agents\n\n' + surfaces.currentBlock(repo, now));
    const block = surfaces.extractBlock(readFileSync(join(repo, 'AGENTS.md'), 'utf8'));
    assert.ok(block.includes('**D-001**'));
    writeFileSync(join(repo, 'tools', 'brain', 'brain-kit.json'), JSON.stringify({ version: '0.3.0', surfaces: { 'AGENTS.md': surfaces.normalizedTextDigest(block) } }, null, 2) + '\n');

    const { code, answer } = retire(repo, ['--retires', 'D-1', '--fulfilled', 'Every file uses tabs now.', '--by', 'Ana', '--standing', 'Lead']);
    assert.equal(code, 0, JSON.stringify(answer));
    assert.equal(answer.record.status, 'retirement');
    assert.deepEqual(answer.refresh.refreshed, ['AGENTS.md']);
    const text = ledgerOf(folder);
    assert.ok(text.startsWith(healthy));
    const records = parseCommitments(text);
    const retirement = records.find((r) => r.id === 'D-004');
    assert.equal(retirement.status, 'retirement');
    assert.deepEqual(retirement.supersedes, ['D-1']);
    assert.deepEqual([...retiredIds(records)], ['D-1']);
    assert.deepEqual(activeCommitments(records).map((r) => r.id), ['D-002']);
    const after = surfaces.extractBlock(readFileSync(join(repo, 'AGENTS.md'), 'utf8'));
    assert.ok(!after.includes('**D-001**') && after.includes('**D-002**'));
    const stamp = JSON.parse(readFileSync(join(repo, 'tools', 'brain', 'brain-kit.json'), 'utf8'));
    assert.equal(stamp.surfaces['AGENTS.md'], surfaces.normalizedTextDigest(after));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a retirement refused leaves the ledger as it was', () => {
  const done = ['--fulfilled', 'Done.', '--by', 'Ana', '--standing', 'Lead'];
  const cases = [
    { args: ['--retires', 'D-3', ...done], code: 'not-in-force' },
    { args: ['--retires', 'D-1, D-9', ...done], code: 'no-such-commitment' },
    { args: ['--retires', 'soon', ...done], code: 'bad-id' },
    { args: ['--retires', 'D-1', '--fulfilled', 'Done.', '--by', 'Ana'], code: 'retire-without-standing' },
    { args: ['--retires', 'D-1', '--by', 'Ana', '--standing', 'Lead'], code: 'no-fulfilment' },
    { args: done, code: 'fulfilled-without-retires' },
    { args: ['--retires', 'D-1', '--now', 'Spaces.', ...done], code: 'not-read-with-retires' },
    { args: ['--retires', 'D-1', '--supersedes', 'D-2', ...done], code: 'not-read-with-retires' },
  ];
  for (const c of cases) {
    const folder = repository();
    try {
      const { code, answer } = retire(join(folder, 'repo'), c.args);
      assert.equal(code, 3, JSON.stringify(answer));
      assert.equal(answer.code, c.code, JSON.stringify(answer));
      assert.equal(ledgerOf(folder), healthy);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }
});

test('--evidence shows how often recorded commitments returned, and says no when none did', () => {
  const folder = repository();
  try {
    const repo = join(folder, 'repo');
    const evidence = () => {
      const run = spawnSync(process.execPath, [join(kit, 'brain-correct.mjs'), '--evidence', '--json'], { cwd: repo, encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      return JSON.parse(run.stdout);
    };
    assert.equal(evidence().captured, 0);
    assert.equal(capture(repo, ['--now', 'Spaces.', '--standing', 'Lead']).code, 0);
    const none = evidence();
    assert.deepEqual([none.captured, none.returned, none.returns], [1, 0, 0]);
    const text = spawnSync(process.execPath, [join(kit, 'brain-correct.mjs'), '--evidence'], { cwd: repo, encoding: 'utf8' }).stdout;
    assert.ok(text.includes('So far the answer is no'), text);
    for (const accepted of ['yes', 'no', null]) {
      const args = [join(kit, 'brain-correct.mjs'), '--returned', 'D-4', ...(accepted ? ['--accepted', accepted] : [])];
      assert.equal(spawnSync(process.execPath, args, { cwd: repo, encoding: 'utf8' }).status, 0);
    }
    const some = evidence();
    assert.deepEqual(some.commitments, [{ id: 'D-004', returns: 3, accepted: 1, declined: 1, unstated: 1 }]);
    const before = ledgerOf(folder);
    const refused = spawnSync(process.execPath, [join(kit, 'brain-correct.mjs'), '--evidence', '--by', 'Ana'], { cwd: repo, encoding: 'utf8' });
    assert.equal(refused.status, 3);
    assert.equal(ledgerOf(folder), before);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
