// What the adoption panel says about a repository's adoption, worked out from its state.

import type {
  AdoptionCommitted, AdoptionEstimate, AdoptionScan, AdoptionState, AdoptionSurface, KitState,
} from '../commands';
import { counted } from '../words';

// Sizes in whole KB, as the plan's own basis gives the readable text's size.
const kb = (bytes: number) => `${Math.floor(bytes / 1024)} KB`;
const percent = (perMille: number) => `${Math.floor(perMille / 10)}.${perMille % 10}%`;

// The scan's figures in one line.
export function scanLine(scan: AdoptionScan): string {
  const languages = scan.languages.slice(0, 3).map((l) => `${l.name} ${percent(l.perMille)}`).join(', ');
  const parts = [
    `${counted(scan.files, 'file')}, ${kb(scan.bytes)}${scan.capped ? ' (capped)' : ''}`,
    languages || 'no language recognised',
    counted(scan.tests, 'test file'),
    `${counted(scan.parts.length, 'part')} to map`,
  ];
  if (!scan.git) parts.push('no git history');
  return parts.join(' · ');
}

// The survey's cost, as the plan worked it out.
export function estimateLine(estimate: AdoptionEstimate): string {
  if (!estimate.known) return estimate.unknown ?? estimate.basis;
  return `The survey: about ${estimate.low.toLocaleString('en')}–${estimate.high.toLocaleString('en')} tokens. ${estimate.basis}`;
}

export const stageMarks: Record<string, string> = {
  waiting: '○',
  running: '◐',
  done: '●',
  stopped: '■',
  skipped: '–',
  failed: '✕',
};

export type AdoptionAct = 'prepare' | 'start' | 'survey' | 'cancel' | 'check';

// What the person can do now, in the order the panel offers it. `fromCard`: the card's Approve
// starts the run, so the panel offers no Start of its own.
export function adoptionActs(s: AdoptionState, fromCard: boolean): AdoptionAct[] {
  if (s.running) return ['cancel'];
  const acts: AdoptionAct[] = [];
  const stopped = s.cancelled !== null || s.interrupted !== null;
  if (!s.scaffold && !stopped) acts.push('prepare');
  if (!fromCard && s.plan && s.problem === null && (!s.scaffold || stopped || !s.verify)) acts.push('start');
  // The survey works from the last commit, so with history it waits for adoption's commit.
  const kept = s.scan !== null && (!s.scan.git || !!s.commit?.commit);
  if (s.scaffold && !stopped && kept && s.surveyLive !== true && s.problem === null) acts.push('survey');
  if (s.scaffold && !stopped) acts.push('check');
  return acts;
}

// Why a stage did not go through, as the run or the engine wrote it: the end of the last run,
// which stopped there, or what kept the agents from being connected. Null for any other stage.
export function stageSaid(s: AdoptionState, stage: string): string | null {
  if (s.failed && s.failed.stage === stage) return s.failed.reason;
  if (stage === 'wire' && s.wire?.said) return s.wire.said;
  return null;
}

// The act the keyboard goes to: the re-run once a run has stopped on a refusal, else the first.
export function leadAct(s: AdoptionState, acts: AdoptionAct[]): AdoptionAct | undefined {
  return s.failed && acts.includes('start') ? 'start' : acts[0];
}

// "Start" the first time, "Resume" once something of the run is stored.
export function startLabel(s: AdoptionState): string {
  return s.scaffold || s.cancelled || s.interrupted ? 'Resume' : 'Start';
}

// The outcome of a finished run: its commit and the check's verdict; null while there is none.
export function resultLine(s: AdoptionState): string | null {
  if (!s.verify || s.running) return null;
  const kept = s.commit?.commit ? `Committed as ${s.commit.commit}.` : s.commit?.uncommitted ? `Not committed: ${s.commit.uncommitted}` : '';
  return [kept, s.verify.summary].filter(Boolean).join(' ');
}

// One agent file connecting would write: "AGENTS.md — Codex and others: add the block (it is there)".
export function surfaceLine(s: AdoptionSurface): string {
  return `${s.path} — ${s.label}: ${s.action} (${s.exists ? 'it is there, and keeps the rest of its text' : 'a new file'})`;
}

// What connecting came to.
export function connectedLine(c: AdoptionCommitted): string {
  const files = c.written.join(', ');
  if (c.commit) return `Connected: the kit's block is in ${files}, committed as ${c.commit}.`;
  if (c.uncommitted) return `Connected${files ? ` (${files})` : ''}; not committed: ${c.uncommitted}`;
  return `Connected${files ? `: the kit's block is in ${files}` : ''}.`;
}

// The kit's facts, one line each: its copy and version, the last refresh recorded, how long each of
// its uses takes, and where those uses are logged.
export function kitLines(k: KitState): string[] {
  if (!k.carried) return ['Morvik carries no copy of the kit\'s engine.', ...journalLine(k)];
  const lines = [`Morvik carries the kit ${k.version ?? 'of a version it does not name'}${k.source ? ` (${k.source})` : ''}.`];
  if (k.refreshed !== null && k.refreshed !== undefined) lines.push(`Its last refresh: ${JSON.stringify(k.refreshed)}`);
  if (k.timings.length === 0) lines.push('No use of the kit is logged yet.');
  for (const t of k.timings) {
    lines.push(`${t.engine}: ${t.runs} ${t.runs === 1 ? 'use' : 'uses'}, ${t.medianMs} ms as a rule, ${t.slowestMs} ms at the slowest`);
  }
  return [...lines, ...journalLine(k)];
}

const journalLine = (k: KitState): string[] => (k.journal ? [`Its uses are logged in ${k.journal}.`] : []);
