// The sets a ledger's supersessions make: the records whose identity another shares, the records
// caught in a cycle (and not one that merely points into it), and the records two binding
// successors each claim to replace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { ambiguousIds, bindingSet, parseLedgerFields, supersessionCycles } = await import(join(kit, 'ledger-grammar.mjs'));
const { rivalSuccessors } = await import(join(kit, 'agent-surfaces.mjs'));

const record = (id, supersedes) =>
  `### ${id} \u2014 Keep plan ${id}\n\n- **Status:** locked\n- **Warrant:** **decided**\n- **Now held:** plan ${id} holds\n` +
  (supersedes ? `- **Supersedes:** ${supersedes}\n` : '') +
  '- **Recorded by:** Ana Kovac \u2014 **Standing:** Head of Platform\n- **At:** 2026-02-11T10:11:00.000Z\n';
const ledger = (records) => `# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n\n${records.join('\n')}`;

test('shared identities, cycles and rivals hold only the records they are about', () => {
  const cases = [
    {
      name: 'a cycle, one record pointing into it, two successors of one record',
      records: [record('D-001'), record('D-002', 'D-001'), record('D-003', 'D-1'), record('D-004', 'D-005'), record('D-005', 'D-004'), record('D-006', 'D-004'), record('D-007', 'D-006')],
      ambiguous: [],
      cycles: ['D-004', 'D-005'],
      binding: ['D-002', 'D-003', 'D-007'],
      rivals: [{ predecessor: 'D-001', successors: ['D-002', 'D-003'] }],
    },
    {
      name: 'a chain with no cycle and one successor each',
      records: [record('D-001'), record('D-002', 'D-001'), record('D-003', 'D-002')],
      ambiguous: [],
      cycles: [],
      binding: ['D-003'],
      rivals: [],
    },
    {
      name: 'a record superseding itself, beside a three-record cycle',
      records: [record('D-001', 'D-001'), record('D-002', 'D-003'), record('D-003', 'D-004'), record('D-004', 'D-002')],
      ambiguous: [],
      cycles: ['D-002', 'D-003', 'D-004'],
      binding: ['D-001'],
      rivals: [],
    },
    {
      name: 'identities written twice, in the order their first spellings appear',
      records: [record('D-002'), record('D-001'), record('D-2'), record('D-003', 'D-01'), record('D-01')],
      ambiguous: ['D-002', 'D-2', 'D-001', 'D-01'],
      cycles: [],
      binding: ['D-003'],
      rivals: [],
    },
  ];
  for (const c of cases) {
    const records = parseLedgerFields(ledger(c.records));
    const binding = bindingSet(records, '2026-03-01');
    assert.deepEqual([...ambiguousIds(records)], c.ambiguous, c.name);
    assert.deepEqual([...supersessionCycles(records)].sort(), c.cycles, c.name);
    assert.deepEqual(binding.map((r) => r.id), c.binding, c.name);
    assert.deepEqual(rivalSuccessors(records, binding), c.rivals, c.name);
  }
});
