import { describe, expect, it, vi } from 'vitest';
import { afterFirstFrame, firstFramePainted } from './first-frame';

describe('what waits for the first frame', () => {
  it('comes only once the first frame is painted and the page has had a moment', async () => {
    vi.useFakeTimers();
    let came = false;
    const waiting = afterFirstFrame().then(() => (came = true));
    await vi.advanceTimersByTimeAsync(5000);
    expect(came).toBe(false);
    firstFramePainted();
    await Promise.resolve();
    expect(came).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    await waiting;
    expect(came).toBe(true);
    // Asked after the frame is up, it still waits for a moment of the page's own.
    let later = false;
    const next = afterFirstFrame().then(() => (later = true));
    await Promise.resolve();
    expect(later).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    await next;
    vi.useRealTimers();
  });
});
