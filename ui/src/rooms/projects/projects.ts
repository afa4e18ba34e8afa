// The project list as the program answers it (`projects_list` and every command that changes the
// list), and the pure decisions the projects room makes from it: how a repository's state reads,
// which answer is the newest, and how a changed list or a refusal lands on the screen.

import type {
  Archived, History, ProjectState, ProjectsAnswer, RecentProject, RepositoryState, Worktree,
} from '../../commands';

export type { ProjectState, ProjectsAnswer, RecentProject, RepositoryState };

// One short fact about a repository, and how loudly it is shown.
export interface Fact {
  text: string;
  tone: 'plain' | 'dim' | 'warn';
  title?: string;
}

export function historyLabel(history: History): string {
  switch (history) {
    case 'none': return 'no history';
    case 'private': return 'private history';
    case 'shared': return 'shared history';
    default: return history;
  }
}

// What the row of a repository says about it, in reading order: where it stands (missing, its
// branch, or detached), its history, its brain and whether the agents are connected to it.
export function repositoryFacts(r: RepositoryState): Fact[] {
  if (!r.present) {
    return [{ text: 'missing', tone: 'warn', title: `There is no folder at ${r.path} now.` }];
  }
  const facts: Fact[] = [];
  if (r.branch !== null) facts.push({ text: r.branch, tone: 'plain', title: 'The branch HEAD names' });
  else if (r.history !== 'none') facts.push({ text: 'detached', tone: 'warn', title: 'HEAD names no branch' });
  facts.push({
    text: historyLabel(r.history),
    tone: 'dim',
    title: r.history === 'none' ? 'A plain folder: one agent works in it at a time.'
      : r.history === 'private' ? 'A git history with no remote, never pushed.'
        : 'A git history with a remote.',
  });
  if (!r.hasBrain) facts.push({ text: 'no Morvik brain yet', tone: 'dim', title: 'It has no Morvik brain yet.' });
  else if (r.agentsUnconnected) {
    facts.push({ text: 'brain · agents not connected', tone: 'warn',
      title: 'It has a decisions ledger, but no agent instruction file points the agents to it.' });
  } else facts.push({ text: 'brain', tone: 'plain', title: 'It has a Morvik brain: every agent there reads its decisions first.' });
  return facts;
}

// A present folder without history can be given a private one.
export const canStartHistory = (r: RepositoryState): boolean => r.present && r.history === 'none';

// The names a repository may use: every other repository of its project, in the project's order.
export function otherRepositories(project: ProjectState, repository: RepositoryState): string[] {
  return project.repositories.map((r) => r.name).filter((n) => n !== repository.name);
}

// The `uses` to send after the person ticked `ticked`: in the project's order, each once.
export function usesToSend(project: ProjectState, repository: RepositoryState, ticked: Set<string>): string[] {
  return otherRepositories(project, repository).filter((n, i, all) => ticked.has(n) && all.indexOf(n) === i);
}

export function splitByArchive(projects: ProjectState[]): { open: ProjectState[]; away: ProjectState[] } {
  return { open: projects.filter((p) => !p.archived), away: projects.filter((p) => !!p.archived) };
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// When something happened, said briefly against `now` (both in whole Unix seconds). A time ahead
// of `now` (another clock) reads as "just now".
export function whenText(at: number, now: number): string {
  const ago = now - at;
  if (ago < 60) return 'just now';
  if (ago < 3600) return `${Math.floor(ago / 60)} min ago`;
  if (ago < 86400) return `${Math.floor(ago / 3600)} h ago`;
  const d = new Date(at * 1000);
  const day = `${d.getDate()} ${MONTHS[d.getMonth()]}`;
  return d.getFullYear() === new Date(now * 1000).getFullYear() ? day : `${day} ${d.getFullYear()}`;
}

export function archivedText(a: Archived, now: number): string {
  const by = a.by.trim();
  return `put away ${by === '' ? '' : `by ${by} `}${whenText(a.at, now)}`;
}

// The latest thing that happened in a project, when the event log still holds one, with the session
// it is about named as `named` names it (apart from others under its label).
export function lastChange(recent: RecentProject[], project: string, now: number,
  named: (sentence: string, session: string | null) => string = (sentence) => sentence): string | null {
  const entry = recent.find((r) => r.name === project);
  if (!entry || entry.last === null || entry.lastAt === null) return null;
  return `${named(entry.last, entry.lastSession)} · ${whenText(entry.lastAt, now)}`;
}

// What a changing command's answer does to the room. Most changes answer the new list; `project_archive`
// answers its refusal as `problem` with an empty list, which is a refusal to show beside the list
// already on screen, not a list to replace it with.
export type Settled = { list: ProjectsAnswer; refusal: null } | { list: null; refusal: string };

export function settleChange(answer: ProjectsAnswer): Settled {
  if (answer.problem !== null) return { list: null, refusal: answer.problem };
  return { list: answer, refusal: null };
}

// One checkout of a repository as git lists it: "Your checkout /src/shop on main at 1a2b3c4", or a
// helper's worktree with its branch, or "detached" where HEAD names no branch.
export function worktreeLine(w: Worktree): string {
  const where = w.main ? `Your checkout ${w.path}` : `Worktree ${w.path}`;
  const on = w.branch === null ? 'detached' : `on ${w.branch}`;
  const at = w.head === '' ? '' : ` at ${w.head.slice(0, 7)}`;
  return `${where} ${on}${at}`;
}
