// The Board room's pure decisions: the columns items show in, where the keyboard moves an item, how
// evidence and waits read, and the days of the history statistics.

import type { BoardItem, ItemGroup, ItemStatus, LogEvent, Seat, ToolCall } from '../../commands';

export const COLUMNS: { group: ItemGroup; title: string }[] = [
  { group: 'needs-you', title: 'Needs you' },
  { group: 'working', title: 'Working' },
  { group: 'next', title: 'Next' },
  { group: 'done', title: 'Done' },
];

// The statuses the room offers to move an item to (an item is never moved to Quiet).
export const MOVES: ItemStatus[] = ['Waiting', 'Working', 'Blocked', 'Needs you', 'Finished', 'Landed', 'Stopped'];

// The way work usually goes; Right and Left move an item one step along it.
const FLOW: ItemStatus[] = ['Waiting', 'Working', 'Finished', 'Landed'];

export const MAIN_SEAT: Seat = { level: 'main', project: null, repository: null };

export function itemsByGroup(items: BoardItem[]): Map<ItemGroup, BoardItem[]> {
  const out = new Map<ItemGroup, BoardItem[]>(COLUMNS.map((c) => [c.group, []]));
  for (const item of items) out.get(item.group)?.push(item);
  return out;
}

// Where one step along the way takes an item, or null at either end. A status off the way counts
// as Working (Starting, Investigating, Blocked…) or, when done, as Finished.
export function stepStatus(status: ItemStatus, step: 1 | -1): ItemStatus | null {
  let at = FLOW.indexOf(status);
  if (at < 0) at = status === 'Stopped' ? 2 : 1;
  const next = at + step;
  return next >= 0 && next < FLOW.length ? FLOW[next] : null;
}

// The item's evidence as short lines: the commit git confirmed, the test run, the pictures.
export function evidenceLines(item: BoardItem): string[] {
  const e = item.evidence;
  const lines: string[] = [];
  if (e.commit) lines.push(`commit ${e.commit.sha.trim().slice(0, 12)} on ${e.commit.branch}`);
  if (e.tests) lines.push(`${e.tests.suite}: ${e.tests.passed} passed, ${e.tests.failed} failed`);
  if (e.pictures) lines.push(`pictures in ${e.pictures}`);
  return lines;
}

export function waitText(item: BoardItem): string | null {
  const w = item.waitingOn;
  if (!w) return null;
  return 'card' in w ? `waits on card ${w.card}` : `waits on ${w.reason}`;
}

// Seconds of one UTC day (YYYY-MM-DD), first and last.
export function daySpan(day: string): { from: number; to: number } {
  const from = Date.parse(`${day}T00:00:00Z`) / 1000;
  return { from, to: from + 86399 };
}

// A count of bytes as the person reads it: bytes below a kilobyte, then KB, MB or GB with one
// decimal where it is not whole.
export function bytesText(bytes: number): string {
  if (bytes < 1024) return `${bytes} ${bytes === 1 ? 'byte' : 'bytes'}`;
  const units = ['KB', 'MB', 'GB', 'TB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value >= 100 ? Math.round(value).toString() : value.toFixed(1).replace(/\.0$/, '');
  return `${shown} ${units[unit]}`;
}

// How much of the history is kept, against its cap.
export function historySizeText(s: { files: number; bytes: number; cap: number }): string {
  return `${s.files} ${s.files === 1 ? 'file' : 'files'}, ${bytesText(s.bytes)} of ${bytesText(s.cap)} kept.`;
}

// This month's reads of one reader of the earlier history, as a sentence: how often, in words.
export function readsText(r: { who: string; how: string; times: number }): string {
  return `${r.who}, ${r.how}: ${r.times === 1 ? 'once' : `${r.times} times`} this month`;
}


export function eventsNewestFirst(events: LogEvent[], limit: number): LogEvent[] {
  return events.slice(-limit).reverse();
}

// The kinds of work the person can put on a board, by what the work is; where an item goes follows
// from its kind. The kinds that go to an agent of a repository need one named.
export interface WorkChoice { kind: string; label: string; repository: boolean; recommendation: boolean }
export const WORK_KINDS: WorkChoice[] = [
  { kind: 'engine', label: 'Engine work: the engine, commands, data', repository: true, recommendation: false },
  { kind: 'seen', label: 'A screen, or anything seen', repository: true, recommendation: false },
  { kind: 'spansRepositories', label: 'Work across repositories', repository: false, recommendation: false },
  { kind: 'landing', label: 'Landing finished work', repository: false, recommendation: false },
  { kind: 'ideRelease', label: 'A release of Morvik itself', repository: false, recommendation: false },
  { kind: 'personDecision', label: 'A decision only you take', repository: false, recommendation: true },
];

// The `work` a new item is added with.
export function workOf(kind: string, recommendation: string): { kind: string } & Record<string, unknown> {
  return kind === 'personDecision' ? { kind, recommendation } : { kind };
}

// The evidence the person gives, from the form's fields: only the parts filled in. A commit needs
// its id (the branch may be left empty); a test run needs its suite, and its counts default to 0.
export interface EvidenceFields { sha: string; branch: string; suite: string; passed: string; failed: string; pictures: string }
export function evidenceOf(f: EvidenceFields): Partial<BoardItem['evidence']> {
  const out: Partial<BoardItem['evidence']> = {};
  if (f.sha.trim() !== '') out.commit = { sha: f.sha.trim(), branch: f.branch.trim() };
  if (f.suite.trim() !== '' || f.passed.trim() !== '' || f.failed.trim() !== '') {
    out.tests = { suite: f.suite, passed: count(f.passed), failed: count(f.failed) };
  }
  if (f.pictures.trim() !== '') out.pictures = f.pictures.trim();
  return out;
}
const count = (text: string): number => (text.trim() === '' ? 0 : Number(text.trim()));

// One tool call as the log's row reads: who, what and how it went.
export function toolCallText(c: ToolCall): string {
  const what = c.tool ? `${c.method} ${c.tool}` : c.method;
  return `${c.label}: ${what} — ${c.ok ? 'ok' : c.problem ?? 'refused'}`;
}

// A seat as the board choice names it.
export function seatName(seat: Seat, label?: string): string {
  if (seat.level === 'main') return 'the main orchestrator';
  if (seat.level === 'project') return `the project ${seat.project ?? ''}`;
  const folder = (seat.repository ?? '').replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
  return label ?? `the orchestrator of ${folder}`;
}

// The key a seat is chosen by in the board's choice.
export function seatKey(seat: Seat): string {
  return JSON.stringify([seat.level, seat.project, seat.repository]);
}
