import { describe, expect, it } from 'vitest';
import { builtOf } from './room-state';

describe('whether a room is built', () => {
  it('follows what its command answers', () => {
    const sentence = 'This part of Morvik is not built yet.';
    expect(builtOf(null)).toBe('built');
    expect(builtOf({ value: null, error: null, loaded: false })).toBe('asking');
    expect(builtOf({ value: null, error: sentence, loaded: true })).toBe('not-built');
    expect(builtOf({ value: [], error: null, loaded: true })).toBe('built');
    // Any other refusal is the room's to show as written: the part is there.
    expect(builtOf({ value: null, error: 'the board is unavailable', loaded: true })).toBe('failed');
  });
});
