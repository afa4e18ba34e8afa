// The workbench's keys: each action has a binding name and a default chord; the person's own
// choices (a chord, or none) come from the program and win over the defaults. A chord is written
// as the program keeps it: the modifiers Ctrl, Alt, Shift and Meta in that order, then the key.

import { ROOMS } from './rooms';

// Binding name to the person's chord, or null for "no key"; bindings left out keep their default.
export type StoredKeys = Record<string, string | null>;

export interface KeyAction {
  binding: string;
  label: string;
  chord: string | null; // the default
}

export const KEY_ACTIONS: KeyAction[] = [
  // The tenth room takes Ctrl+0, the digit after 9 on the keyboard.
  ...ROOMS.map((r, i) => ({ binding: `room.${r.id}`, label: `Open ${r.name}`, chord: `Ctrl+${(i + 1) % 10}` })),
  { binding: 'status.refresh', label: 'Read the status bar again', chord: 'Ctrl+R' },
  { binding: 'palette.open', label: 'Open the palette', chord: 'Ctrl+Shift+P' },
  { binding: 'view.plain', label: 'Set the orchestrator aside — a plain IDE', chord: 'Ctrl+Shift+O' },
];

const CODE_KEYS: Record<string, string> = {
  Backquote: '`', Comma: ',', Period: '.', Slash: '/', Semicolon: ';', Quote: "'", BracketLeft: '[',
  BracketRight: ']', Backslash: '\\', Minus: '-', Equal: '=', NumpadAdd: 'Plus',
};
const NAMED_KEYS = new Set(['Tab', 'End', 'Home', 'Enter', 'Delete', 'PageUp', 'PageDown', 'Backspace', 'ArrowUp',
  'ArrowDown', 'ArrowLeft', 'ArrowRight']);

// The key of a key press as chords name it, or null for a modifier alone or a key chords lack.
function keyName(e: Pick<KeyboardEvent, 'key' | 'code'>): string | null {
  const code = e.code ?? '';
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^(Digit|Numpad)[0-9]$/.test(code)) return code.slice(-1);
  if (code in CODE_KEYS) return CODE_KEYS[code];
  const key = e.key;
  if (/^F([1-9]|1[0-2])$/.test(key)) return key;
  if (NAMED_KEYS.has(key)) return key;
  if (key === ' ') return 'Space';
  if (key === '+') return 'Plus';
  if (/^[a-zA-Z0-9]$/.test(key)) return key.toUpperCase();
  if (key.length === 1 && "`,./;'[]\\-=".includes(key)) return key;
  return null;
}

// The chord a key press makes, or null when it makes none (a modifier pressed alone).
export function chordOf(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>):
  string | null {
  const key = keyName(e);
  if (key === null) return null;
  const mods = [e.ctrlKey && 'Ctrl', e.altKey && 'Alt', e.shiftKey && 'Shift', e.metaKey && 'Meta'].filter(Boolean);
  return [...mods, key].join('+');
}

// The chord each action answers to now: the person's own when one is stored, else the default.
export function chordFor(action: KeyAction, stored: StoredKeys | null): string | null {
  return stored && Object.hasOwn(stored, action.binding) ? stored[action.binding] : action.chord;
}

// Chord to binding for every action that has a chord. When two actions share one, the first in the
// list takes it.
export function keyMap(stored: StoredKeys | null): Map<string, string> {
  const map = new Map<string, string>();
  for (const action of KEY_ACTIONS) {
    const chord = chordFor(action, stored);
    if (chord !== null && !map.has(chord)) map.set(chord, action.binding);
  }
  return map;
}
