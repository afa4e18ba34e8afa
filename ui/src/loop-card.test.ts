import { describe, expect, it } from 'vitest';
import { liveMapLines } from './loop-card';

describe('the loop\'s live map in lines', () => {
  it('names each node by its label, skips quiet traffic and ends with the slot and the disk', () => {
    const node = (id: string, label: string, kind: 'project' | 'helper', state: string, line?: string) =>
      ({ id, kind, label, state, ...(line ? { line } : {}) });
    expect(liveMapLines({
      at: '09:00', windowMinutes: 15, buildSlot: 'The build slot is free.', freeDiskMb: 900,
      nodes: [node('p', 'Shop', 'project', 'working'), node('h', 'helper-2', 'helper', 'waiting', 'for the slot')],
      edges: [{ from: 'p', to: 'h', kind: 'task', recent: 2 }, { from: 'h', to: 'p', kind: 'report', recent: 0 },
        { from: 'h', to: 'gone', kind: 'message', recent: 1 }],
    })).toEqual([
      'Shop (project): working', 'helper-2 (helper): waiting — for the slot', 'Shop → helper-2: 2 task in 15 min',
      'helper-2 → gone: 1 message in 15 min', 'The build slot is free.', 'Free disk: 900 MB',
    ]);
    expect(liveMapLines({ at: '', nodes: [], edges: [], windowMinutes: 15 })).toEqual(['The loop shows nothing on its map yet.']);
  });
});
