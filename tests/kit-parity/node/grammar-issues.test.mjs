// The record grammar's own issues: every diagnostic it can give is routed by a declared severity,
// the damage report's kinds are left to it, and a region kind or an end-date answer the grammar
// does not declare is reported rather than silently defaulted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { grammarIssues } = await import(join(kit, 'brain-correct.mjs'));
const { readLedger } = await import(join(kit, 'ledger-grammar.mjs'));

const LEDGER = `# Decisions ledger

## D-001 — Use tabs

- **Status:** locked
- **Warrant:** decided
- **Status:** proposed
- **Supersedes:** the old one we had
- **Holds until:** sometime next spring

## **D-002** — Use spaces

- **Status:** locked

\`\`\`
## D-003 — Hidden one

- **Status:** locked
\`\`\`
`;

test('a ledger reading gives each diagnostic its declared severity and none of the damage report\u2019s kinds', () => {
  const reading = readLedger(LEDGER);
  assert.ok(reading.diagnostics.some((d) => d.kind === 'record-inside-inert-region'), 'the fenced record is diagnosed');
  const issues = grammarIssues(reading);
  assert.deepEqual(
    issues.map((i) => [i.kind, i.severity]).sort(),
    [
      ['duplicate-governance-field', 'error'],
      ['expiry-unreadable', 'error'],
      ['record-id-is-decorated', 'warning'],
      ['supersedes-is-prose', 'error'],
    ],
  );
});

test('a region kind, an end-date answer or a diagnostic kind the grammar does not declare is reported', () => {
  const reading = {
    scan: { regions: [{ kind: 'fenced-code' }, { kind: 'math-block' }, { kind: 'html-comment' }] },
    fields: [
      { id: 'D-001', untilKind: 'someday', tableRow: false },
      { id: 'D-002', untilKind: 'someday', tableRow: true },
      { id: 'D-003', untilKind: 'date', tableRow: false },
    ],
    diagnostics: [
      { kind: 'front-matter-swallows-record', id: 'D-004', detail: 'swallowed' },
      { kind: 'record-heading-undreamt-of', id: 'D-005', detail: 'new' },
    ],
  };
  const issues = grammarIssues(reading);
  assert.deepEqual(
    issues.map((i) => [i.kind, i.severity]),
    [
      ['ledger-grammar-region-undeclared', 'warning'],
      ['ledger-grammar-expiry-undeclared', 'error'],
      ['record-heading-undreamt-of', 'warning'],
    ],
  );
  assert.match(issues[0].detail, /reports as "math-block"/);
  assert.match(issues[1].detail, /^D-001's end date was read as "someday"/);
  assert.ok(issues.every((i) => i.authored === false));
});
