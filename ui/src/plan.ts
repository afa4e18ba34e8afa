// How the plan's tasks read in the Design room, and which sessions a task can be sent to. Pure.

import type { PlanReference, PlanTask, SessionView } from './commands';
import { clockTime } from './when';


// Where a task stands, in a few words: done; built by a helper (working or stopped); sent; open.
export function taskStanding(task: PlanTask): string {
  if (task.done) return 'Done';
  if (task.helper !== null || task.helperSession !== null) {
    const who = task.helper ?? task.helperSession ?? '';
    return task.helperLive ? `${who} is building it` : `${who} built it; not landed yet`;
  }
  if (task.sentAt !== null) return `Sent ${clockTime(task.sentAt)}`;
  return 'Not started yet';
}

// Whether a session works for the project: it was started for it, or in one of its repositories
// (a helper started in a repository is recorded with no project).
const ofProject = (s: SessionView, project: string, repositories: string[]) =>
  s.project === project || (s.project === null && repositories.includes(s.repoPath));

// The sessions that can build a task of the project, in list order: its live AI helpers. In this
// build an orchestrator is offered none of the program's tools, so it cannot start a helper on a
// task; a shell or a reader cannot build one.
export function taskBuilders(sessions: SessionView[], project: string, repositories: string[]): SessionView[] {
  return sessions.filter((s) => s.live && s.role === 'agent' && s.agent !== 'shell' && ofProject(s, project, repositories));
}

// The project's live orchestrator, which a task is not sent to in this build; null when none runs.
export function projectOrchestrator(sessions: SessionView[], project: string, repositories: string[]): SessionView | null {
  return sessions.find((s) => s.live && s.role === 'orchestrator' && ofProject(s, project, repositories)) ?? null;
}

// What the room says once a helper has the task, by how it went in.
export function sentLine(to: string, outcome: 'sent' | 'queued' | 'unconfirmed'): string {
  switch (outcome) {
    case 'sent': return `Sent to ${to}: it builds it, and the task is ticked here when its work lands.`;
    case 'queued': return `Queued for ${to}: it takes it after the turn it is running.`;
    case 'unconfirmed': return `Typed into ${to}'s terminal and entered, but its transcript has not shown it yet.`;
  }
}

// An app the person likes as the plan lists it: its name or address, then what they like about it.
export function referenceLine(r: PlanReference): string {
  const what = r.target && r.target !== r.label ? `${r.label} (${r.target})` : r.label;
  return r.note ? `${what} \u2014 ${r.note}` : what;
}
