import { describe, expect, it } from 'vitest';
import type { ListedAction, ProjectState, SessionView } from './commands';
import { fillPhrase, paletteBindings } from './palette-fill';
import { paletteLines, pickOf } from './recipes';

const project = (name: string, repositories: string[], archived = false) =>
  ({ name, repositories: repositories.map((r) => ({ name: r, path: `/src/${r}` })), ...(archived ? { archived: { at: 1, by: '' } } : {}) }) as unknown as ProjectState;
const session = (label: string, project: string | null) => ({ label, project }) as unknown as SessionView;
const PROJECTS = [project('Shop', ['shop', 'lib']), project('Blog', ['blog']), project('Old', ['old'], true)];
const BINDINGS = paletteBindings(PROJECTS, [session('Claude Code · blog', 'Blog')], 'Blog');

describe('filling the palette', () => {
  it('fills each placeholder from what fits all of them, the project in view first, never from a project put away', () => {
    const texts = (phrase: string) => fillPhrase(phrase, BINDINGS).map((f) => f.text);
    for (const [phrase, filled] of [
      ["Land {project}'s work…", ["Land Blog's work…", "Land Shop's work…"]],
      ['Talk to {repository} in {project}', ['Talk to blog in Blog', 'Talk to shop in Shop', 'Talk to lib in Shop']],
      ['Open {session}', ['Open Claude Code · blog']],
      ['Start {agent} in {repository}', []],
      ['Recipes', ['Recipes']],
    ] as const) expect(texts(phrase)).toEqual(filled);
  });

  it('names helpers that carry one label by what tells them apart: their task, else their branch, else their start', () => {
    const helper = (id: string, branch: string | null, startedAt = 0) =>
      ({ id, label: 'Claude Code · shop', project: 'Shop', worktree: branch !== null, branch, startedAt }) as unknown as SessionView;
    const sessions = [helper('s1', 'morvik/a'), helper('s2', 'morvik/b'), helper('s3', null), session('Claude Code · blog', 'Blog')];
    const bindings = paletteBindings(PROJECTS, sessions, 'Shop', new Map([['s1', 'Fix the cart']]));
    expect(fillPhrase('Open {session}', bindings).map((f) => f.text)).toEqual([
      'Open Claude Code · shop (Fix the cart)', 'Open Claude Code · shop (morvik/b)',
      'Open Claude Code · shop (started: unknown)',
      'Open Claude Code · blog',
    ]);
  });

  it('shows no braces: a phrasing nothing fits reads as its plain words, once; a pick carries the project', () => {
    const action = (id: string, plain: string, palette: string[]): ListedAction => ({
      id, plain, exact: id, palette, tool: null, gate: 'personOnly',
      hand: { state: 'open', note: 'Projects: Land; the palette' }, talk: { state: 'never', note: '' },
    });
    const lines = paletteLines([
      action('landing.land', 'Land the finished work', ["Land {project}'s work…"]),
      action('depth.go', 'Go to a depth', ['Go to {depth}']),
      action('preview.start', 'Preview the app', ['Preview {repository}', "Preview {preview}'s work", 'Preview {to}']),
    ], '', BINDINGS);
    expect(lines.map((l) => l.phrase)).toEqual(["Land Blog's work…", "Land Shop's work…", 'Go to a depth',
      'Preview blog', 'Preview shop', 'Preview lib', 'Preview the app']);
    expect(pickOf(lines[1].action, lines[1].values)).toEqual({ kind: 'land', project: 'Shop' });
    const rewind = action('checkpoint.rewind', 'Go back to a checkpoint', ['Rewind {project}…']);
    const [first] = paletteLines([rewind], 'rewind', BINDINGS);
    expect([first.phrase, pickOf(first.action, first.values)]).toEqual(['Rewind Blog…', { kind: 'rewind', project: 'Blog' }]);
  });
});
