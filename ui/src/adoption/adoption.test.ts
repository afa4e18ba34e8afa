import { describe, expect, it } from 'vitest';
import type { AdoptionState } from '../commands';
import {
  adoptionActs, connectedLine, estimateLine, kitLines, leadAct, resultLine, scanLine, stageSaid, startLabel,
} from './adoption';

const state = (over: Partial<AdoptionState>): AdoptionState => ({
  path: '/r', name: 'r', hasBrain: false, node: null, problem: null, folder: '/d', scan: null, plan: null,
  scaffold: null, wire: null, commit: null, survey: null, surveyLive: null, surveyWritten: [], verify: null,
  cancelled: null, running: null, stages: [], next: '', interrupted: null, failed: null, ...over,
});
const plan = { kitVersion: '0.3.0', reinstall: false, adds: [], changes: [], refused: [], surfaces: [], exit: 0, said: [],
  estimate: { known: true, low: 51000, high: 158000, basis: 'b', unknown: null, chunks: [] } };
const scaffold = { at: 1, kitVersion: null, added: [], changed: [], exit: 0, said: [] };

describe('adoption panel', () => {
  it('offers what the state allows', () => {
    expect(adoptionActs(state({}), false)).toEqual(['prepare']);
    expect(adoptionActs(state({ plan }), false)).toEqual(['prepare', 'start']);
    expect(adoptionActs(state({ plan }), true)).toEqual(['prepare']);
    expect(adoptionActs(state({ plan, running: 'wire' }), false)).toEqual(['cancel']);
    const stopped = state({ plan, scaffold, cancelled: { at: 1, stage: 'wire' } });
    expect(adoptionActs(stopped, false)).toEqual(['start']);
    expect(startLabel(stopped)).toBe('Resume');
    expect(adoptionActs(state({ plan, problem: 'no engine' }), false)).toEqual(['prepare']);
    const scan = { git: true } as AdoptionState['scan'];
    const verify = { at: 1, severity: 'clean', exit: 0, placeholders: ['.ai/X.md'], finished: false, summary: 's' };
    const committed = { at: 1, written: [], commit: 'abc', uncommitted: null };
    expect(adoptionActs(state({ plan, scan, scaffold, verify, commit: committed }), false)).toEqual(['survey', 'check']);
    expect(adoptionActs(state({ plan, scan, scaffold, verify, commit: { ...committed, commit: null, uncommitted: 'x' } }), false))
      .toEqual(['check']);
  });

  it('says why a stage did not go through, at that stage only, and leads to the re-run', () => {
    const failed = { at: 1, stage: 'scaffold', reason: 'The kit refused to scaffold: a folder stands there.' };
    const refused = state({ plan, failed });
    expect(stageSaid(refused, 'scaffold')).toBe(failed.reason);
    expect(stageSaid(refused, 'wire')).toBeNull();
    expect(leadAct(refused, adoptionActs(refused, false))).toBe('start');
    expect(leadAct(refused, adoptionActs(refused, true))).toBe('prepare');
    // A connection that did not finish is told at its stage; the run went on.
    const wire = { at: 1, consented: true, wrote: [], exit: 1, said: 'Morvik could not write this run\'s journal.' };
    const unwired = state({ plan, scaffold, wire });
    expect(stageSaid(unwired, 'wire')).toBe(wire.said);
    expect(stageSaid(state({ plan, scaffold, wire: { ...wire, said: null } }), 'wire')).toBeNull();
    expect(leadAct(state({ plan }), adoptionActs(state({ plan }), false))).toBe('prepare');
  });

  it('says the figures and the outcome', () => {
    expect(estimateLine(plan.estimate)).toBe('The survey: about 51,000–158,000 tokens. b');
    expect(estimateLine({ ...plan.estimate, known: false, unknown: 'Too big.' })).toBe('Too big.');
    const scan = { name: 'r', git: true, files: 3, bytes: 2048, readableFiles: 2, readableBytes: 10,
      languages: [{ name: 'TypeScript', files: 2, bytes: 10, perMille: 625 }], layout: [], topFiles: [], manifests: [],
      commands: [], entryPoints: [], tests: 1, agentSurfaces: [], brain: { ai: false, aiFiles: [], stamp: null, engines: false },
      parts: [], skipped: [], capped: false };
    expect(scanLine(scan)).toBe('3 files, 2 KB · TypeScript 62.5% · 1 test file · 0 parts to map');
    // Sizes in whole KB, as the plan's basis counts the readable text, and counts in words.
    expect(scanLine({ ...scan, files: 1, bytes: 1000, tests: 2, parts: [{} as never], capped: true }))
      .toBe('1 file, 0 KB (capped) · TypeScript 62.5% · 2 test files · 1 part to map');
    const verify = { at: 1, severity: 'clean', exit: 0, placeholders: [], finished: true, summary: 'brain:check passes.' };
    expect(resultLine(state({ verify, commit: { at: 1, written: [], commit: 'abc123', uncommitted: null } })))
      .toBe('Committed as abc123. brain:check passes.');
    expect(resultLine(state({ verify, running: 'verify' }))).toBeNull();
  });
});

describe('connecting the agents and the kit', () => {
  it('says what connecting committed, or why it did not', () => {
    const c = { at: 1, written: ['AGENTS.md', 'CLAUDE.md'], commit: 'abc1234', uncommitted: null };
    expect(connectedLine(c)).toBe("Connected: the kit's block is in AGENTS.md, CLAUDE.md, committed as abc1234.");
    expect(connectedLine({ ...c, written: ['AGENTS.md'], commit: null, uncommitted: 'a folder without history: nothing to commit to' }))
      .toBe('Connected (AGENTS.md); not committed: a folder without history: nothing to commit to');
  });
  it('names the kit carried and its timings, or that none is carried', () => {
    const k = { carried: true, version: '1.4.0', source: 'sha256:ab', since: null, refreshed: null, journal: '/d/kit-in-use.jsonl',
      timings: [{ engine: 'decisions', runs: 3, medianMs: 20, slowestMs: 30 }] };
    expect(kitLines(k)).toEqual(['Morvik carries the kit 1.4.0 (sha256:ab).',
      'decisions: 3 uses, 20 ms as a rule, 30 ms at the slowest', 'Its uses are logged in /d/kit-in-use.jsonl.']);
    expect(kitLines({ ...k, carried: false, journal: null })).toEqual(["Morvik carries no copy of the kit's engine."]);
  });
});
