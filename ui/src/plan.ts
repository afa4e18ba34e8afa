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
  return 'Open';
}

// The live sessions of the project that can be given a request, orchestrators first, in list order.
export function sendableSessions(sessions: SessionView[], project: string): SessionView[] {
  const live = sessions.filter((s) => s.live && s.project === project && (s.role === 'orchestrator' || s.role === 'agent'));
  return [...live.filter((s) => s.role === 'orchestrator'), ...live.filter((s) => s.role !== 'orchestrator')];
}

// An app the person likes as the plan lists it: its name or address, then what they like about it.
export function referenceLine(r: PlanReference): string {
  const what = r.target && r.target !== r.label ? `${r.label} (${r.target})` : r.label;
  return r.note ? `${what} \u2014 ${r.note}` : what;
}
