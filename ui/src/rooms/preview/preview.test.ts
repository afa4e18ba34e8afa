import { describe, expect, it } from 'vitest';
import type { PreviewPick, PreviewView, SessionView } from '../../commands';
import { pickMessage, sendTargets, sourceText, startChoices, stateLine } from './preview';

const session = (id: string, over: Partial<SessionView> = {}) =>
  ({ id, label: `Helper ${id}`, repoPath: '/r/shop', live: true, worktree: true, agent: 'claude', ...over }) as SessionView;

const pick = (over: Partial<PreviewPick> = {}): PreviewPick => ({
  id: 'pick-1', preview: 'p1', frame: null, repositoryPath: '/r/shop', repositoryName: 'shop', session: null,
  dir: '/r/shop', cancelled: false, command: null, url: 'http://127.0.0.1:5173/', selector: 'button#buy',
  tag: 'button', text: 'Buy', html: '<button id="buy">Buy</button>', component: null,
  source: { file: 'src/App.tsx', line: 12, how: 'data-source' }, picture: '/d/pictures/pick-1.png',
  pictureData: 'data:image/png;base64,AA==', ...over,
});

describe('the Preview room', () => {
  it('offers the checkout and the live worktree sessions of the repository', () => {
    const sessions = [session('a'), session('b', { worktree: false }), session('c', { live: false }),
      session('d', { repoPath: '/r/other' })];
    expect(startChoices(sessions, '/r/shop')).toEqual([{ session: null, label: 'the checkout' },
      { session: 'a', label: 'Helper a' }]);
  });

  it('sends a pick to the preview\'s own agent first, never to a plain terminal', () => {
    const sessions = [session('a'), session('b'), session('t', { agent: 'shell' })];
    expect(sendTargets(sessions, pick({ session: 'b' })).map((s) => s.id)).toEqual(['b', 'a']);
  });

  it('tells how a preview stands', () => {
    const p = { state: 'starting', mode: 'static', activity: null, url: null, problem: null } as PreviewView;
    expect(stateLine({ ...p, activity: 'Building it to show…' })).toBe('Building it to show…');
    expect(stateLine({ ...p, mode: 'live' })).toBe('Starting its development server…');
    expect(stateLine({ ...p, state: 'ready', url: 'http://127.0.0.1:4/' })).toBe('http://127.0.0.1:4/');
    expect(stateLine({ ...p, state: 'failed', problem: 'npm is missing' })).toBe('npm is missing');
  });

  it('words a pick for an agent with its source line and the person\'s note', () => {
    expect(sourceText(pick({ source: { file: 'src/App.tsx', line: null, how: 'x' } }))).toBe('src/App.tsx');
    expect(pickMessage(pick(), ' make it green ')).toBe(
      'In the preview at http://127.0.0.1:5173/, I picked button#buy ("Buy").\nIt comes from src/App.tsx:12.\n'
      + 'Its picture: /d/pictures/pick-1.png\nmake it green');
    expect(pickMessage(pick({ source: null, picture: null, text: ' ' }), '')).toBe(
      'In the preview at http://127.0.0.1:5173/, I picked button#buy.');
  });
});
