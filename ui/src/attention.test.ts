import { afterEach, describe, expect, it, vi } from 'vitest';
import { type Attention, attentionTeller } from './attention';

describe('telling where the person is', () => {
  afterEach(() => vi.useRealTimers());

  it('tells a burst of changes once, merged, and the same place not twice', () => {
    vi.useFakeTimers();
    const told: Attention[] = [];
    const attend = attentionTeller((a) => told.push(a), 250);
    attend({ room: 'Projects', root: null, file: null });
    attend({ project: 'Shop', room: 'Code' });
    attend({ root: '/src/shop', file: 'src/cart.ts' });
    vi.advanceTimersByTime(250);
    expect(told).toEqual([{ project: 'Shop', room: 'Code', root: '/src/shop', file: 'src/cart.ts' }]);
    // Away and back within the pause: nothing new to tell.
    attend({ room: 'Machine', root: null, file: null });
    attend({ room: 'Code', root: '/src/shop', file: 'src/cart.ts' });
    vi.advanceTimersByTime(250);
    expect(told).toHaveLength(1);
    attend({ room: 'Machine', root: null, file: null });
    vi.advanceTimersByTime(250);
    expect(told[1]).toEqual({ project: 'Shop', room: 'Machine', root: null, file: null });
  });
});
