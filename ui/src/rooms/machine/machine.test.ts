import { describe, expect, it } from 'vitest';
import type { CareLook, MachineSnapshotAnswer, MemoryUsage } from '../../commands';
import {
  careJobLine, careLines, careOffers, toThePerson, loopFactLines, notesNewestFirst, outcomeText, SLOT_UNKNOWN, sessionTrees, sizeText, slotLines,
} from './machine';

describe('the Machine room', () => {
  it('writes sizes as the person reads them', () => {
    expect([0, 536870912, 1610612736, null].map(sizeText)).toEqual(['0 MB', '512 MB', '1.5 GB', 'not readable']);
  });

  it('says every outcome of a send in words', () => {
    expect(outcomeText({ kind: 'sent', id: 'r-1' })).toBe('Sent. The maker can find it as r-1.');
    expect(outcomeText({ kind: 'sent', id: '' })).toBe('Sent.');
    expect(outcomeText({ kind: 'notReady', status: 202 })).toContain('202');
    expect(outcomeText({ kind: 'unreachable', detail: 'timed out' })).toContain('timed out');
    for (const kind of ['refused', 'tooLarge', 'tooMany'] as const) expect(outcomeText({ kind })).not.toBe('');
  });

  it('lists the notes newest first and the sessions largest first', () => {
    const line = (at: number) => ({ at, kind: 'core', part: 'p', message: 'm', count: 1 });
    expect(notesNewestFirst([line(1), line(3), line(2)]).map((l) => l.at)).toEqual([3, 2, 1]);
    const node = (label: string, kind: string, pids: number[], privateBytes: number | null) =>
      ({ kind, label, project: null, session: null, pids, privateBytes, unreadable: 0 });
    const usage = { at: 0, projects: [], ideBytes: 0, nodes: [
      node('Morvik\'s core', 'core', [1], 5), node('a', 'helper', [2, 3], 10), node('b', 'helper', [4, 5, 6], 20),
      node('c', 'helper', [7], null),
    ] } as MemoryUsage;
    expect(sessionTrees(usage).map((t) => [t.label, t.processes])).toEqual([['b', 3], ['a', 2], ['c', 1]]);
  });

  it('finds the judgement and the compile slot among the report lines', () => {
    const answer = { snapshot: { slot: { state: 'held' } }, report: 'A heavy window may start now.\nMemory: 1 MB free of 2 MB.\n'
      + 'Compile slot: held by helper-2 for 5 min of the 30 it declared (cargo build); nobody is waiting.' };
    expect(slotLines(answer as unknown as MachineSnapshotAnswer)).toEqual({
      fit: 'A heavy window may start now.',
      slot: 'Compile slot: held by helper-2 for 5 min of the 30 it declared (cargo build); nobody is waiting.',
    });
    // A slot no folder is named for is said in the person's words, not in the names of settings.
    const unknown = { snapshot: { slot: { state: 'unknown' } }, report: 'A heavy window may start now.\n'
      + 'Compile slot: unknown here — this machine names no slot folder (MORVIK_SLOT_DIR, or slotDir in machine.json).' };
    expect(slotLines(unknown as unknown as MachineSnapshotAnswer).slot).toBe(SLOT_UNKNOWN);
    expect(SLOT_UNKNOWN).not.toMatch(/MORVIK_|slotDir|\.json/);
  });

  it('tells a care look in lines: free room, what Morvik holds with its size, and what is yours', () => {
    const look: CareLook = {
      freeDiskMb: 30720, freeMemoryMb: 512, orphans: [], kept: [], npmCache: '/home/ann/.npm', npmBytes: 1610612736,
      leftovers: [{ id: '7@1', pid: 7, name: 'vite', processes: 2, bytes: 104857600, morviks: true,
        from: 'started by helper-3, which has ended' }],
      runningKept: [], runningUnread: null, floorMb: 20480, worktrees: [], worktreesKept: [],
      tempCount: 2, tempBytes: 3145728, tempMeasured: false, tempRecent: 1,
      yours: [{ label: 'Downloads', path: '/home/ann/Downloads', bytes: 0, measured: true }], job: null, unread: [],
    };
    expect(careLines(look)).toEqual([
      'Free disk where work lands: 30.0 GB; free memory: 512 MB.',
      '2 temporary folders of Morvik\'s untouched for an hour: at least 3 MB (1 newer kept).',
      'npm\'s download cache (/home/ann/.npm): 1.5 GB.',
      'vite (pid 7), 2 processes, 100 MB: started by helper-3, which has ended.',
      'Yours, never cleared by Morvik: Downloads (/home/ann/Downloads), 0 MB.',
    ]);
    const bare = { ...look, freeDiskMb: null, npmCache: null, npmBytes: null, leftovers: [], tempCount: 0, tempRecent: 0, yours: [] };
    expect(careLines(bare)).toEqual([
      'Free disk where work lands: not readable; free memory: 512 MB.',
      'No temporary folder of Morvik\'s has sat untouched for an hour (0 newer kept).',
      'Nothing of Morvik\'s is left running.',
    ]);
  });

  it('offers what is the program\'s own to clear, with its consent, and tells the last act', () => {
    const look = {
      freeDiskMb: 1, freeMemoryMb: 1, orphans: [], kept: [], npmCache: null, npmBytes: null, leftovers: [],
      runningKept: [], runningUnread: null, floorMb: 20480, worktreesKept: [], tempCount: 0, tempBytes: 0,
      tempMeasured: true, tempRecent: 0, yours: [], unread: [], job: null,
      worktrees: [{ path: '/w/a', repository: '/r', branch: 'a', kind: 'helper', bytes: 1048576, measured: false, why: 'clean' }],
    } as CareLook;
    expect(careOffers(look).map((o) => [o.what, o.offer])).toEqual([['worktrees', 'Clear 1 stopped helper\'s worktree (at least 1 MB)']]);
    expect(careOffers({ ...look, worktrees: [], tempCount: 2, tempBytes: 0 }).map((o) => o.what)).toEqual(['temp']);
    expect(careOffers({ ...look, worktrees: [], npmCache: '/home/ann/.npm', npmBytes: 1610612736 })
      .map((o) => [o.what, o.offer])).toEqual([['npm-cache', 'Clear npm\'s download cache (1.5 GB)']]);
    const leftover = { id: '7@1', pid: 7, name: 'vite', processes: 1, bytes: 1048576, morviks: true, from: 'x' };
    const running = { ...look, worktrees: [], leftovers: [leftover, { ...leftover, id: '8@1', morviks: false }] };
    expect(careOffers(running).map((o) => [o.act, o.what])).toEqual([['stop', 'leftovers'], ['stop', 'others']]);
    expect(careOffers({ ...running, runningUnread: 'unread' }).map((o) => o.what)).toEqual(['others']);
    expect(careJobLine(look)).toBeNull();
    const job = { id: 'mc-3', what: 'clear temp', by: 'the person\'s', started: 1, finished: 2, lines: [], outcome: 'Done.\nmore', failed: false };
    expect(careJobLine({ ...look, job })).toBe('Last act: clear temp, on your word: Done.');
    expect(careJobLine({ ...look, job: { ...job, finished: null, lines: ['x'] } })).toBe('Under way: clear temp, 1 step so far.');
    expect(toThePerson('The person cleared 2 of them.\n- The person cleared /a (repo)\nNothing new was started: mc-3 (clear temp, on the person\'s word, since 10:00)'))
      .toBe('You cleared 2 of them.\n- You cleared /a (repo)\nNothing new was started: mc-3 (clear temp, on your word, since 10:00)');
  });

  it('says what the loop sees in its own lines, then the memory by agent and the free disk', () => {
    const facts = {
      holdings: [{ resource: 'compile slot', holder: 'helper-2', since: '09:00', stale: false, line: 'helper-2 holds the compile slot.' }],
      waiting: [{ who: 'helper-3', resource: 'compile slot', since: '09:05', line: 'helper-3 waits for the compile slot.' }],
      memory: [{ agent: 'helper-2', orchestrator: 'shop', sessions: 1, mb: 812 }, { agent: 'helper-3', orchestrator: 'shop', sessions: 2, mb: 90 }],
      freeDiskMb: 2048,
    };
    expect(loopFactLines(facts)).toEqual([
      'helper-2 holds the compile slot.', 'helper-3 waits for the compile slot.',
      'helper-2 (shop): 1 session, 812 MB.', 'helper-3 (shop): 2 sessions, 90 MB.', 'Free disk: 2.0 GB.',
    ]);
    expect(loopFactLines({ holdings: [], waiting: [], memory: [] }))
      .toEqual(['The loop reports nothing held or waited for, and no memory by agent.']);
  });
});
