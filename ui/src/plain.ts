// Whether the orchestrator of the project in view is set aside (a plain IDE), as the ◐ on the rail
// shows it, and the words for setting it aside or bringing it back.

import type { PlainAnswer } from './commands';

export const isSetAside = (answer: PlainAnswer | null): boolean => answer?.mode === 'plain';

// The project the ◐ acts on: the one the person last had in view while it is still a project,
// else the first project; null when there is none.
export function plainProject(projects: string[], inView: string | null): string | null {
  return inView !== null && projects.includes(inView) ? inView : projects[0] ?? null;
}

// The person's action on the project as it stands: setting the orchestrator aside, or bringing it
// back when it is set aside now.
export function plainAction(project: string, answer: PlainAnswer | null): string {
  return isSetAside(answer) ? `Bring the orchestrator back in ${project}` : `Set the orchestrator aside in ${project}`;
}

// A time of day as "{hh}:{mm} UTC", from whole seconds since 1970.
export function timeOfDay(seconds: number): string {
  const inDay = ((Math.floor(seconds) % 86400) + 86400) % 86400;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(inDay / 3600))}:${two(Math.floor((inDay % 3600) / 60))} UTC`;
}

// Where the project stands, in one sentence.
export function plainState(project: string, answer: PlainAnswer | null): string {
  if (!isSetAside(answer)) return `${project} is orchestrated.`;
  const since = answer?.marker ? ` since ${timeOfDay(answer.marker.at)}` : '';
  return `The orchestrator is set aside in ${project}${since}: a plain IDE.`;
}

// The ◐'s title: where the project stands, then what a press does and the key that does the same.
export function plainTitle(project: string, answer: PlainAnswer | null, chord: string | null): string {
  return `${plainState(project, answer)} ${plainAction(project, answer)}${chord ? ` (${chord})` : ''}.`;
}
