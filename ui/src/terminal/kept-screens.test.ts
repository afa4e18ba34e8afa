import { describe, expect, it } from 'vitest';
import { type KeptScreen, keepScreen, letGoOfScreens, readLetGo, screensToLetGo } from './kept-screens';

const now = 10_000_000;
function screen(name: string, onScreen: boolean, ended: boolean, quietMs: number, gone: string[]): KeptScreen {
  return { name, onScreen: () => onScreen, ended: () => ended, lastOutputAt: () => now - quietMs, bytes: () => 1000,
    letGo: () => gone.push(name) };
}

describe('letting go of kept screens', () => {
  it('chooses ended and quiet screens that are not on screen', () => {
    const gone: string[] = [];
    const screens = [
      screen('shown-ended', true, true, 0, gone),
      screen('ended', false, true, 0, gone),
      screen('quiet-30', false, false, 30 * 60000, gone),
      screen('quiet-29', false, false, 30 * 60000 - 1, gone),
    ];
    expect(screensToLetGo(screens, 30, now).map((s) => s.name)).toEqual(['ended', 'quiet-30']);
    expect(screensToLetGo(screens, 0, now).map((s) => s.name)).toEqual(['ended', 'quiet-30', 'quiet-29']);
  });

  it('lets go of them once and reports who asked, their names and the history freed', async () => {
    const gone: string[] = [];
    const forget = keepScreen(screen('build', false, true, 0, gone));
    keepScreen(screen('tests', false, false, 60 * 60000, gone));
    const shown = keepScreen(screen('shown', true, false, 60 * 60000, gone));
    const told: unknown[] = [];
    const report = async (by: string, screens: string[], bytes: number) => told.push({ by, screens, bytes });
    expect(await letGoOfScreens({ by: 'The person', quietMinutes: 30 }, now, report)).toEqual(['build', 'tests']);
    expect(gone).toEqual(['build', 'tests']);
    expect(told).toEqual([{ by: 'The person', screens: ['build', 'tests'], bytes: 2000 }]);
    expect(await letGoOfScreens({ by: 'The person', quietMinutes: 30 }, now, report)).toEqual([]);
    expect(told.length).toBe(1);
    forget();
    shown();
  });

  it('reads the event payload or nothing', () => {
    expect(readLetGo({ by: 'Helper: tests', quietMinutes: 30 })).toEqual({ by: 'Helper: tests', quietMinutes: 30 });
    for (const bad of [null, 'x', { by: 1, quietMinutes: 30 }, { by: 'a', quietMinutes: 1.5 }, { by: 'a' }])
      expect(readLetGo(bad)).toBeNull();
  });
});
