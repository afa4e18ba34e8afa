import { describe, expect, it } from 'vitest';
import { type Connection, type ConnectorsView, allowable, connectionState, helpersChosen, helpersFor, proofState, decisionLine, reachPhrase, settingLine } from './connectors';

const connection = (over: Partial<Connection>): Connection => ({
  connector: 'board',
  config: { serverName: 'morvik-board', mcpServer: { type: 'http', url: 'https://b' }, read: [], draft: [], live: [] },
  signInKind: 'oauth',
  helpers: [],
  signIn: { state: 'unknown' },
  addedBy: 'Ana',
  addedAt: 1,
  ...over,
});

const offer = (id: string) => ({ id, name: id, publisher: 'p', serverName: `morvik-${id}`, signIn: 'none', url: '', says: '', status: 'current' });

describe('connections panel words', () => {
  it('say the state the program keeps, revocation first', () => {
    expect(connectionState(connection({}))).toBe('Connected; not signed in yet');
    expect(connectionState(connection({ signInKind: 'none' }))).toBe('Connected');
    expect(connectionState(connection({ signIn: { state: 'signed-in' } }))).toBe('Connected and signed in');
    expect(connectionState(connection({ signIn: { state: 'needs-sign-in' } }))).toBe('Connected; needs signing in');
    expect(connectionState(connection({ revoked: { at: 1, why: 'The library no longer offers it.' }, signIn: { state: 'signed-in' } })))
      .toBe('Taken out by the library: The library no longer offers it.');
  });

  it('name who may use it as the program does', () => {
    expect(reachPhrase([])).toBe('no helper');
    expect(reachPhrase([{ role: 'orchestrator' }, { role: 'agent', repository: '/src/shop' }]))
      .toBe('the orchestrators and the agents in /src/shop');
  });

  it('give the helpers the person chose, and read a choice back from the helpers', () => {
    expect(helpersFor({ who: 'both', repository: '' })).toEqual([{ role: 'orchestrator' }, { role: 'agent' }]);
    expect(helpersFor({ who: 'agent', repository: '/src/shop' })).toEqual([{ role: 'agent', repository: '/src/shop' }]);
    expect(helpersFor({ who: 'none', repository: '/src/shop' })).toEqual([]);
    expect(helpersChosen([{ role: 'agent', repository: '/a' }, { role: 'orchestrator', repository: '/a' }]))
      .toEqual({ who: 'both', repository: '/a' });
    // Helpers in different places read as every repository, which the person then sees and may keep.
    expect(helpersChosen([{ role: 'agent', repository: '/a' }, { role: 'agent' }])).toEqual({ who: 'agent', repository: '' });
    expect(helpersChosen([])).toEqual({ who: 'none', repository: '' });
  });

  it('offer what is not connected, and again what the library revoked', () => {
    const view: ConnectorsView = {
      project: 'Shop',
      library: [offer('board'), offer('notes'), offer('mail')],
      libraryProblem: null,
      connections: [connection({}), connection({ connector: 'notes', revoked: { at: 1, why: 'x' } })],
      noConnectors: null,
      mentioned: [],
    };
    expect(allowable(view).map((o) => o.id)).toEqual(['notes', 'mail']);
    expect(settingLine(view)).toBeNull();
    expect(settingLine({ ...view, noConnectors: { scope: 'all', by: 'Ana', at: 1 } })).toBe('No connectors are suggested in any project (Ana).');
  });

  it('say what the gate decided, with its reason when it asked', () => {
    const d = { session: 's1', label: 'Claude Code · shop', tool: 'mcp__morvik-board__publish', words: 'board: publish', at: 1 };
    expect(decisionLine({ ...d, decision: 'ask', reason: 'It needs your yes.' })).toBe('Claude Code · shop · board: publish · asked you: It needs your yes.');
    expect(decisionLine({ ...d, decision: 'none', reason: null })).toBe("Claude Code · shop · board: publish · left to the helper's own rules");
  });
});

describe('proofState', () => {
  it('says how far a proof is and why one failed', () => {
    const line = { version: '2.1.349', installed: true, at: 0, of: 17, reason: null };
    expect(proofState({ ...line, state: 'running' })).toBe('Proving…');
    expect(proofState({ ...line, state: 'running', at: 3 })).toBe('Proving… case 3 of 17');
    expect(proofState({ ...line, state: 'failed', reason: 'delete_page tool, Up, auto: expected Asked' }))
      .toBe('Failed: delete_page tool, Up, auto: expected Asked');
    expect(proofState({ ...line, state: 'failed' })).toBe('Failed; prove it again to see why');
    expect(proofState({ ...line, state: 'proven' })).toBe('Proven: it asks the gate before every connector tool');
    expect(proofState({ ...line, state: 'unproven' })).toBe('Not proven yet');
  });
});
