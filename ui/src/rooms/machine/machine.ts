// The Machine room's readings, and the pure decisions of what it shows: the notes newest first,
// the crash offered once, what a send's outcome says, the sessions' process trees with their
// memory, and the compile slot.

import type { CareLook, LogLine, MachineFacts, MachineSnapshotAnswer, MemoryNode, MemoryUsage, SendOutcome } from '../../commands';
import { clockTime } from '../../when';

export type { CareLook, LogLine, MachineFacts, MachineSnapshotAnswer, MemoryUsage, SendOutcome };

// A figure in bytes as the person reads it: whole MB below 1024 MB, else GB with one decimal.
export function sizeText(bytes: number | null): string {
  if (bytes === null) return 'not readable';
  const mb = bytes / 1048576;
  return mb < 1024 ? `${Math.round(mb)} MB` : `${(mb / 1024).toFixed(1)} GB`;
}

// A size measured by a walk that may have stopped early: "at least" in front when it did.
export function measuredText(bytes: number, complete: boolean): string {
  return (complete ? '' : 'at least ') + sizeText(bytes);
}

// The lines of a care look the person reads: free room, then what the program holds with its size.
export function careLines(look: CareLook): string[] {
  const mb = (n: number | null) => (n === null ? 'not readable' : sizeText(n * 1048576));
  const lines = [`Free disk where work lands: ${mb(look.freeDiskMb)}; free memory: ${mb(look.freeMemoryMb)}.`];
  const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
  lines.push(look.tempCount === 0
    ? `No temporary folder of Morvik's has sat untouched for an hour (${look.tempRecent} newer kept).`
    : `${plural(look.tempCount, 'temporary folder', 'temporary folders')} of Morvik's untouched for an hour: `
      + `${measuredText(look.tempBytes, look.tempMeasured)} (${look.tempRecent} newer kept).`);
  if (look.npmCache !== null && look.npmBytes !== null) {
    lines.push(`npm's download cache (${look.npmCache}): ${sizeText(look.npmBytes)}.`);
  }
  for (const o of look.orphans) lines.push(`A build cache left by worktrees that are gone (${o.dir}): ${sizeText(o.bytes)}.`);
  for (const w of look.worktrees) lines.push(`${w.path}: ${measuredText(w.bytes, w.measured)}, ${w.why}.`);
  for (const l of look.leftovers) {
    lines.push(`${l.name} (pid ${l.pid}), ${plural(l.processes, 'process', 'processes')}, ${sizeText(l.bytes)}: ${l.from}.`);
  }
  if (look.leftovers.length === 0 && look.runningUnread === null) lines.push('Nothing of Morvik\'s is left running.');
  for (const y of look.yours) {
    lines.push(`Yours, never cleared by Morvik: ${y.label} (${y.path}), ${measuredText(y.bytes, y.measured)}.`);
  }
  return lines;
}

// What the person may clear from a look, each with the words of its consent: the target `care_act`
// takes, the offer and what the clearing keeps.
export interface CareOffer {
  act: 'clear' | 'stop' | 'unload';
  what: 'worktrees' | 'releases' | 'build-cache' | 'temp' | 'npm-cache' | 'leftovers' | 'others' | 'screens';
  offer: string;
  consent: string;
}

export function careOffers(look: CareLook): CareOffer[] {
  const offers: CareOffer[] = [];
  const total = (list: { bytes: number; measured?: boolean }[]) => measuredText(
    list.reduce((n, x) => n + x.bytes, 0), list.every((x) => x.measured !== false));
  const kinds = [['helper', 'worktrees', 'stopped helper\'s worktree', 'stopped helpers\' worktrees'],
    ['release', 'releases', 'superseded release folder', 'superseded release folders']] as const;
  for (const [kind, what, one, many] of kinds) {
    const found = look.worktrees.filter((w) => w.kind === kind);
    if (found.length === 0) continue;
    offers.push({ act: 'clear', what, offer: `Clear ${found.length} ${found.length === 1 ? one : many} (${total(found)})`,
      consent: `Clear ${found.length === 1 ? 'it' : 'them'}? Git is asked about each again first; one that changed, `
        + 'holds a file git ignores or has a live session stays. Branches are kept.' });
  }
  if (look.orphans.length > 0) {
    offers.push({ act: 'clear', what: 'build-cache', offer: `Clear cargo's build cache left by removed worktrees (${total(look.orphans)})`,
      consent: 'Clear it? The next build that needs it makes it again.' });
  }
  if (look.tempCount > 0) {
    offers.push({ act: 'clear', what: 'temp', offer: `Clear Morvik's own temporary folders (${measuredText(look.tempBytes, look.tempMeasured)})`,
      consent: 'Clear them? Only folders named morvik-ide-… untouched for an hour go; one in use stays.' });
  }
  if (look.npmCache !== null && look.npmBytes !== null) {
    offers.push({ act: 'clear', what: 'npm-cache', offer: `Clear npm's download cache (${sizeText(look.npmBytes)})`,
      consent: 'Clear it? It is yours, shared by every project on this computer: each downloads again what it needs.' });
  }
  const own = look.leftovers.filter((l) => l.morviks);
  const others = look.leftovers.filter((l) => !l.morviks);
  if (look.runningUnread === null && own.length > 0) {
    offers.push({ act: 'stop', what: 'leftovers', offer: `Stop what Morvik's work left running (${total(own)})`,
      consent: 'Stop them? Each is stopped only while it is still the process listed above.' });
  }
  if (others.length > 0) {
    offers.push({ act: 'stop', what: 'others', offer: `Stop the build and preview tools Morvik did not start (${total(others)})`,
      consent: 'Stop them? Morvik cannot tell whose they are: stopping them ends any work they were doing.' });
  }
  return offers;
}

