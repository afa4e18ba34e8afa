import { describe, expect, it } from 'vitest';
import {
  type C2Engine, type C2Event, type C2Summary, engineLine, mergeEvents, openPrompts, routeErrorText, stepWords, structuredState,
} from './structured';

const route = { vendor: 'claude', kind: 'structured' as const, cliVersion: '2.1.349' };
const at = (seq: number, rest: Record<string, unknown>) =>
  ({ session: 's1', seq, at: '2026-01-01T00:00:00Z', route, ...rest }) as C2Event;
const ask = (seq: number, id: string) =>
  at(seq, { kind: 'permission-request', id, tool: 'Bash', summary: 'ls', risk: 'unread', why: '', suggested: 'allowOnce', answers: [], paths: [] });

describe('structured steps', () => {
  it('words every kind a session journals', () => {
    const cases: [Record<string, unknown>, string, string][] = [
      [{ kind: 'message', role: 'person', text: 'hi', state: 'queued', ref: 'm1' }, 'You', 'hi (waits for the turn to end)'],
      [{ kind: 'reasoning-summary', text: 'look first' }, 'Thinking', 'look first'],
      [{ kind: 'tool-call', id: 't', tool: 'Bash', summary: 'ls -la', input: {}, paths: [] }, 'Bash', 'ls -la'],
      [{ kind: 'tool-result', id: 't', ok: false, summary: 'denied' }, 'Failed', 'denied'],
      [{ kind: 'permission-answered', id: 'p', answer: { no: { reason: 'not now' } }, by: 'person' }, 'Answered', 'denied: not now'],
      [{ kind: 'turn-usage', tokens: { known: { in: 12, out: 3 } }, seconds: 2 }, 'Turn', '12 tokens in, 3 out, 2 s'],
      [{ kind: 'turn-usage', tokens: { unknown: 'not said' }, seconds: 0 }, 'Turn', 'not said, 0 s'],
      [{ kind: 'exited', code: { known: 0 }, resumable: false }, 'Ended', 'exit code 0'],
    ];
    for (const [event, who, text] of cases) expect(stepWords(at(1, event))).toEqual({ who, text });
  });

  it('keeps the prompts not answered, and each event once', () => {
    const events = mergeEvents([ask(1, 's1.p1')], [ask(1, 's1.p1'), ask(2, 's1.p2'),
      at(3, { kind: 'permission-answered', id: 's1.p1', answer: 'allowOnce', by: 'person' })]);
    expect(events.map((e) => e.seq)).toEqual([1, 2, 3]);
    expect(openPrompts(events).map((p) => p.id)).toEqual(['s1.p2']);
    const summary: C2Summary = { id: 's1', vendor: 'claude', route, label: 'L', path: '/p', branch: null, ended: false, confined: false };
    expect(structuredState(summary, events)).toBe('waits for you');
    expect(structuredState({ ...summary, ended: true }, events)).toBe('ended');
  });

  it('says in a line what is known of Claude Code, leaving out what was not read', () => {
    const engine: C2Engine = {
      vendor: 'claude', installed: true, signedIn: { unknown: 'not read in this build' },
      cliVersion: { unknown: 'not read in this build' }, accounts: [], routes: [],
      models: { known: [{ model: 'opus', name: 'Opus', efforts: [] }, { model: 'haiku', name: 'Haiku', efforts: [] }] },
      permissionModes: ['default'], can: [],
    };
    const cases: [Partial<C2Engine>, string][] = [
      [{}, 'Claude Code is installed · models Opus, Haiku'],
      [{ cliVersion: { known: '2.1.349' }, signedIn: { known: false }, models: { unknown: 'not asked' } },
        'Claude Code is installed · version 2.1.349 · not signed in · models: not asked'],
      [{ signedIn: { known: true }, models: { known: [] } },
        'Claude Code is installed · signed in · no models'],
      [{ installed: false }, 'Claude Code is not installed on this computer.'],
    ];
    for (const [change, line] of cases) expect(engineLine({ ...engine, ...change })).toBe(line);
  });

  it('reads the sentence out of the route\'s refusals', () => {
    expect(routeErrorText('{"code":"unknown-session","text":"the session has ended"}')).toBe('the session has ended');
    expect(routeErrorText('invalid args `id`')).toBe('invalid args `id`');
  });
});
