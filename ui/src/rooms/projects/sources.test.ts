import { describe, expect, it } from 'vitest';
import { describeArrival, latestOnly, viewOfSource, type Arrival, type SourceAnswer } from './sources';

const plain: Arrival = {
  path: '/home/ana/notes', name: 'notes', branch: null, hasBrain: false, preview: null, tokens: false,
  leftWorktrees: 0, remote: null, history: 'none',
};

const folder = (over: Partial<SourceAnswer>): SourceAnswer => ({
  kind: 'folder', name: 'notes', path: '/home/ana/notes', arrival: plain, cloneUrl: null, web: null, home: null,
  alreadyHere: false, problem: null, ...over,
});

describe('describeArrival', () => {
  it('speaks of a plain folder and of a private repository as the program does', () => {
    expect(describeArrival(plain)).toEqual([
      '/home/ana/notes is a plain folder with no history: one agent works in it at a time, in the folder itself. It can be given a private history later, which lets agents work side by side.',
      'It has no Morvik brain yet.',
    ]);
    expect(describeArrival({ ...plain, history: 'private', branch: 'main', leftWorktrees: 1, remote: 'https://x/y' })).toEqual([
      '/home/ana/notes is a git repository on main, with a private history that is never pushed.',
      'It has no Morvik brain yet.',
      '1 agent worktree(s) an earlier run left there will be listed again.',
      'It came from https://x/y.',
    ]);
  });
});

describe('viewOfSource', () => {
  it('asks how to keep a plain folder, blocks on a problem, and lets a clone proceed', () => {
    expect(viewOfSource('  ', null, null)).toEqual({ state: 'empty' });
    expect(viewOfSource('x', null, 'Paste a folder\'s path, a GitHub link, or owner/name.').state).toBe('refused');
    expect(viewOfSource('/home/ana/notes', folder({}), null)).toMatchObject({ state: 'ready', asksKeep: true, action: 'Add' });
    expect(viewOfSource('/x', folder({ arrival: null, problem: 'There is no folder at /x.' }), null))
      .toMatchObject({ state: 'blocked', problem: 'There is no folder at /x.' });
    const remote = folder({ kind: 'remote', name: 'api', path: '/c/acme/api', arrival: null, cloneUrl: 'https://github.com/acme/api.git',
      web: 'https://github.com/acme/api', home: '/c', problem: 'There is already a folder at /c/acme/api. Choose another place to put api.' });
    expect(viewOfSource('acme/api', remote, null)).toMatchObject({ state: 'ready', action: 'Clone and add', asksKeep: false });
  });
});

describe('latestOnly', () => {
  it('drops an answer that arrives after a newer ask began', async () => {
    const resolvers: ((v: string) => void)[] = [];
    const ask = latestOnly((_: string) => new Promise<string>((resolve) => resolvers.push(resolve)));
    const seen: string[] = [];
    ask('a', (r) => r.ok && seen.push(r.value));
    ask('ab', (r) => r.ok && seen.push(r.value));
    resolvers[1]('second');
    resolvers[0]('first');
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual(['second']);
  });
});
