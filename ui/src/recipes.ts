// What the palette and the Recipes card make of the program's answers: the palette's lines for
// what the person typed, what picking one does, and a run's state in words.

import type { ActionGate, ListedAction, RecipeRun } from './commands';
import { type Binding, fillPhrase } from './palette-fill';

export interface PaletteLine {
  action: ListedAction;
  phrase: string;
  // The subjects the filled phrasing names (see palette-fill.ts).
  values: Binding;
}

// The gate as the palette shows it beside a line.
export function gateWords(gate: ActionGate): string {
  switch (gate) {
    case 'acts': return 'acts at once';
    case 'personTaps': return 'asks you for a tap';
    case 'personOnly': return 'yours alone';
  }
}

// One line per palette phrasing of each action (an action without phrasings is not offered), its
// placeholders filled from `bindings`, those whose phrasing or plain words hold every word typed, in
// any case; lines whose phrasing begins with what was typed come first, otherwise the program's
// order holds. A phrasing no binding fits is offered once as the action's plain words.
export function paletteLines(actions: ListedAction[], typed: string, bindings: Binding[] = []): PaletteLine[] {
  const words = typed.toLowerCase().split(/\s+/).filter(Boolean);
  const lines: PaletteLine[] = [];
  for (const action of actions) {
    const phrases = action.palette.flatMap((phrase) => {
      const filled = fillPhrase(phrase, bindings);
      return filled.length > 0 ? filled : [{ text: action.plain, values: {} }];
    }).filter((f, i, all) => all.findIndex((g) => g.text === f.text) === i);
    for (const { text: phrase, values } of phrases) {
      const said = `${phrase} ${action.plain}`.toLowerCase();
      if (words.every((w) => said.includes(w))) lines.push({ action, phrase, values });
    }
  }
  const start = typed.trim().toLowerCase();
  if (!start) return lines;
  const first = lines.filter((l) => l.phrase.toLowerCase().startsWith(start));
  return [...first, ...lines.filter((l) => !first.includes(l))];
}

// What picking a line does: an extension's action with a door in the window is carried out; the
// recipe actions open the Recipes card; any other action says where in the window it is done.
// Landing a project's work opens its Land sheet in Projects; checkpointing it is done at once; going
// back opens its checkpoints in Landing.
export type Pick =
  | { kind: 'run'; id: string }
  | { kind: 'recipes' }
  | { kind: 'land'; project: string }
  | { kind: 'checkpoint'; project: string }
  | { kind: 'rewind'; project: string }
  | { kind: 'say'; words: string };

export function pickOf(action: ListedAction, values: Binding = {}): Pick {
  if (action.hand.state !== 'open') return { kind: 'say', words: `${action.plain} has no hand door: ${action.hand.note}` };
  if (action.from !== undefined) return { kind: 'run', id: action.id };
  if (action.id.startsWith('recipe.')) return { kind: 'recipes' };
  if (action.id === 'landing.land' && values.project) return { kind: 'land', project: values.project };
  if (action.id === 'checkpoint.create' && values.project) return { kind: 'checkpoint', project: values.project };
  if (action.id === 'checkpoint.rewind' && values.project) return { kind: 'rewind', project: values.project };
  return { kind: 'say', words: `${action.plain}: ${action.hand.note}` };
}

// "Run r1 of “Name”: waiting for you in Needs you." and the like.
export function runHeadline(run: RecipeRun): string {
  const n = run.at + 1;
  const state = {
    running: 'running',
    waiting: 'waiting for you in Needs you',
    byHand: `waiting for you to do step ${n} by hand`,
    stopped: `stopped at step ${n}`,
    done: 'done',
  }[run.state];
  return `Run ${run.id} of “${run.recipe.name}”: ${state}.`;
}

// The first line of what a step said, for the run's list of steps.
export function firstLine(text: string): string {
  const end = text.indexOf('\n');
  return end < 0 ? text : text.slice(0, end);
}
