import { describe, expect, it } from 'vitest';
import type { ListedAction } from './commands';
import { paletteLines, pickOf } from './recipes';

const action = (id: string, plain: string, palette: string[], more: Partial<ListedAction> = {}): ListedAction => ({
  id, plain, exact: id, palette, tool: null, gate: 'acts',
  hand: { state: 'open', note: 'the palette' }, talk: { state: 'never', note: 'by hand' }, ...more,
});

const ACTIONS = [
  action('recipe.run', 'Run a recipe', ['Run recipe…']),
  action('recipe.save', 'Save steps as a recipe', ['Save as recipe…']),
  action('project.map', 'See the project', []),
  action('preview.start', 'Preview the app', ['Preview', 'Run the app']),
  action('recipe.list', 'See the recipes', ['Recipes']),
];

describe('paletteLines', () => {
  it('offers each phrasing holding every word typed, those beginning with it first', () => {
    const phrases = (typed: string) => paletteLines(ACTIONS, typed).map((l) => l.phrase);
    expect(phrases('')).toEqual(['Run recipe…', 'Save as recipe…', 'Preview', 'Run the app', 'Recipes']);
    expect(phrases('RECIPE')).toEqual(['Recipes', 'Run recipe…', 'Save as recipe…']);
    // The plain words count too.
    expect(phrases('app')).toEqual(['Preview', 'Run the app']);
    expect(phrases('the app run')).toEqual(['Run the app']);
    expect(phrases('the project')).toEqual([]);
  });
});

describe('pickOf', () => {
  it("runs an extension's action, opens the recipes, or says where an action is done", () => {
    const ext = action('pub.tidy.sweep', 'Sweep', ['Sweep'], { from: 'pub.tidy' });
    expect(pickOf(ext)).toEqual({ kind: 'run', id: 'pub.tidy.sweep' });
    expect(pickOf({ ...ext, hand: { state: 'never', note: 'agents only' } }))
      .toEqual({ kind: 'say', words: 'Sweep has no hand door: agents only' });
    expect(pickOf(ACTIONS[0])).toEqual({ kind: 'recipes' });
    expect(pickOf(ACTIONS[3])).toEqual({ kind: 'say', words: 'Preview the app: the palette' });
  });
});
