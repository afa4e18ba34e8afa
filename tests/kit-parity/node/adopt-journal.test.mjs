// The caller of the kit's adoption keeps a journal of the run from `taken` to `done`: a run that
// finished, or that stopped before it wrote anything, is told done; one that stops after it began
// writing is not, as it may have changed files without finishing; one `taken` refuses (its journal
// cannot be written) writes nothing and is not told done. The native engine's own test holds the
// same four runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { applySurfaceWiring, readAdoptRequest } = await import(join(kit, 'brain-adopt.mjs'));
const { setMutationSeam } = await import(join(kit, 'customer-write.mjs'));

const LEDGER =
  '# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n\n### D-1 \u2014 Use tabs\n\n' +
  '- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Use tabs\n' +
  '- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n';

// A repository with a record, an install stamp and Claude Code's evidence: AGENTS.md and CLAUDE.md
// are written, in that order.
function repository(t) {
  const root = mkdtempSync(join(tmpdir(), 'kit-adopt-journal-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  spawnSync('git', ['init', '-q'], { cwd: root });
  mkdirSync(join(root, '.ai'));
  writeFileSync(join(root, '.ai', 'DECISIONS-LEDGER.md'), LEDGER);
  mkdirSync(join(root, 'tools', 'brain'), { recursive: true });
  writeFileSync(join(root, 'tools', 'brain', 'brain-kit.json'), '{\n  "brainRoot": ".ai"\n}\n');
  writeFileSync(join(root, 'CLAUDE.md'), '# Team notes\n');
  mkdirSync(join(root, '.claude'));
  return root;
}

test('an adoption is told done unless it stopped after it began writing or was refused', (t) => {
  const apply = () => readAdoptRequest([], [], true);
  const cases = [
    { label: 'finished', request: apply, done: 1, agentsWritten: true },
    { label: 'stopped while planning', request: () => ({ ...apply(), include: null }), done: 1, agentsWritten: false },
    {
      label: 'stopped at its second surface',
      request: apply,
      seam: (root) => (kind) => {
        if (kind === 'rename' && existsSync(join(root, 'AGENTS.md'))) throw new Error('writing');
      },
      done: 0,
      agentsWritten: true,
    },
    { label: 'refused by its journal', request: apply, refusal: 'no journal here', done: 0, agentsWritten: false },
  ];
  for (const c of cases) {
    const root = repository(t);
    let taken = 0;
    let done = 0;
    setMutationSeam(c.seam ? c.seam(root) : null);
    let ran = null;
    try {
      ran = applySurfaceWiring(root, c.request(), '2026-06-01T00:00:00.000Z', 'json', { taken: () => (++taken, c.refusal ?? null), done: () => ++done });
    } catch {
    } finally {
      setMutationSeam(null);
    }
    assert.equal(taken, 1, c.label);
    assert.equal(done, c.done, c.label);
    assert.equal(existsSync(join(root, 'AGENTS.md')), c.agentsWritten, c.label);
    if (c.refusal === undefined) continue;
    assert.equal(ran.outcome.state, 'refused', c.label);
    assert.deepEqual(ran.ledger.requestRefusals, [{ code: 'journal-unwritable', reason: c.refusal }], c.label);
  }
});
