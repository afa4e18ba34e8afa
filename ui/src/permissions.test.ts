import { describe, expect, it } from 'vitest';
import { centsOf } from './permissions-panel';

describe('centsOf', () => {
  it('reads whole and hundredth amounts and refuses the rest', () => {
    const rows: [string, number | null][] = [
      ['25', 2500], [' 25.5 ', 2550], ['25.05', 2505], ['0', 0], ['', null], ['25.005', null], ['-1', null], ['1e3', null], ['25,50', null],
    ];
    for (const [text, cents] of rows) expect(centsOf(text), text).toBe(cents);
  });
});
