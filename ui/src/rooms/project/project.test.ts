import { describe, expect, it } from 'vitest';
import type { ProjectState, SeatRow, SessionView } from '../../commands';
import { DEFAULT_SIZES, frameSizes, ownTerminals, seatOf, talkSessions } from './project';

const shop = { name: 'Shop', repositories: [{ name: 'shop', path: '/src/shop' }, { name: 'api', path: '/src/api' }] } as
  unknown as ProjectState;

const session = (id: string, fields: Partial<SessionView>): SessionView =>
  ({ id, role: 'agent', agent: 'claude', project: null, repoPath: '/src/shop', level: null, live: true, ...fields }) as
  SessionView;

describe('the sessions of a project', () => {
  const sessions = [
    session('helper', {}),
    session('repo-orch', { role: 'orchestrator', level: 'repository', project: 'Shop' }),
    session('main', { role: 'orchestrator', level: 'main', project: null }),
    session('other-orch', { role: 'orchestrator', level: 'project', project: 'Atlas' }),
    session('orch', { role: 'orchestrator', level: 'project', project: 'Shop' }),
    session('api-helper', { repoPath: '/src/api/' }),
    session('elsewhere', { repoPath: '/src/atlas' }),
    session('design', { agent: 'shell' }),
    session('my-shell', { role: 'terminal', agent: 'shell', repoPath: '/src/api' }),
    session('far-shell', { role: 'terminal', agent: 'shell', repoPath: '/tmp' }),
  ];

  it('talks with its own orchestrators first, then the helpers at work in its repositories', () => {
    expect(talkSessions(sessions, shop).map((s) => s.id)).toEqual(['orch', 'repo-orch', 'helper', 'api-helper']);
  });

  it('keeps the person\'s own shells in its repositories for the Terminal room', () => {
    expect(ownTerminals(sessions, shop).map((s) => s.id)).toEqual(['my-shell']);
  });

  it('finds the seat of an orchestrator in the talk split, none for a helper', () => {
    const rows = [
      { seat: 'main', label: 'Main orchestrator' },
      { seat: 'project:shop', label: 'Orchestrator · Shop' },
      { seat: 'repo:shop/shop', label: 'Orchestrator · shop', session: 'repo-orch' },
    ] as SeatRow[];
    expect(seatOf(rows, sessions[4], 'Shop')?.seat).toBe('project:shop');
    expect(seatOf(rows, sessions[1], 'Shop')?.seat).toBe('repo:shop/shop');
    expect(seatOf(rows, sessions[0], 'Shop')).toBeNull();
  });
});

describe('the sizes of the frames', () => {
  it('takes the design\'s sizes, narrowest first, and the defaults when it names none it can use', () => {
    expect(frameSizes('{"sizes":[{"name":"wide","width":1600,"height":900},{"name":"small","width":320,"height":640}]}'))
      .toEqual([{ name: 'small', width: 320, height: 640 }, { name: 'wide', width: 1600, height: 900 }]);
    for (const text of [null, '', '{', '{"pages":["/"]}', '{"sizes":[]}', '{"sizes":[{"name":"x","width":0,"height":9}]}'])
      expect(frameSizes(text), String(text)).toEqual(DEFAULT_SIZES);
  });
});
