import { describe, expect, it } from 'vitest';
import { faultNoter, scriptFault } from './interface-faults';

describe('the interface\'s own faults', () => {
  it('sends each note at most once a minute, and a different one at once', () => {
    let now = 1_000;
    const sent: string[] = [];
    const note = faultNoter((part, message) => sent.push(`${part}: ${message}`), () => now);
    note('the page', 'x is undefined');
    note('the page', 'x is undefined');
    note('the page', 'y is undefined');
    note('The Inbox room', 'x is undefined');
    now += 59_999;
    note('the page', 'x is undefined');
    now += 1;
    note('the page', 'x is undefined');
    expect(sent).toEqual(['the page: x is undefined', 'the page: y is undefined', 'The Inbox room: x is undefined',
      'the page: x is undefined']);
  });

  it('says where a script error happened by the file\'s own name and line', () => {
    const at = { filename: 'morvik-preview://app/assets/team-room-Bt9O.js', lineno: 12, error: undefined };
    expect(scriptFault({ ...at, message: 'TypeError: a is null' })).toBe('TypeError: a is null (team-room-Bt9O.js:12)');
    expect(scriptFault({ ...at, filename: '', message: 'Script error.' })).toBe('Script error.');
    expect(scriptFault({ ...at, filename: '', message: '', error: new Error('thrown bare') })).toBe('thrown bare');
  });
});
