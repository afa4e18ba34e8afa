import { describe, expect, it } from 'vitest';
import { inTurns } from './turns';

describe('asks in turns', () => {
  it('sends each ask once the one before was answered, a refusal included, in the order made', async () => {
    const inTurn = inTurns();
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const ask = (name: string, refused = false) => inTurn(() => {
      sent.push(name);
      return new Promise<string>((resolve, reject) => {
        answers.push(() => (refused ? reject(new Error(name)) : resolve(name)));
      });
    });
    const up = ask('ArrowUp', true);
    const down = ask('ArrowDown');
    const enter = ask('Enter');
    await Promise.resolve();
    expect(sent).toEqual(['ArrowUp']);
    answers[0]();
    await expect(up).rejects.toThrow('ArrowUp');
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(['ArrowUp', 'ArrowDown']);
    answers[1]();
    await expect(down).resolves.toBe('ArrowDown');
    await new Promise((r) => setTimeout(r, 0));
    answers[2]();
    await expect(enter).resolves.toBe('Enter');
    expect(sent).toEqual(['ArrowUp', 'ArrowDown', 'Enter']);
  });
});
