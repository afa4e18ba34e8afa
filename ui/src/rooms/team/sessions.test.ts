import { describe, expect, it } from 'vitest';
import {
  type ModelsFile, type PaneOffers, type SessionView, type StartForm, defaultIsolation, modelsSetArgs, namedApart,
  paneOffers, projectChoices, seatText, sessionPlace, accountsText, sessionState, startCall, startedText, toldApartName,
} from './sessions';

const form: StartForm = {
  seat: 'helper', repoPath: '/src/shop', project: 'Shop', agent: 'codex', isolation: 'worktree', account: '', model: '',
  effort: '',
};

describe('starting an agent', () => {
  it('starts each seat with its own command, the pane size, and an account only when one is picked', () => {
    const grid = { cols: 120, rows: 36 };
    const cases: [Partial<StartForm>, ReturnType<typeof startCall>][] = [
      // A helper's folder goes as typed: the program answers for a folder it cannot use.
      [{ repoPath: ' ./shop ' }, {
        command: 'session_start',
        args: { request: { repoPath: ' ./shop ', agent: 'codex', isolation: 'worktree', cols: 120, rows: 36 } },
      }],
      [{ agent: 'shell', isolation: 'checkout', account: 'github-work', project: null }, {
        command: 'session_start',
        args: {
          request: { repoPath: '/src/shop', agent: 'shell', isolation: 'checkout', cols: 120, rows: 36 },
          account: 'github-work',
        },
      }],
      [{ seat: 'repository', account: 'codex-2' }, {
        command: 'orchestrator_start',
        args: { project: 'Shop', agent: 'codex', cols: 120, rows: 36, repository: '/src/shop', account: 'codex-2' },
      }],
      // A reader reads where it is asked, in the checkout itself: no worktree is asked for.
      [{ seat: 'reader', repoPath: '/src/shop/docs', account: 'codex-2' }, {
        command: 'session_read', args: { repoPath: '/src/shop/docs', agent: 'codex', cols: 120, rows: 36, account: 'codex-2' },
      }],
      [{ seat: 'project' }, { command: 'orchestrator_start', args: { project: 'Shop', agent: 'codex', cols: 120, rows: 36 } }],
      [{ seat: 'main', project: null, agent: 'claude' }, {
        command: 'main_orchestrator_start', args: { agent: 'claude', cols: 120, rows: 36 },
      }],
      // An orchestrator of a repository or a project needs the project the repository belongs to.
      [{ seat: 'repository', project: null }, null],
      [{ seat: 'project', project: null }, null],
    ];
    for (const [change, expected] of cases) expect(startCall({ ...form, ...change }, grid), JSON.stringify(change)).toEqual(expected);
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

  it('offers the projects that are not put away, and their repositories', () => {
    const answer = {
      file: '/d/projects.json', problem: null,
      projects: [
        { name: 'Shop', repositories: [{ name: 'web', path: '/s/web', history: 'shared' }, { name: 'notes', path: '/s/notes', history: 'none' }] },
        { name: 'Old', archived: { at: 1, by: '' }, repositories: [{ name: 'x', path: '/x', history: 'private' }] },
        { name: 'Empty', repositories: [] },
      ],
    };
    // Only the fields the choice reads.
    expect(projectChoices(answer as never)).toEqual({
      projects: ['Shop', 'Empty'],
      repositories: [
        { project: 'Shop', name: 'web', path: '/s/web', history: 'shared' },
        { project: 'Shop', name: 'notes', path: '/s/notes', history: 'none' },
      ],
    });
    expect(projectChoices({ file: '/d/projects.json', projects: [], problem: 'projects.json could not be read' }))
      .toEqual({ projects: [], repositories: [] });
  });
});

describe('a session in the list', () => {
  const session: SessionView = {
    id: 's1', role: 'agent', project: null, repoPath: '/s/web', repoName: 'web', agent: 'claude', label: 'Claude Code · web',
    cwd: '/s/web', branch: null, worktree: false, startedAt: 0, live: true, exitCode: null, level: null, openedBy: null,
    accounts: [],
  };
  it('names its seat and where it works', () => {
    const cases: [Partial<SessionView>, string, string][] = [
      [{ worktree: true, branch: 'morvik/claude-1' }, 'helper', 'morvik/claude-1 · own worktree'],
      [{ branch: 'main' }, 'helper', 'main · in the checkout'],
      [{ role: 'orchestrator', level: 'repository' }, 'repository orchestrator', 'orchestrator folder'],
      [{ role: 'orchestrator', level: 'main' }, 'main orchestrator', 'orchestrator folder'],
      [{ role: 'terminal', agent: 'shell', branch: 'main' }, 'terminal', 'main · in the folder'],
    ];
    for (const [change, seat, place] of cases) {
      expect(seatText({ ...session, ...change }), JSON.stringify(change)).toBe(seat);
      expect(sessionPlace({ ...session, ...change }), JSON.stringify(change)).toBe(place);
    }
  });

  it('is told apart in the program\'s sentences as the lists tell it: its task, else its branch', () => {
    const helper = { ...session, worktree: true, branch: 'morvik/claude-a3d' };
    expect(toldApartName(helper)).toBe('Claude Code · web (morvik/claude-a3d)');
    expect(toldApartName(helper, 'Fix the cart')).toBe('Claude Code · web (Fix the cart)');
    expect(toldApartName(session)).toBe('Claude Code · web');
    const cases: [string, SessionView | null, string | null, string][] = [
      ['Claude Code · web was stopped.', helper, null, 'Claude Code · web (morvik/claude-a3d) was stopped.'],
      ['Claude Code · web is waiting for this answer.', helper, 'Fix the cart',
        'Claude Code · web (Fix the cart) is waiting for this answer.'],
      ["Claude Code · web's work landed in web as abc1234.", helper, null,
        "Claude Code · web (morvik/claude-a3d)'s work landed in web as abc1234."],
      // Its label's first whole occurrence only: not another session's longer label.
      ['Claude Code · web-api asked Claude Code · web.', helper, null,
        'Claude Code · web-api asked Claude Code · web (morvik/claude-a3d).'],
      // A sentence that already says what tells it apart, one that does not name it, and one about a
      // session with nothing to tell it apart or no longer listed stay as they are.
      ['Claude Code · web started in its own worktree, on morvik/claude-a3d.', helper, null,
        'Claude Code · web started in its own worktree, on morvik/claude-a3d.'],
      ["shop's checks (land:check) are running.", helper, null, "shop's checks (land:check) are running."],
      ['Claude Code · web was stopped.', session, null, 'Claude Code · web was stopped.'],
      ['Claude Code · web was stopped.', null, null, 'Claude Code · web was stopped.'],
    ];
    for (const [sentence, s, task, said] of cases) expect(namedApart(sentence, s, task), sentence).toBe(said);
    // A sentence that quotes words naming it again is named apart at each whole mention, when asked.
    const settled = "Claude Code · web's question settled: Claude Code · web ended before this was answered; nothing was "
      + 'sent. Claude Code · web-api was not.';
    expect(namedApart(settled, helper, null, 'each')).toBe("Claude Code · web (morvik/claude-a3d)'s question settled: "
      + 'Claude Code · web (morvik/claude-a3d) ended before this was answered; nothing was sent. Claude Code · web-api '
      + 'was not.');
    expect(namedApart(settled, helper)).toBe("Claude Code · web (morvik/claude-a3d)'s question settled: Claude Code · "
      + 'web ended before this was answered; nothing was sent. Claude Code · web-api was not.');
  });
});

describe('defaults and states a person reads', () => {
  it('works in a worktree only where the folder keeps history and the program is an AI app', () => {
    expect(defaultIsolation('private', 'claude')).toBe('worktree');
    expect(defaultIsolation('none', 'claude')).toBe('checkout');
    expect(defaultIsolation('shared', 'shell')).toBe('checkout');
    expect(defaultIsolation(undefined, 'codex')).toBe('worktree');
  });

  it('says a session the person stopped was stopped, not that it failed', () => {
    const ended = { live: false, exitCode: 143 } as SessionView;
    expect(sessionState(ended)).toBe('stopped · signal 15');
    expect(sessionState(ended, true)).toBe('stopped by you');
    expect(sessionState({ ...ended, live: true }, true)).toBe('running');
  });
});

describe('when a session started', () => {
  it('says unknown where a session found again does not know it', () => {
    expect(startedText(0)).toBe('started: unknown');
    // What is known of its accounts: those named, none for one started here, unknown once found again.
    const base = { startedAt: 1700000000, accounts: [] } as unknown as SessionView;
    expect(accountsText({ ...base, accounts: [{ vendor: 'anthropic', id: 'a1', label: 'Work' }, { vendor: 'github', id: 'g', label: '' }] }))
      .toBe('as Work, as g');
    // The usual account reads "as usual" once; a plain shell runs under no agent account.
    const usual = { ...base, accounts: [{ vendor: 'github', id: 'github', label: 'GitHub · as usual' }] };
    expect([accountsText(usual), accountsText({ ...usual, agent: 'shell' } as SessionView)])
      .toEqual(['GitHub as usual', '']);
    expect(accountsText(base)).toBe('');
    expect(accountsText({ ...base, startedAt: 0 })).toBe('account: unknown');
    const now = new Date(2026, 11, 19, 15, 0);
    expect(startedText(now.getTime() / 1000 - 60, now)).not.toContain('unknown');
  });
});

describe('what a session\'s pane offers', () => {
  it('offers an ended session only what can still be done with it', () => {
    const helper = { role: 'agent', agent: 'claude', worktree: true, live: false } as SessionView;
    const none: PaneOffers = {
      queue: false, stop: false, account: false, model: false, review: false, land: false, resume: false, end: false,
    };
    const goesOn = { folder: true, resume: null, waiting: true };
    const cases: [string, SessionView, Parameters<typeof paneOffers>[1], Partial<PaneOffers>][] = [
      ['a running helper', { ...helper, live: true }, null,
        { queue: true, stop: true, account: true, model: true, review: true }],
      ['a running shell', { ...helper, agent: 'shell', role: 'terminal', live: true }, null, { stop: true, review: true }],
      // Until the program has said what it offers, an open review stays and nothing else is offered.
      ['an ended helper, before its offers are read', helper, null, { review: true }],
      ['an ended helper that can go on, with work waiting', helper, goesOn,
        { model: true, review: true, land: true, resume: true, end: true }],
      // Never asked anything, it has no next start to choose a model for; nothing of it waits to land.
      ['a stopped helper that changed nothing', helper, { folder: true, resume: 'no conversation', waiting: false },
        { review: true, end: true }],
      ['a helper whose work has landed', helper, { folder: false, resume: 'its folder is gone', waiting: false },
        { end: true }],
      ['an ended orchestrator', { ...helper, role: 'orchestrator', worktree: false }, goesOn,
        { model: true, review: true, resume: true, end: true }],
    ];
    for (const [what, session, offers, offered] of cases) expect(paneOffers(session, offers), what).toEqual({ ...none, ...offered });
  });
});
