import { describe, expect, it } from 'vitest';
import { openingRoom, roomNote, storeProblems } from './project-rooms';

describe('project rooms', () => {
  it('opens the last room only while it is one of the rooms', () => {
    expect(openingRoom(null)).toBe('talk');
    expect(openingRoom({ lastRoom: 'code', rooms: {}, problem: null })).toBe('code');
    expect(openingRoom({ lastRoom: 'attic', rooms: {}, problem: null })).toBe('talk');
  });

  it('reads a note only from a memory of named values', () => {
    const layout = { rooms: { talk: { note: 'ask about login' }, build: [1, 2], code: { note: 3 } }, problem: null };
    expect(roomNote(layout, 'talk')).toBe('ask about login');
    expect(roomNote(layout, 'build')).toBe('');
    expect(roomNote(layout, 'code')).toBe('');
  });

  it('shows each problem once, leaving out stores that loaded', () => {
    expect(storeProblems(null, 'a', undefined, '', 'b', 'a')).toEqual(['a', 'b']);
  });
});
