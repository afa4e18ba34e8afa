import { describe, expect, it } from 'vitest';
import { checkSentence } from './updates';

describe('what a check for a newer Morvik came to', () => {
  it('says why the update service could not be reached, not the connection library\'s words', () => {
    const cases: [string, string][] = [
      ['Could not resolve host: updates.morvik.invalid', 'its address could not be found, so this computer may be offline'],
      ['Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused', 'the connection to it could not be made'],
      ['Connection timed out after 20001 milliseconds', 'it did not answer in time'],
      ['SSL certificate problem: unable to get local issuer certificate', 'its secure connection could not be trusted'],
      ['The update endpoint answered with status 500.', 'it did not answer as an update service does'],
      ['Recv failure: Connection reset by peer', 'the connection to it failed'],
    ];
    for (const [detail, why] of cases)
      expect(checkSentence({ kind: 'unreachable', detail }), detail)
        .toBe(`Morvik could not reach the update service: ${why}. Check now tries again.`);
    expect(checkSentence({ kind: 'unreachable', detail: 'Could not resolve host: x' }, true))
      .toMatch(/ Morvik looks again the next time it opens\.$/);
  });
});
