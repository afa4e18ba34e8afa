import { describe, expect, it } from 'vitest';
import type { PlainAnswer } from './commands';
import { plainProject, plainTitle, timeOfDay } from './plain';

const answer = (mode: PlainAnswer['mode'], at: number | null): PlainAnswer =>
  ({ mode, marker: at === null ? null : { at, checkpoint: null }, catchUp: null, digest: [] });

describe('the ◐', () => {
  it('acts on the project in view while it is one, else the first', () => {
    const cases: [string[], string | null, string | null][] = [
      [['Atlas', 'Bern'], 'Bern', 'Bern'],
      [['Atlas', 'Bern'], 'Gone', 'Atlas'],
      [['Atlas', 'Bern'], null, 'Atlas'],
      [[], 'Atlas', null],
    ];
    for (const [projects, inView, expected] of cases) expect(plainProject(projects, inView)).toBe(expected);
  });

  it('says where the project stands and what a press does', () => {
    // Set aside ten minutes before midnight, on some later day: the time of day alone.
    const lateAside = answer('plain', 20 * 86400 + 23 * 3600 + 50 * 60);
    const cases: [PlainAnswer | null, string | null, string][] = [
      [answer('orchestrated', null), 'Ctrl+Shift+O', 'Atlas is orchestrated. Set the orchestrator aside in Atlas (Ctrl+Shift+O).'],
      // Brought back: the last marker stays, yet the project is orchestrated.
      [answer('orchestrated', 600), null, 'Atlas is orchestrated. Set the orchestrator aside in Atlas.'],
      [lateAside, 'Alt+P',
        'The orchestrator is set aside in Atlas since 23:50 UTC: a plain IDE. Bring the orchestrator back in Atlas (Alt+P).'],
      [answer('plain', null), null, 'The orchestrator is set aside in Atlas: a plain IDE. Bring the orchestrator back in Atlas.'],
      // Not read yet: nothing says it is set aside.
      [null, null, 'Atlas is orchestrated. Set the orchestrator aside in Atlas.'],
    ];
    for (const [a, chord, title] of cases) expect(plainTitle('Atlas', a, chord)).toBe(title);
  });

  it('writes times of day as hours and minutes in UTC', () => {
    const cases: [number, string][] = [[0, '00:00 UTC'], [59, '00:00 UTC'], [86399, '23:59 UTC'], [86400 + 20 * 60, '00:20 UTC']];
    for (const [seconds, text] of cases) expect(timeOfDay(seconds), String(seconds)).toBe(text);
  });
});
