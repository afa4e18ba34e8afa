import { describe, expect, it } from 'vitest';
import { type ModelsFile, type StartForm, modelsSetArgs, repositoryChoices, startArgs } from './sessions';

const form: StartForm = {
  repoPath: '/src/shop', agent: 'codex', isolation: 'worktree', account: '', model: '', effort: '',
};

describe('starting an agent', () => {
  it('asks for the folder as typed, the pane size, and an account only when one is picked', () => {
    expect(startArgs({ ...form, repoPath: ' ./shop ' }, { cols: 120, rows: 36 })).toEqual({
      request: { repoPath: ' ./shop ', agent: 'codex', isolation: 'worktree', cols: 120, rows: 36 },
    });
    expect(startArgs({ ...form, agent: 'shell', isolation: 'checkout', account: 'github-work' }, { cols: 2, rows: 2 }))
      .toEqual({
        request: { repoPath: '/src/shop', agent: 'shell', isolation: 'checkout', cols: 2, rows: 2 },
        account: 'github-work',
      });
  });

  it('saves the model choice only when the form changes it', () => {
    const saved: ModelsFile = { claude: { model: 'opus', effort: 'high' }, codex: { model: null, effort: null } };
    const cases: [Partial<StartForm>, Record<string, string> | null][] = [
      [{ agent: 'claude', model: 'opus', effort: 'high' }, null],
      [{ agent: 'claude', model: ' opus ', effort: 'high' }, null],
      [{ agent: 'claude', model: 'sonnet', effort: 'high' }, { vendor: 'claude', model: 'sonnet', effort: 'high' }],
      [{ agent: 'claude', model: 'opus', effort: '' }, { vendor: 'claude', model: 'opus' }],
      [{ agent: 'claude', model: '  ', effort: '' }, { vendor: 'claude' }],
      [{ agent: 'codex', model: '', effort: '' }, null],
      [{ agent: 'codex', model: 'gpt-5', effort: 'ultra' }, { vendor: 'codex', model: 'gpt-5', effort: 'ultra' }],
      [{ agent: 'gemini', model: 'anything', effort: 'max' }, null],
      [{ agent: 'shell', model: 'anything', effort: '' }, null],
    ];
    for (const [change, expected] of cases) {
      const f = { ...form, ...change };
      expect(modelsSetArgs(f.agent, saved, f), JSON.stringify(change)).toEqual(expected);
    }
    expect(modelsSetArgs('codex', null, { model: 'gpt-5', effort: '' })).toEqual({ vendor: 'codex', model: 'gpt-5' });
  });

  it('offers the repositories of the projects that are not put away', () => {
    const answer = {
      file: '/d/projects.json', problem: null,
      projects: [
        { name: 'Shop', repositories: [{ name: 'web', path: '/s/web', history: 'shared' }, { name: 'notes', path: '/s/notes', history: 'none' }] },
        { name: 'Old', archived: { at: 1, by: '' }, repositories: [{ name: 'x', path: '/x', history: 'private' }] },
        { name: 'Empty' },
      ],
    };
    expect(repositoryChoices(answer)).toEqual([
      { project: 'Shop', name: 'web', path: '/s/web', history: 'shared' },
      { project: 'Shop', name: 'notes', path: '/s/notes', history: 'none' },
    ]);
    expect(repositoryChoices({ file: '/d/projects.json', projects: [], problem: 'projects.json could not be read' })).toEqual([]);
  });
});
