// The pure decisions of a project's Talk, Terminal and Frame rooms: which sessions belong to the
// project, the project's seat of the talk split, and the sizes its frames take.

import type { FrameSize, ProjectState, SeatRow, SessionView } from '../../commands';
import { samePath } from '../extensions/extensions';

const inRepositories = (project: ProjectState, path: string): boolean =>
  project.repositories.some((r) => samePath(r.path, path));

// The sessions a project's Talk holds: its orchestrators (the project's own, then its repositories'),
// then the helpers at work in its repositories, each in list order. A plain shell has no talk.
export function talkSessions(sessions: SessionView[], project: ProjectState): SessionView[] {
  const orchestrators = sessions.filter((s) => s.role === 'orchestrator' && s.project === project.name &&
    (s.level === 'project' || s.level === 'repository' || s.level === null));
  const rank = (s: SessionView) => (s.level === 'repository' ? 1 : 0);
  const helpers = sessions.filter((s) => (s.role === 'agent' || s.role === 'reader') && s.agent !== 'shell' &&
    inRepositories(project, s.repoPath));
  return [...orchestrators.sort((a, b) => rank(a) - rank(b)), ...helpers];
}

// The person's own terminals in the project's repositories, in list order.
export function ownTerminals(sessions: SessionView[], project: ProjectState): SessionView[] {
  return sessions.filter((s) => s.role === 'terminal' && s.agent === 'shell' && inRepositories(project, s.repoPath));
}

// The project's own orchestrator seat among the talk split's rows.
export function projectSeat(rows: SeatRow[], project: string): SeatRow | null {
  return rows.find((r) => r.label === `Orchestrator · ${project}`) ?? null;
}

// The seat's row for a talk session: the project's seat for its orchestrator, a repository's for
// one of those (by the session in it); none for a helper.
export function seatOf(rows: SeatRow[], session: SessionView, project: string): SeatRow | null {
  if (session.role !== 'orchestrator') return null;
  if (session.level === 'repository') return rows.find((r) => r.seat.startsWith('repo:') && r.session === session.id) ?? null;
  return projectSeat(rows, project);
}

// The sizes of the design room and the look check when `design/look.json` names none.
export const DEFAULT_SIZES: FrameSize[] = [
  { name: 'phone', width: 390, height: 844 },
  { name: 'tablet', width: 820, height: 1180 },
  { name: 'desktop', width: 1440, height: 900 },
];

const isSize = (v: unknown): v is FrameSize => {
  if (typeof v !== 'object' || v === null) return false;
  const s = v as Record<string, unknown>;
  const whole = (n: unknown) => typeof n === 'number' && Number.isInteger(n) && n > 0 && n <= 0xffffffff;
  return typeof s.name === 'string' && s.name !== '' && whole(s.width) && whole(s.height);
};

// The frame sizes of a repository, from the text of its `design/look.json` (null when it has none):
// the sizes it names when they are all readable, else the design's defaults; narrowest first, sizes
// of one width in the file's order.
export function frameSizes(text: string | null): FrameSize[] {
  let sizes = DEFAULT_SIZES;
  try {
    const named = text === null ? null : (JSON.parse(text) as { sizes?: unknown })?.sizes;
    if (Array.isArray(named) && named.length > 0 && named.every(isSize))
      sizes = named.map((s) => ({ name: s.name, width: s.width, height: s.height }));
  } catch {
    // A file that is not JSON names no sizes.
  }
  return [...sizes].sort((a, b) => a.width - b.width);
}
