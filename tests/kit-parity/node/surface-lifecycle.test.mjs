// The lifecycle tables of an agent surface: ten states, sixteen planned transitions and six that
// describe drift, which no look-up returns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { SURFACE_LIFECYCLE_STATES, SURFACE_LIFECYCLE_TRANSITIONS, lifecycleTransition } = await import(join(kit, 'agent-surfaces.mjs'));

test('drift rows are in the table and never answer a look-up; an exact row wins over "*"', () => {
  assert.equal(SURFACE_LIFECYCLE_STATES.size, 10);
  assert.equal(SURFACE_LIFECYCLE_TRANSITIONS.length, 22);
  const drift = SURFACE_LIFECYCLE_TRANSITIONS.slice(16);
  assert.deepEqual(drift.map((row) => [row.from, row.to, row.action]), [
    ['wired', 'wired-diverged', null],
    ['wired', 'wired-stale', null],
    ['wired', 'removed', null],
    ['wired', 'removed', null],
    ['wired', 'wired-ineligible', null],
    ['*', 'unreadable', null],
  ]);
  for (const row of drift) assert.equal(lifecycleTransition(row.from, row.action), null);
  const cases = [
    ['absent', 'add-block', 1],
    ['absent', 'create-file', 0],
    ['removed', 'refused', 10],
    ['wired-stale', 'refused', 15],
    ['*', 'refused', 15],
    ['wired-stale', 'skip-excluded', 13],
  ];
  for (const [state, action, index] of cases) assert.equal(lifecycleTransition(state, action), SURFACE_LIFECYCLE_TRANSITIONS[index], `${state} ${action}`);
  assert.equal(lifecycleTransition('wired', 'create-file'), null);
  assert.equal(lifecycleTransition('present-unwired', 'create-file'), null);
});
