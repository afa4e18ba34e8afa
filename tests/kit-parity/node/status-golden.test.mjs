// The kit's status rows held to the engine's golden answers: the fixture brains of the engine's own
// status test, rebuilt here, give the kit the rows, record findings, plan counts and scope that the
// engine's golden file holds, and the refused root the same sentence.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';

const source = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..');
const kit = join(source, 'kit', 'tools', 'brain', 'brain-status.mjs');
const golden = readFileSync(join(source, 'engine', 'core', 'status', 'testdata', 'status.golden'), 'utf8');

const write = (path, text) => {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
};
const REQUIRED = ['DECISIONS-LEDGER.md', '00_NAVIGATION.md', 'PROJECT-BRAIN.md', 'CURRENT-REALITY.md', 'EXECUTION-QUEUE.md', 'CHANGELOG-DELTA.md'];
const headed = (title, extra = '') => `# ${title}\n\n**Authority-Class:** CANONICAL\n**Verified-At:** 2026-01-05\n${extra}`;
const QUEUE = 'Intro text ### ID: not-a-header\n\n###ID: glued\n- **Status**: done\n\n### ID: Q-1\n- **Status**: done\n\n' +
  '### ID:\nQ-2\r\n- **Status**: In-Progress\n- **Ready**: true\n\n### ID: Q-3\n- **Status**: pending\n' +
  '- **Ready**: false\n- **Title**: Not ready\n\n### ID: Q-4\n- **Status**: PENDING\n- **Ready**: TRUE\n' +
  '- **Title**: Ship the `first` one\n\n### ID: Q-5\n- **Status**: pending\n- **Ready**: true\n' +
  '- **Title**: Second\n\n### ID: Q-6\n- **Status**: pending soon\n\n### ID: Q-7\n- **Title**: no status\n';
const TABLE = '\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n';
const healthy = (r) => {
  mkdirSync(join(r, '.git'), { recursive: true });
  for (const name of REQUIRED) write(join(r, '.ai', name), headed(name));
  write(join(r, '.ai', 'DECISIONS-LEDGER.md'), headed('Decisions', TABLE));
  write(join(r, '.ai', 'EXECUTION-QUEUE.md'), headed('Queue', QUEUE));
};
const FIXTURES = {
  healthy,
  'no-ledger': (r) => {
    healthy(r);
    rmSync(join(r, '.ai', 'DECISIONS-LEDGER.md'));
  },
  'misnamed-ledger': (r) => {
    healthy(r);
    renameSync(join(r, '.ai', 'DECISIONS-LEDGER.md'), join(r, '.ai', 'decisions-ledger.md'));
  },
  'unreadable-document': (r) => {
    healthy(r);
    mkdirSync(join(r, '.ai', 'notes'));
    symlinkSync(join(r, 'gone.md'), join(r, '.ai', 'notes', 'lost.md'));
  },
  violated: (r) => {
    healthy(r);
    write(join(r, '.ai', 'notes', 'open.md'), '# Open\n**Standing:** Contested\n**Cited-As:** nav\n**Authority-Class:** canonical\n');
    write(join(r, '.ai', 'notes', 'nav.md'), '**Cited-As:** nav\n**Authority-Class:** Rung 9\n');
  },
  'refused-root': (r) => {
    healthy(r);
    write(join(r, 'tools', 'brain', 'brain-kit.json'), '{"brainRoot": "../elsewhere"}\n');
  },
};

function goldenEnvelope(name) {
  const section = golden.split(`=== ${name}\n`)[1].split('\n=== ')[0];
  return JSON.parse(section.split('--- envelope\n')[1].split('\n--- ')[0]);
}

test('the fixture brains give the kit the rows, findings, plan and scope of the engine', () => {
  const base = mkdtempSync(join(tmpdir(), 'status-golden-'));
  try {
    for (const [name, make] of Object.entries(FIXTURES)) {
      const repo = join(base, name);
      make(repo);
      let out;
      try {
        out = execFileSync(process.execPath, [kit, '--json'], { cwd: repo, encoding: 'utf8' });
      } catch (error) {
        out = error.stdout;
      }
      const model = JSON.parse(out.replaceAll(base, '@TMP@'));
      const envelope = goldenEnvelope(name);
      if (envelope.result === null) {
        assert.deepEqual({ verdict: model.verdict, detail: model.detail }, { verdict: 'could-not-run', detail: envelope.error.detail }, name);
        continue;
      }
      const detail = envelope.result.detail;
      assert.deepEqual(model.scope, detail.scope, name);
      assert.equal(model.schema, detail.schema);
      for (const row of detail.health.checks) {
        assert.deepEqual(model.health.checks.find((c) => c.id === row.id), row, `${name}: ${row.id}`);
      }
      const integrity = envelope.findings.filter((f) => f.source === 'integrity').map((f) => [f.code, f.severity, f.message]);
      assert.deepEqual(model.integrity.findings.map((f) => [f.kind, f.severity, f.detail]), integrity, name);
      const surfaces = envelope.findings.filter((f) => f.source === 'surfaces').map((f) => [f.code, f.severity, f.message]);
      assert.deepEqual(model.surfaces.findings.map((f) => [f.kind, f.severity, f.detail]), surfaces, name);
      const { available, ...planning } = model.planning ?? { available: true };
      assert.deepEqual(model.planning === null ? null : planning, envelope.result.planning, name);
      assert.equal(available, true);
    }
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
});
