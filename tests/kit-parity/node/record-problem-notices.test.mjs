// The presence text's own problem lines, recognised as the engine recognises them: the line trimmed
// as JavaScript trims it, a "-" or "*" bullet and the white space after it dropped, then matched whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const kit = join(fileURLToPath(new URL('.', import.meta.url)), '..', '..', '..', 'kit', 'tools', 'brain');
const { isRecordProblemNotice } = await import(join(kit, 'agent-surfaces.mjs'));

const HEADING = '**The record has problems you should know about before you rely on it:**';

test('a problem line is trimmed as JavaScript trims before it is matched', () => {
  const cases = [
    [HEADING, true],
    [`  - ${HEADING}  `, true],
    [`\ufeff-\u00a0${HEADING}\u3000`, true],
    [`\u0085${HEADING}`, false],
    [`-\u0085${HEADING}`, false],
    [`-${HEADING}`, false],
    ['-', false],
    ['', false],
  ];
  for (const [line, notice] of cases) assert.equal(isRecordProblemNotice(line), notice, JSON.stringify(line));
});
