import { describe, expect, it } from 'vitest';
import { KEY_ACTIONS, chordOf, keyMap } from './keys';

const press = (key: string, code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) =>
  ({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

describe('chordOf', () => {
  it('names a key press as the program keeps chords', () => {
    const cases: [ReturnType<typeof press>, string | null][] = [
      [press('k', 'KeyK', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
      [press('K', 'KeyK', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), 'Ctrl+Alt+Shift+Meta+K'],
      // Shift changes what a digit or a sign types, not the key.
      [press('!', 'Digit1', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+1'],
      [press('?', 'Slash', { altKey: true, shiftKey: true }), 'Alt+Shift+/'],
      [press('F5', 'F5'), 'F5'],
      [press('ArrowRight', 'ArrowRight', { altKey: true }), 'Alt+ArrowRight'],
      [press(' ', 'Space', { ctrlKey: true }), 'Ctrl+Space'],
      [press('+', 'NumpadAdd', { ctrlKey: true }), 'Ctrl+Plus'],
      // Without a code (some drivers send none) the key itself is read.
      [press('3', '', { ctrlKey: true }), 'Ctrl+3'],
      [press('r', '', { ctrlKey: true }), 'Ctrl+R'],
      [press('Control', 'ControlLeft', { ctrlKey: true }), null],
      [press('Shift', 'ShiftLeft', { shiftKey: true }), null],
      [press('Dead', '', { ctrlKey: true }), null],
    ];
    for (const [event, chord] of cases) expect(chordOf(event), JSON.stringify(event)).toBe(chord);
  });
});

describe('keyMap', () => {
  it("puts the person's chords over the defaults, and a null takes a key away", () => {
    const defaults = keyMap(null);
    expect(defaults.get('Ctrl+1')).toBe('room.projects');
    expect(defaults.get('Ctrl+R')).toBe('status.refresh');
    expect(defaults.get('Ctrl+Shift+O')).toBe('view.plain');
    expect(defaults.size).toBe(KEY_ACTIONS.length);

    const mine = keyMap({ 'room.team': 'Alt+T', 'status.refresh': null, 'unknown.action': 'Ctrl+U' });
    expect(mine.get('Alt+T')).toBe('room.team');
    expect(mine.has('Ctrl+2')).toBe(false);
    expect(mine.has('Ctrl+R')).toBe(false);
    expect(mine.has('Ctrl+U')).toBe(false);
    expect(mine.get('Ctrl+1')).toBe('room.projects');
  });

  it('gives a chord two actions share to the first of them', () => {
    expect(keyMap({ 'room.team': 'Ctrl+1' }).get('Ctrl+1')).toBe('room.projects');
  });
});
