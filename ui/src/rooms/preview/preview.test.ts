import { describe, expect, it } from 'vitest';
import type { PreviewPick, PreviewView, SessionView } from '../../commands';
import { endsPointing, pointingKey } from './pointing';
import { addressOf, pickMessage, placeText, sendTargets, sourceText, startChoices, stateLine } from './preview';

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
    // Two helpers of the repository under one label are told apart by their task, else their branch.
    const twins = [session('a', { label: 'Claude Code · shop', branch: 'morvik/claude-a' }),
      session('b', { label: 'Claude Code · shop', branch: 'morvik/claude-b' })];
    expect(startChoices(twins, '/r/shop', new Map([['b', 'Fix the cart']])).map((c) => c.label)).toEqual([
      'the checkout', 'Claude Code · shop (morvik/claude-a)', 'Claude Code · shop (Fix the cart)',
    ]);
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

  it('keeps the page\'s own word, unconfirmed, when the code holds no such place', () => {
    const found = { file: 'src/Cart.tsx', line: 40, how: 'by its words in the code' };
    expect(placeText(pick(), undefined)).toEqual({ where: 'src/App.tsx:12', how: null });
    expect(placeText(pick(), found)).toEqual({ where: 'src/Cart.tsx:40', how: 'by its words in the code' });
    expect(placeText(pick(), null)).toEqual({ where: 'src/App.tsx:12',
      how: 'as the page says; no such file was found in its folder' });
    expect(placeText(pick({ source: null }), null)).toEqual({ where: null,
      how: 'Where this is in the code could not be found: the page did not say, and its words are not in the code.' });
  });

  it('reads a typed path against the preview\'s address and an address as it is', () => {
    const base = 'http://127.0.0.1:5173/shop/';
    expect(addressOf(' /cart?x=1 ', base)).toBe('http://127.0.0.1:5173/cart?x=1');
    expect(addressOf('cart', base)).toBe('http://127.0.0.1:5173/shop/cart');
    expect(addressOf('https://example.com/a', base)).toBe('https://example.com/a');
    expect(addressOf('about:blank', null)).toBe('about:blank');
  });

  it('hands the page only the pointing keys, and ends pointing on a pick of its own page', () => {
    const key = (k: string, ctrlKey = false) => pointingKey({ key: k, ctrlKey, altKey: false, metaKey: false });
    expect(['ArrowUp', 'Enter', 'Escape', 'enter', 'a', 'Tab'].map((k) => key(k)))
      .toEqual(['ArrowUp', 'Enter', 'Escape', null, null, null]);
    expect(key('Enter', true)).toBeNull();
    expect(endsPointing(pick({ cancelled: true }), 'p1')).toBe(true);
    expect(endsPointing(pick({ frame: 'p1-phone' }), 'p1')).toBe(false);
    expect(endsPointing(pick({ frame: 'p1-phone' }), 'p1-phone')).toBe(true);
    expect(endsPointing(pick({ command: 'palette' }), 'p1')).toBe(false);
  });
});
