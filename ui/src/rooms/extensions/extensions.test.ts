import { describe, expect, it } from 'vitest';
import {
  type CatalogueCard, type ExtensionEntry, type LibraryState, canOffer, cardLine, handLine, libraryLine, programLine, restartAllText,
  skillsByRepository, skillsLine, waitingLine,
} from './extensions';

const entry = (program: ExtensionEntry['program'], enabled = true): ExtensionEntry => ({
  manifest: { id: 'pub.notes', name: 'Notes', publisher: 'pub', version: '1.0.0', kind: ['program'] },
  choices: { enabled, granted: {}, grantedAt: 0, grantedBy: 'Ada', contentHash: 'sha256:00' },
  enrolled: [], waits: [], program,
});

const card = (over: Partial<CatalogueCard>): CatalogueCard => ({
  id: 'morvik.notes', name: 'Notes', publisher: 'morvik', description: '', asks: [], asksMore: [],
  offered: { version: '1.1.0', file: 'f', contentHash: 'h', size: 1, ideApi: '^0.1', permissions: [], date: '', status: 'current', note: '' },
  installed: null, state: 'install', verification: 'verified', why: null, recommended: null, ...over,
});

describe('the extensions room words', () => {
  it('tells how a program stands', () => {
    expect(programLine(entry(null))).toBe('a pack, with no program');
    expect(programLine(entry({ state: 'running' }))).toBe('its program is running');
    expect(programLine(entry({ state: 'stopped' }, false))).toBe('off, so its program does not run');
    expect(programLine(entry({ state: 'failed', why: 'It trapped.' }))).toBe('its program failed: It trapped.');
  });

  it('says what a waiting change is and what holds it', () => {
    expect(waitingLine({ id: 'a', name: 'Notes', change: 'update', from: '1.0.0', to: '1.1.0', why: 'Its files are in use.',
      heldBy: [{ name: 'morvik-ide', pid: 42, ide: true }] }))
      .toBe('Notes waits to update from 1.0.0 to 1.1.0: Its files are in use. Held by morvik-ide (42, this IDE).');
    expect(waitingLine({ id: 'a', name: 'Notes', change: 'remove', from: '1.0.0', to: null, why: 'In use.', heldBy: [] }))
      .toBe('Notes waits to be removed: In use.');
  });

  it('tells how the library stands', () => {
    const state: LibraryState = { online: true, host: 'library.example', hasKey: true, checked: null, checkFailedAt: null,
      kept: [], pending: [] };
    const checked = { counter: 7, issued: 1, expires: 4000000000, checkedAt: 86400 };
    expect(libraryLine({ ...state, host: '' })).toBe('This host has no library.');
    expect(libraryLine({ ...state, hasKey: false })).toBe('The library at library.example is on; this host was given no key to check it with.');
    expect(libraryLine(state)).toBe('The library at library.example is on; its index has not been checked on this computer yet.');
    expect(libraryLine({ ...state, online: false, checked }))
      .toBe('The library at library.example is off; index 7 was last checked 1970-01-02 and is believed until 2096-10-02.');
    // A check that failed is said with when it was made, after any that passed before it.
    expect(libraryLine({ ...state, checkFailedAt: 1800000000 }))
      .toBe('The library at library.example is on; its index was last checked 2027-01-15 08:00 UTC, and that check failed.');
    expect(libraryLine({ ...state, checked, checkFailedAt: 1800000000 }))
      .toBe('The library at library.example is on; index 7 was last checked 1970-01-02 and is believed until 2096-10-02; '
        + 'it was checked again 2027-01-15 08:00 UTC, and that check failed.');
  });

  it('says what restarting every extension did, naming those it could not restart and what still waits', () => {
    const named = (id: string, name: string) => ({ ...entry(null), manifest: { ...entry(null).manifest, id, name } });
    const report = (id: string, says: string) =>
      ({ id, name: id, applied: null, stillWaits: null, program: null, interrupted: false, says });
    const waits = { id: 'pub.maps', name: 'Maps', change: 'remove' as const, from: '2.0.0', to: null, why: 'In use.', heldBy: [] };
    expect(restartAllText({ restarted: [report('pub.notes', 'Notes was restarted.')], pending: [waits] },
      [named('pub.notes', 'Notes'), named('pub.maps', 'Maps')]))
      .toBe('Notes was restarted. Maps could not be restarted. Maps waits to be removed: In use.');
    expect(restartAllText({ restarted: [], pending: [] }, [])).toBe('No extension is installed.');
  });

  it('offers only what can be installed or updated and was not refused', () => {
    expect(canOffer(card({}))).toBe(true);
    expect(canOffer(card({ state: 'update', installed: '1.0.0' }))).toBe(true);
    expect(canOffer(card({ verification: 'refused' }))).toBe(false);
    expect(canOffer(card({ state: 'installed', installed: '1.1.0' }))).toBe(false);
    expect(canOffer(card({ offered: null, state: 'unavailable', why: 'it needs a newer host' }))).toBe(false);
    expect(cardLine(card({ state: 'update', installed: '1.0.0' }))).toBe('1.0.0 is installed; 1.1.0 is offered');
    expect(cardLine(card({ offered: null, state: 'unavailable', why: 'it needs a newer host' }))).toBe('it needs a newer host');
  });
});

describe('an extension in a project', () => {
  const reviewer: ExtensionEntry = {
    manifest: { id: 'morvik.reviewer', name: 'Reviewer', publisher: 'morvik', version: '1.0.0', kind: ['pack'],
      contributes: { skills: [{ id: 'review', path: 'a' }, { id: 'tidy', path: 'b' }] } },
    choices: { enabled: true, granted: {}, grantedAt: 0, grantedBy: 'Ada', contentHash: 'sha256:00' },
    enrolled: [
      { repository: '/r/app', skill: 'review', folder: '.agents/skills/review', hash: 'h', at: 1 },
      { repository: '/r/web', skill: 'review', folder: '.agents/skills/review', hash: 'h', at: 2 },
      { repository: '/r/app/', skill: 'tidy', folder: '.agents/skills/tidy', hash: 'h', at: 3 },
    ],
    waits: [], program: null,
  };

  it('groups the copies by repository, a trailing slash naming the same one', () => {
    expect(skillsByRepository(reviewer.enrolled)).toEqual([
      { repository: '/r/app', skills: ['review', 'tidy'] },
      { repository: '/r/web', skills: ['review'] },
    ]);
  });

  it('says which skills a repository has, or what the pack would add', () => {
    expect(skillsLine(reviewer, '/r/app/')).toBe('Its skills here: review, tidy.');
    expect(skillsLine(reviewer, '/r/other')).toBe('It brings 2 skills (review, tidy), not added here.');
  });

  it('says how an action is run by hand, or that it is not', () => {
    expect(handLine({ plain: 'Say hello', hand: { state: 'open', note: '' } })).toBe('Say hello');
    expect(handLine({ plain: 'Say hello', hand: { state: 'never', note: 'agents only' } }))
      .toBe('Say hello: not by hand (agents only)');
  });
});
