import { describe, expect, it } from 'vitest';
import {
  archivedText, lastChange, repositoryFacts, settleChange, usesToSend, whenText, worktreeLine,
  type ProjectState, type ProjectsAnswer, type RepositoryState,
} from './projects';

const repo = (over: Partial<RepositoryState>): RepositoryState => ({
  name: 'api', path: '/src/api', present: true, branch: 'main', hasBrain: false, agentsUnconnected: false,
  uses: [], accounts: {}, history: 'private', ...over,
});

describe('repositoryFacts', () => {
  it.each([
    ['a missing folder says only that', repo({ present: false, branch: null, history: 'none' }), ['missing']],
    ['a plain folder has no branch to show', repo({ branch: null, history: 'none' }), ['no history', 'no Morvik brain yet']],
    ['a private history on its branch', repo({}), ['main', 'private history', 'no Morvik brain yet']],
    ['a detached HEAD in a shared history', repo({ branch: null, history: 'shared', hasBrain: true }),
      ['detached', 'shared history', 'brain']],
    ['a brain the agents are not pointed to', repo({ hasBrain: true, agentsUnconnected: true }),
      ['main', 'private history', 'brain · agents not connected']],
    ['a history word this room does not know is shown as sent', repo({ history: 'borrowed' }), ['main', 'borrowed', 'no Morvik brain yet']],
  ])('%s', (_, r, texts) => {
    expect(repositoryFacts(r).map((f) => f.text)).toEqual(texts);
  });

  it('marks what needs the person\'s eye', () => {
    expect(repositoryFacts(repo({ present: false }))[0].tone).toBe('warn');
    expect(repositoryFacts(repo({ branch: null, history: 'shared' }))[0].tone).toBe('warn');
    expect(repositoryFacts(repo({}))[0].tone).toBe('plain');
  });
});

const list = (names: string[]): ProjectsAnswer => ({
  file: '/d/projects.json', problem: null,
  projects: names.map((name) => ({ name, repositories: [], accounts: {} })),
});

describe('answers of the changing commands', () => {
  it('treat a problem as a refusal that leaves the list on screen', () => {
    expect(settleChange(list(['Shop']))).toEqual({ list: list(['Shop']), refusal: null });
    expect(settleChange({ file: '/d/projects.json', projects: [], problem: 'There is no project called "x".' }))
      .toEqual({ list: null, refusal: 'There is no project called "x".' });
  });
});

describe('uses to send', () => {
  it('follow the project\'s order, leave out the repository itself and names no longer in the project', () => {
    const web = repo({ name: 'web', path: '/src/web' });
    const api = repo({ name: 'api', path: '/src/api' });
    const docs = repo({ name: 'docs', path: '/src/docs' });
    const project: ProjectState = { name: 'Shop', repositories: [web, api, docs], accounts: {} };
    expect(usesToSend(project, api, new Set(['docs', 'web', 'api', 'gone']))).toEqual(['web', 'docs']);
    expect(usesToSend(project, api, new Set())).toEqual([]);
  });
});

describe('times', () => {
  const now = Date.UTC(2025, 4, 12, 12, 0) / 1000;
  it.each([
    [now - 5, 'just now'],
    [now + 30, 'just now'],
    [now - 59 * 60, '59 min ago'],
    [now - 5 * 3600, '5 h ago'],
    [Date.UTC(2025, 0, 3, 12, 0) / 1000, '3 Jan'],
    [Date.UTC(2024, 11, 30, 12, 0) / 1000, '30 Dec 2024'],
  ])('%i reads as %s', (at, text) => {
    expect(whenText(at, now)).toBe(text);
  });

  it('name who put a project away and the latest change when there is one', () => {
    expect(archivedText({ at: now - 120, by: 'Ana' }, now)).toBe('put away by Ana 2 min ago');
    expect(archivedText({ at: now - 120, by: ' ' }, now)).toBe('put away 2 min ago');
    const recent = [
      { name: 'Shop', lastAt: now - 600, last: 'Ana added api in Shop, by hand.', lastSession: null },
      { name: 'Blog', lastAt: null, last: null, lastSession: null },
      { name: 'Tea', lastAt: now - 60, last: 'Claude Code · tea was stopped.', lastSession: 's2' },
    ];
    expect(lastChange(recent, 'Shop', now)).toBe('Ana added api in Shop, by hand. · 10 min ago');
    // The session the change is about is named as the room names sessions apart.
    const named = (sentence: string, session: string | null) =>
      session === 's2' ? sentence.replace('Claude Code · tea', 'Claude Code · tea (morvik/claude-2)') : sentence;
    expect(lastChange(recent, 'Tea', now, named)).toBe('Claude Code · tea (morvik/claude-2) was stopped. · 1 min ago');
    expect(lastChange(recent, 'Blog', now)).toBeNull();
    expect(lastChange(recent, 'shop', now)).toBeNull();
  });
});

describe('worktreeLine', () => {
  it('names the person\'s checkout and each worktree with its branch, or detached', () => {
    expect(worktreeLine({ path: '/src/shop', branch: 'main', head: '1a2b3c4d5e', main: true }))
      .toBe('Your checkout /src/shop on main at 1a2b3c4');
    expect(worktreeLine({ path: '/wt/s1', branch: null, head: '', main: false })).toBe('Worktree /wt/s1 detached');
  });
});