// Always offered: the window lets go of the terminal screens of ended and quiet helpers that are not on
// screen.
export const SCREENS_OFFER: CareOffer = {
  act: 'unload', what: 'screens', offer: 'Let go of the screens of ended and quiet helpers',
  consent: 'Let go of them? Only screens not on screen go; each comes back, with its recent output, when opened.',
};

// The line of the job a look shows: the one under way, or the last act's outcome.
export function careJobLine(look: CareLook): string | null {
  const j = look.job;
  if (j === null) return null;
  // The job's id ("mc-3") is for the agents that ask after it; the person reads what it was.
  if (j.finished === null) return `Under way: ${j.what}, ${j.lines.length} ${j.lines.length === 1 ? 'step' : 'steps'} so far.`;
  const by = j.by === 'the person\'s' ? 'your' : j.by;
  return `Last act: ${j.what}, on ${by} word: ${toThePerson((j.outcome ?? '').split('\n')[0])}`;
}

// A care act's answer as the person reads it: the lines the act records for the history name the
// person as "The person"; told to them, they read "You".
export function toThePerson(text: string): string {
  return text.replace(/(^|\n(?:- )?)The person /g, '$1You ').replace(/\bon the person's word\b/g, 'on your word')
    .replace(/^You cleared npm's download cache by their own press/, "You cleared npm's download cache by your own press");
}

// The time of a note in the person's own clock, to the second.
export function noteTime(at: number): string {
  return clockTime(at / 1000);
}

// The notes, newest first, crash notes among them.
export function notesNewestFirst(lines: LogLine[]): LogLine[] {
  return [...lines].sort((a, b) => b.at - a.at);
}

// What a send's outcome tells the person.
export function outcomeText(o: SendOutcome): string {
  switch (o.kind) {
    case 'sent':
      return o.id ? `Sent. The maker can find it as ${o.id}.` : 'Sent.';
    case 'refused':
      return 'The diagnostics service refused the report.';
    case 'tooLarge':
      return 'The report is too large for the diagnostics service.';
    case 'tooMany':
      return 'The diagnostics service has had too many reports just now; send again later.';
    case 'notReady':
      return `The diagnostics service is not ready (it answered ${o.status}); send again later.`;
    case 'unreachable':
      return `The diagnostics service could not be reached: ${o.detail}`;
  }
}

export interface SessionTree {
  session: string | null;
  label: string;
  project: string | null;
  processes: number;
  bytes: number | null;
}

// The sessions' trees (one per live session that has processes), largest first.
export function sessionTrees(usage: MemoryUsage): SessionTree[] {
  return usage.nodes
    .filter((n: MemoryNode) => n.kind === 'helper')
    .map((n) => ({ session: n.session, label: n.label, project: n.project, processes: n.pids.length, bytes: n.privateBytes }))
    .sort((a, b) => (b.bytes ?? -1) - (a.bytes ?? -1));
}

// Said of a compile slot no folder is named for. The report names the setting and the variable
// that name it, for the agents that read it; the person is told where it would be named, in words.
export const SLOT_UNKNOWN = 'Compile slot: unknown here — this machine names no folder for it, neither in the environment '
  + 'Morvik was started in nor in Morvik\'s own machine settings.';

// The lines of the judgement that speak of the compile slot and whether a build fits now.
export function slotLines(answer: MachineSnapshotAnswer): { fit: string; slot: string } {
  const lines = answer.report.split('\n');
  const slot = answer.snapshot.slot?.state === 'unknown' ? SLOT_UNKNOWN : lines.find((l) => l.startsWith('Compile slot:'));
  return { fit: lines[0] ?? '', slot: slot ?? '' };
}

// Which Morvik this is, as the status bar names it.
export const versionLine = (version: string): string => `This is Morvik ${version}.`;

// Where a note came from: its kind, and the part it concerns when that is not the kind again (a
// landing's notes are of the part "landing" too).
export const noteSource = (note: Pick<LogLine, 'kind' | 'part'>): string | null => (note.part === note.kind ? null : note.part);

// What the orchestrator loop sees of the machine, a line each: the holds and waits in the loop's
// own words, the memory by agent, then the free disk when the loop knows it.
export function loopFactLines(facts: MachineFacts): string[] {
  const lines = [...facts.holdings.map((h) => h.line), ...facts.waiting.map((w) => w.line)];
  for (const m of facts.memory) {
    lines.push(`${m.agent} (${m.orchestrator}): ${m.sessions} ${m.sessions === 1 ? 'session' : 'sessions'}, ${m.mb} MB.`);
  }
  if (facts.freeDiskMb !== undefined) lines.push(`Free disk: ${sizeText(facts.freeDiskMb * 1048576)}.`);
  return lines.length > 0 ? lines : ['The loop reports nothing held or waited for, and no memory by agent.'];
}
