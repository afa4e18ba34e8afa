import { describe, expect, it } from 'vitest';
import type { SessionView } from './commands';
import { reachWords } from './away-panel';

const session = (fields: Partial<SessionView>): SessionView =>
  ({ id: 's', role: 'orchestrator', level: 'main', project: null, live: true, ...fields }) as SessionView;

const plain = 'Questions go to the main chat';
const waits = "The main orchestrator isn't running, so questions wait in Needs you until it runs";

describe('the words of how questions reach the person while away', () => {
  it('say the main chat only while a main orchestrator runs', () => {
    const cases: { label: string; sessions: SessionView[] | null; words: string }[] = [
      { label: 'a running main orchestrator', sessions: [session({ role: 'agent', level: null }), session({})],
        words: plain },
      { label: 'no sessions', sessions: [], words: waits },
      { label: 'a main orchestrator that ended', sessions: [session({ live: false })], words: waits },
      { label: 'a project orchestrator', sessions: [session({ level: 'project', project: 'Shop' })], words: waits },
      { label: 'a helper alone', sessions: [session({ role: 'agent', level: null })], words: waits },
      { label: 'sessions not read yet', sessions: null, words: plain },
    ];
    for (const c of cases) expect(reachWords('main-chat', c.sessions), c.label).toBe(c.words);
  });

  it('keep Needs you as it is, whatever runs', () => {
    for (const sessions of [null, [], [session({})]])
      expect(reachWords('needs-you', sessions)).toBe('Questions wait in Needs you');
  });
});
