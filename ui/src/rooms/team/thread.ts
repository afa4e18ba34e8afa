// The pure parts of a session's thread: merging what `thread_read` answers into what the pane
// already shows, the point to ask from next time, and how each sender is named.

import type { ThreadAnswer, ThreadMessage } from '../../commands';

export interface Thread {
  source: string | null;
  messages: ThreadMessage[];
  note: string | null;
}

export const EMPTY_THREAD: Thread = { source: null, messages: [], note: null };

// A whole answer replaces what was shown; otherwise its messages follow the ones shown.
export function mergeThread(shown: Thread, answer: ThreadAnswer): Thread {
  const messages = answer.whole ? answer.messages : shown.messages.concat(answer.messages);
  return { source: answer.source, messages, note: answer.note };
}

// Where the next read goes on from: the last message shown of the same transcript.
export function sinceOf(thread: Thread): { source: string; after: string } | null {
  const last = thread.messages[thread.messages.length - 1];
  return thread.source !== null && last ? { source: thread.source, after: last.id } : null;
}

export function senderName(m: ThreadMessage, agent: string): string {
  switch (m.who) {
    case 'person': return 'You';
    case 'other': return m.from || 'Someone';
    case 'agent': return agent;
    case 'tool': return 'Tool';
  }
}

// What the person is told after saying something, or null when it simply went.
export function sayOutcomeText(outcome: 'sent' | 'queued' | 'unconfirmed'): string | null {
  switch (outcome) {
    case 'sent': return null;
    case 'queued': return 'Queued: the agent takes it after the turn it is running.';
    case 'unconfirmed': return 'Typed and entered, but the agent\'s transcript has not shown it yet.';
  }
}
