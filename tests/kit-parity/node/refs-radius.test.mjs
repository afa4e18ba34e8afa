// The references around named files: what a file names, and who names it, from the index the
// references guard builds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { referenceRadius } = await import(join(kit, 'refs-radius.mjs'));

test('a named file shows the anchors it names and the places that name it, old names included', (t) => {
  const repo = mkdtempSync(join(tmpdir(), 'radius-'));
  t.after(() => rmSync(repo, { recursive: true, force: true }));
  mkdirSync(join(repo, '.ai'));
  mkdirSync(join(repo, 'tools', 'brain'), { recursive: true });
  writeFileSync(join(repo, 'tools', 'brain', 'reference-anchors.json'), JSON.stringify({
    roots: ['.ai'],
    anchors: [
      { id: 'navigation', canonical: '.ai/00_NAVIGATION.md' },
      { id: 'plan', canonical: '.ai/PLAN.md', aliases: [{ token: 'ROADMAP.md', status: 'dead' }] },
    ],
  }));
  writeFileSync(join(repo, '.ai', '00_NAVIGATION.md'), '# Nav\nRead .ai/PLAN.md, once ROADMAP.md.\n');
  writeFileSync(join(repo, '.ai', 'PLAN.md'), 'Start at 00_NAVIGATION.md.\n');
  const radius = referenceRadius(repo, ['./.ai/PLAN.md', '.ai/missing.md']);
  const [plan, missing] = radius.files;
  assert.equal(plan.file, '.ai/PLAN.md');
  assert.deepEqual(plan.mentions.map((r) => [r.anchorId, r.line, r.kind]), [['navigation', 1, 'current']]);
  assert.deepEqual(plan.mentionedBy.map((r) => [r.file, r.line, r.kind, r.token]), [['.ai/00_NAVIGATION.md', 2, 'current', '.ai/PLAN.md'], ['.ai/00_NAVIGATION.md', 2, 'stale', 'ROADMAP.md']]);
  assert.deepEqual([missing.mentions, missing.mentionedBy], [[], []]);
  assert.equal(radius.scanned, 2);
  const bare = mkdtempSync(join(tmpdir(), 'radius-bare-'));
  t.after(() => rmSync(bare, { recursive: true, force: true }));
  assert.match(referenceRadius(bare, ['x']).error, /cannot load registry/);
  // Run from inside the brain, the radius is the repository's.
  assert.equal(referenceRadius(join(repo, '.ai'), ['.ai/PLAN.md']).files[0].file, '.ai/PLAN.md');
});
