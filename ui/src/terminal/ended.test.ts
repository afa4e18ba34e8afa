import { describe, expect, it } from 'vitest';
import { type Ending, endedSentence, endedState } from './ended';

describe('how a session ended', () => {
  it('says what happened, not the exit code its end left', () => {
    const cases: [Ending, boolean, string, string][] = [
      [{ live: false, exitCode: 0 }, false, 'finished', 'Its program finished.'],
      [{ live: false, exitCode: null }, false, 'ended', 'Its program ended.'],
      [{ live: false, exitCode: 143 }, false, 'stopped · signal 15', 'Its program stopped: it was told to stop (signal 15).'],
      [{ live: false, exitCode: 137 }, false, 'stopped · signal 9', 'Its program stopped: it was killed (signal 9).'],
      [{ live: false, exitCode: 1 }, false, 'failed · exit code 1', 'Its program failed with exit code 1.'],
      // 128 and a number that names no signal a program meets is its own code.
      [{ live: false, exitCode: 200 }, false, 'failed · exit code 200', 'Its program failed with exit code 200.'],
      // Who ended it wins over the code the end left.
      [{ live: false, exitCode: 143 }, true, 'stopped by you', 'You stopped it.'],
      [{ live: false, exitCode: 143, endedBy: 'person' }, false, 'stopped by you', 'You stopped it.'],
      [{ live: false, exitCode: 143, endedBy: 'machine-care' }, false, 'stopped by machine care',
        'It was stopped by machine care.'],
      [{ live: false, exitCode: null, endedBy: 'closing' }, false, 'ended when Morvik closed',
        'It ended when Morvik closed.'],
      // A program that outlived the program's end is never said to have ended with it.
      [{ live: false, exitCode: null, endedBy: 'start' }, false, 'ended when Morvik started again',
        'It was still running after Morvik closed; Morvik ended it when it started again.'],
      [{ live: false, exitCode: null, endedBy: 'still-running' }, false, 'still running outside Morvik',
        'It still runs outside Morvik, which could not end it when it started again.'],
    ];
    for (const [ending, byYou, state, sentence] of cases) {
      expect(endedState(ending, byYou), JSON.stringify(ending)).toBe(state);
      expect(endedSentence(ending, ending.exitCode, byYou), JSON.stringify(ending)).toBe(sentence);
    }
    expect(endedState({ live: true, exitCode: null, endedBy: 'person' }, true)).toBe('running');
  });

  it('takes the code its terminal told before the record knows it', () => {
    expect(endedSentence({ live: true, exitCode: null }, 0)).toBe('Its program finished.');
  });
});
