import { describe, expect, it } from 'vitest';
import type { ThreadAnswer, ThreadMessage } from '../../commands';
import { EMPTY_THREAD, mergeThread, senderName, sinceOf } from './thread';

const msg = (id: string, who: ThreadMessage['who'] = 'person', from?: string): ThreadMessage =>
  ({ id, at: '', who, text: id, ...(from === undefined ? {} : { from }) });
const answer = (messages: ThreadMessage[], whole: boolean, source: string | null = '/t.jsonl'): ThreadAnswer =>
  ({ available: true, source, earlier: 0, messages, shown: 400, whole, note: null });

describe('thread', () => {
  it('replaces on a whole answer and appends what follows a since', () => {
    const first = mergeThread(EMPTY_THREAD, answer([msg('0.0'), msg('9.0')], true));
    expect(sinceOf(first)).toEqual({ source: '/t.jsonl', after: '9.0' });
    const more = mergeThread(first, answer([msg('20.0')], false));
    expect(more.messages.map((m) => m.id)).toEqual(['0.0', '9.0', '20.0']);
    expect(mergeThread(more, answer([msg('0.0')], true)).messages.map((m) => m.id)).toEqual(['0.0']);
  });

  it('asks from the start without a transcript or messages', () => {
    expect(sinceOf(EMPTY_THREAD)).toBeNull();
    expect(sinceOf(mergeThread(EMPTY_THREAD, answer([msg('1.0')], true, null)))).toBeNull();
  });

  it('names each sender', () => {
    expect(senderName(msg('a', 'person'), 'Claude Code')).toBe('You');
    expect(senderName(msg('a', 'other', 'Builder'), 'Claude Code')).toBe('Builder');
    expect(senderName(msg('a', 'other', ''), 'Claude Code')).toBe('Someone');
    expect(senderName(msg('a', 'agent'), 'Codex')).toBe('Codex');
  });
});
