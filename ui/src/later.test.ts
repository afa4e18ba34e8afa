import { describe, expect, it } from 'vitest';
import { laterCode } from './later';

// Code that comes when the test lets it, as a dynamic import would.
function source<T>() {
  const asked: { resolve: (v: T) => void; reject: (e: unknown) => void }[] = [];
  return {
    asked,
    load: () => new Promise<T>((resolve, reject) => asked.push({ resolve, reject })),
  };
}

describe('a part loaded later', () => {
  it('is loaded once however many ask, and is then at hand at once', async () => {
    const s = source<string>();
    const code = laterCode('The Inbox room', s.load);
    expect(code.current()).toBeNull();
    const first = code.load();
    const second = code.load();
    expect(s.asked).toHaveLength(1);
    s.asked[0].resolve('room');
    expect(await first).toEqual({ loaded: 'room' });
    expect(await second).toEqual({ loaded: 'room' });
    expect(code.current()).toEqual({ loaded: 'room' });
    await code.load();
    expect(s.asked).toHaveLength(1);
  });

  it('says in a sentence that it could not be loaded, and is tried again when asked again', async () => {
    const s = source<string>();
    const code = laterCode('The Inbox room', s.load);
    const failed = code.load();
    s.asked[0].reject(new TypeError('Importing a module script failed.'));
    const sentence = { failed: 'The Inbox room could not be loaded: Importing a module script failed.' };
    expect(await failed).toEqual(sentence);
    expect(code.current()).toEqual(sentence);
    const again = code.load();
    expect(s.asked).toHaveLength(2);
    s.asked[1].resolve('room');
    expect(await again).toEqual({ loaded: 'room' });
  });
});
