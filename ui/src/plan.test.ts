import { describe, expect, it } from 'vitest';
import type { PlanTask, SessionView } from './commands';
import { projectOrchestrator, referenceLine, taskBuilders, taskStanding } from './plan';

const task = (over: Partial<PlanTask>): PlanTask => ({
  line: 3, text: 'Basket', done: false, repository: null, sentAt: null, helper: null, helperSession: null,
  helperLive: false, ...over,
});

describe('the plan in the Design room', () => {
  it('says where each task stands', () => {
    expect(taskStanding(task({ done: true, helper: 'H' }))).toBe('Done');
    expect(taskStanding(task({ helper: 'Helper 1', helperSession: 's1', helperLive: true }))).toBe('Helper 1 is building it');
    expect(taskStanding(task({ helperSession: 's1' }))).toBe('s1 built it; not landed yet');
    expect(taskStanding(task({ sentAt: 10 }))).toMatch(/^Sent /);
    expect(taskStanding(task({}))).toBe('Not started yet');
  });

  it('offers the live AI helpers of the project, a helper started in one of its repositories among them', () => {
    const s = (id: string, role: string, over: Partial<SessionView> = {}) =>
      ({ id, role, live: true, project: 'Shop', agent: 'claude', repoPath: '/src/other', ...over } as unknown as SessionView);
    const list = [
      s('a', 'agent'), s('o', 'orchestrator'), s('t', 'terminal'), s('x', 'agent', { live: false }),
      s('b', 'agent', { project: 'Blog' }), s('r', 'reader'), s('d', 'agent', { agent: 'shell' }),
      s('h', 'agent', { project: null, repoPath: '/src/shop' }), s('n', 'agent', { project: null }),
    ];
    expect(taskBuilders(list, 'Shop', ['/src/shop']).map((x) => x.id)).toEqual(['a', 'h']);
    expect(projectOrchestrator(list, 'Shop', ['/src/shop'])?.id).toBe('o');
    expect(projectOrchestrator(list, 'Blog', [])).toBeNull();
  });
});

describe('referenceLine', () => {
  it('shows an app liked by its name, its address when it differs, and what is liked', () => {
    expect(referenceLine({ line: 3, kind: 'link', label: 'https://a.example', target: 'https://a.example', note: 'calm' }))
      .toBe('https://a.example \u2014 calm');
    expect(referenceLine({ line: 4, kind: 'link', label: 'Arc', target: 'https://arc.example', note: null }))
      .toBe('Arc (https://arc.example)');
  });
});
