// The kit's modules import one another without a cycle: a module reached again while it is still
// being loaded sees its bindings before they are set, so a shared table moved to the module that
// owns it must take its readers along rather than close a loop. Imports are read from the code
// alone, static and dynamic alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { codeOnly } = await import(join(kit, 'authority-registry.mjs'));

/** Each module of a kit folder with the kit modules it imports. */
function importGraph(folder) {
  const graph = new Map();
  for (const name of readdirSync(folder).filter((n) => /\.(?:mjs|cjs)$/.test(n))) {
    const code = codeOnly(readFileSync(join(folder, name), 'utf8'));
    const targets = [...code.matchAll(/(?:\bfrom|\bimport)\s*\(?\s*['"]\.\/([^'"]+)['"]/g)].map((m) => m[1]);
    graph.set(name, [...new Set(targets)]);
  }
  return graph;
}

/** The first cycle a depth-first walk meets, as the modules along it, or null. */
function firstCycle(graph) {
  const state = new Map();
  const path = [];
  const visit = (name) => {
    state.set(name, 'open');
    path.push(name);
    for (const next of graph.get(name) ?? []) {
      if (!graph.has(next)) continue;
      if (state.get(next) === 'open') return [...path.slice(path.indexOf(next)), next];
      if (!state.has(next)) {
        const found = visit(next);
        if (found) return found;
      }
    }
    path.pop();
    state.set(name, 'done');
    return null;
  };
  for (const name of [...graph.keys()].sort()) if (!state.has(name)) {
    const found = visit(name);
    if (found) return found;
  }
  return null;
}

test('no module of the kit reaches itself through its imports', () => {
  const graph = importGraph(kit);
  assert.ok(graph.get('check-structure.mjs').includes('brain-corpus.mjs'), 'the walk reads static imports');
  assert.ok(graph.get('check-structure.mjs').includes('brain-guards.mjs'), 'the walk reads dynamic imports');
  assert.equal(firstCycle(graph)?.join(' -> ') ?? null, null);
});

test('an import that closes a loop is found', () => {
  const graph = importGraph(kit);
  graph.set('brain-corpus.mjs', [...graph.get('brain-corpus.mjs'), 'check-structure.mjs']);
  const cycle = firstCycle(graph);
  assert.equal(cycle[0], cycle.at(-1));
  // The loop runs through the added import, whichever way back the walk meets first.
  const at = cycle.indexOf('brain-corpus.mjs');
  assert.ok(at >= 0 && cycle[at + 1] === 'check-structure.mjs', cycle.join(' -> '));
});
