// Agent sessions as the program sends them (`sessions_list` and the start commands), and the pure
// decisions of the Team room: what a start asks for, which account and model choices apply.

import { endedState } from '../../terminal/ended';
import {
  type AccountRef, type AgentKind, type ArgsOf, type Isolation, type ModelApp, type ModelChoice, type ModelsFile,
  type ProjectsAnswer, type SessionView, call,
} from '../../commands';

export type { AgentKind, Isolation, ModelApp, ModelChoice, ModelsFile, SessionView };

export interface AgentInfo {
  kind: AgentKind;
  name: string;
  // The vendor whose account the start's `account` names: the app's own, or GitHub for the agents
  // that run under a GitHub account only.
  accountVendor: 'claude' | 'codex' | 'github';
  modelApp: ModelApp | null;
}

export const AGENTS: AgentInfo[] = [
  { kind: 'claude', name: 'Claude Code', accountVendor: 'claude', modelApp: 'claude' },
  { kind: 'codex', name: 'Codex', accountVendor: 'codex', modelApp: 'codex' },
  { kind: 'gemini', name: 'Gemini CLI', accountVendor: 'github', modelApp: null },
  { kind: 'shell', name: 'Shell', accountVendor: 'github', modelApp: null },
];

export const agentInfo = (kind: AgentKind): AgentInfo => AGENTS.find((a) => a.kind === kind) ?? AGENTS[3];

// The effort levels each app takes, in its own order.
export const EFFORTS: Record<ModelApp, string[]> = {
  claude: ['low', 'medium', 'high', 'xhigh', 'max'],
  codex: ['minimal', 'low', 'medium', 'high', 'xhigh', 'max', 'ultra'],
};

// The seat a new agent takes: a helper in a repository, a reader asked about a folder that may only
// read it (in the checkout itself, beside whoever writes there), one of a repository's or a
// project's orchestrators, or the main orchestrator that goes between all the projects.
export type Seat = 'helper' | 'reader' | 'repository' | 'project' | 'main';

export const SEATS: { seat: Seat; name: string }[] = [
  { seat: 'helper', name: 'Helper' },
  { seat: 'reader', name: 'Reader (only reads)' },
  { seat: 'repository', name: 'Repository orchestrator' },
  { seat: 'project', name: 'Project orchestrator' },
  { seat: 'main', name: 'Main orchestrator' },
];

export interface StartForm {
  seat: Seat;
  repoPath: string;
  // The project of the repository picked from the list; null for a folder given by its path.
  project: string | null;
  agent: AgentKind;
  isolation: Isolation;
  account: string; // '' leaves the choice to the program's rules for the place
  model: string;
  effort: string;
}

// The command that starts the form's seat and its arguments, without the terminal's channel. The
// path goes as typed: the program answers its own sentence for a folder it cannot use. An account
// is sent only when one is picked. Null when the seat needs a project and none is picked.
export type StartCall =
  | { command: 'session_start'; args: ArgsOf<'session_start'> }
  | { command: 'session_read'; args: ArgsOf<'session_read'> }
  | { command: 'orchestrator_start'; args: ArgsOf<'orchestrator_start'> }
  | { command: 'main_orchestrator_start'; args: ArgsOf<'main_orchestrator_start'> };

export function startCall(form: StartForm, grid: { cols: number; rows: number }): StartCall | null {
  const account = form.account !== '' ? { account: form.account } : {};
  const size = { cols: grid.cols, rows: grid.rows };
  switch (form.seat) {
    case 'helper':
      return {
        command: 'session_start',
        args: {
          request: { repoPath: form.repoPath, agent: form.agent, isolation: form.isolation, ...size },
          ...account,
        },
      };
    case 'reader':
      return { command: 'session_read', args: { repoPath: form.repoPath, agent: form.agent, ...size, ...account } };
    case 'repository':
      if (form.project === null) return null;
      return {
        command: 'orchestrator_start',
        args: { project: form.project, agent: form.agent, ...size, repository: form.repoPath, ...account },
      };
    case 'project':
      if (form.project === null) return null;
      return { command: 'orchestrator_start', args: { project: form.project, agent: form.agent, ...size, ...account } };
    case 'main':
      return { command: 'main_orchestrator_start', args: { agent: form.agent, ...size, ...account } };
  }
}

const blankToNull = (text: string | null): string | null => {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
};

// The arguments of `models_set` when the form's model or effort differs from the app's saved
// choice, else null (nothing to save). Only apps with a model list have a saved choice.
export function modelsSetArgs(agent: AgentKind, saved: ModelsFile | null, form: Pick<StartForm, 'model' | 'effort'>):
  ArgsOf<'models_set'> | null {
  const app = agentInfo(agent).modelApp;
  if (app === null) return null;
  const now = saved?.[app] ?? { model: null, effort: null };
  const model = blankToNull(form.model);
  const effort = blankToNull(form.effort);
  if (model === blankToNull(now.model) && effort === blankToNull(now.effort)) return null;
  const args: ArgsOf<'models_set'> = { vendor: app };
  if (model !== null) args.model = model;
  if (effort !== null) args.effort = effort;
  return args;
}

export interface RepositoryChoice {
  project: string;
  name: string;
  path: string;
  // "none", "private" or "shared": a folder without history can't give an agent a worktree.
  history: string;
}

export interface ProjectChoices {
  // The projects that are not put away, in list order, and their repositories.
  projects: string[];
  repositories: RepositoryChoice[];
}

export function projectChoices(answer: ProjectsAnswer | null): ProjectChoices {
  const projects = (answer?.projects ?? []).filter((p) => !p.archived);
  return {
    projects: projects.map((p) => p.name),
    repositories: projects.flatMap((p) =>
      p.repositories.map((r) => ({ project: p.name, name: r.name, path: r.path, history: r.history }))),
  };
}

// One repository may belong to two projects: the pair names the choice.
export const repositoryKey = (r: RepositoryChoice): string => `${r.project}\n${r.path}`;

// Where an agent works by default: a worktree of its own where the folder keeps history, else the
// folder itself. A plain shell works in the checkout: it is the person's own terminal there.
export const defaultIsolation = (history: string | undefined, agent: AgentKind): Isolation =>
  history === 'none' || agent === 'shell' ? 'checkout' : 'worktree';

// How a session stands, in a few words: an ended one says what ended it rather than its exit code.
export const sessionState = (session: SessionView, stoppedByYou = false): string => endedState(session, stoppedByYou);

// The sessions the person stopped in this window.
export const stoppedByYou = new Set<string>();

// Stops the session for the person: its end is then told as theirs, unless the stop is refused
// (the refusal is passed on).
export function stopForYou(id: string): Promise<void> {
  stoppedByYou.add(id);
  return call('session_stop', { id }).then(() => {}, (e) => {
    stoppedByYou.delete(id);
    throw e;
  });
}

// What the program says can still be done with an ended session: whether its working folder is
// still there (a helper whose work has landed has none), why Resume would not start it again (null
// when it would), and whether work of its waits to land.
export interface EndedOffers {
  folder: boolean;
  resume: string | null;
  waiting: boolean;
}

// What a session's pane offers. A running session is talked to, queued for, stopped, and runs on a
// model and an account; an ended one offers only what can still be done with it, once the program
// has said what that is (`offers`, null until then): its review while its folder is there, Land
// while work of its waits to land, Resume while it can go on, the model of its next start only
// then, and no account, since nothing of it runs to be carried on under another.
export interface PaneOffers {
  queue: boolean;
  stop: boolean;
  account: boolean;
  model: boolean;
  review: boolean;
  land: boolean;
  resume: boolean;
  // Dismiss and Clear away.
  end: boolean;
}

export function paneOffers(session: SessionView, offers: EndedOffers | null): PaneOffers {
  const talks = session.agent === 'claude' || session.agent === 'codex';
  // An agent of Claude Code or Codex runs on a model of its vendor, under one of its accounts.
  const vendorAgent = talks && session.role !== 'service' && session.role !== 'terminal';
  if (session.live) {
    const typed = session.agent !== 'shell';
    return { queue: typed, stop: true, account: vendorAgent, model: vendorAgent, review: true, land: false, resume: false,
      end: false };
  }
  const resumes = offers !== null && offers.resume === null;
  return {
    queue: false,
    stop: false,
    account: false,
    model: vendorAgent && resumes,
    // Until what it offers is known, an open review stays: most ended sessions keep their folder.
    review: offers === null || offers.folder,
    land: offers !== null && offers.folder && offers.waiting && session.worktree && session.role === 'agent',
    resume: resumes,
    end: offers !== null,
  };
}

// The seat a session sits in, as the list names it.
export function seatText(session: SessionView): string {
  switch (session.role) {
    case 'agent':
      return 'helper';
    case 'orchestrator':
      return session.level === 'main' ? 'main orchestrator'
        : session.level === 'project' ? 'project orchestrator'
          : session.level === 'repository' ? 'repository orchestrator' : 'orchestrator';
    case 'terminal':
      return 'terminal';
    default:
      return session.role;
  }
}

// What tells a session apart from others under the same label: the first line of the task it was
// last given, when the program knows one, else its worktree's branch; null for neither. The label
// itself is the program's and stays as it is.
export function sessionTell(session: SessionView, task: string | null = null): string | null {
  if (task) return task;
  return session.worktree && session.branch ? session.branch : null;
}

// A label with what tells its session apart after it: "Claude Code · shop (Fix the cart)".
export const namedWith = (label: string, tell: string): string => `${label} (${tell})`;

// A session's name where a sentence names it: its label, with what tells it apart (its task, else
// its branch) after it when there is such a thing.
export function toldApartName(session: SessionView, task: string | null = null): string {
  const tell = sessionTell(session, task);
  return tell === null ? session.label : namedWith(session.label, tell);
}

// Which of a sentence's mentions of its session's label are the session: the first, or each (a
// sentence that quotes words of the program's naming it again, as a settled question's sentence
// quotes its answer: "… · shop's question settled: … · shop ended before this was answered; …").
export type Mentions = 'first' | 'each';

// One of the program's sentences about `session`, which name it by its label, with the session
// named apart instead (its label's first whole occurrence, or each). A sentence that does not hold
// the label, or that already says what tells the session apart (a start "on" its branch), stays as
// it is.
export function namedApart(sentence: string, session: SessionView | null | undefined, task: string | null = null,
  mentions: Mentions = 'first'): string {
  if (!session) return sentence;
  return labelNamedApart(sentence, session.label, sessionTell(session, task), mentions);
}

// The same for a session known by its label and what tells it apart (`tell`), listed or not.
export function labelNamedApart(sentence: string, label: string, tell: string | null, mentions: Mentions = 'first'):
  string {
  if (label === '' || tell === null || sentence.includes(tell)) return sentence;
  const word = /[\p{L}\p{N}_-]/u;
  let named = '';
  let from = 0;
  for (let at = sentence.indexOf(label); at >= 0; at = sentence.indexOf(label, at + 1)) {
    const end = at + label.length;
    if (end < sentence.length && word.test(sentence[end])) continue;
    named += sentence.slice(from, at) + namedWith(label, tell);
    from = end;
    if (mentions === 'first') break;
  }
  return named + sentence.slice(from);
}

// Each session's name where a list names sessions in one line (the palette, a choice of sessions):
// its label, and where another session of the list carries the same label, what tells it apart
// after it (its task or branch, else when it started).
export function distinctNames(sessions: SessionView[], tasks: ReadonlyMap<string, string> = new Map()):
  Map<string, string> {
  const count = new Map<string, number>();
  for (const s of sessions) count.set(s.label, (count.get(s.label) ?? 0) + 1);
  return new Map(sessions.map((s) => {
    if (count.get(s.label) === 1) return [s.id, s.label];
    const when = startedText(s.startedAt);
    const tell = sessionTell(s, tasks.get(s.id) ?? null) ?? (when.startsWith('started') ? when : `started ${when}`);
    return [s.id, namedWith(s.label, tell)];
  }));
}

// Where a session works: its branch and whether the checkout is its own. Orchestrators work in a
// folder the program writes for them; a plain terminal simply in the folder it was opened in. An
// ended helper whose work landed says so: its worktree went with the landing.
export function sessionPlace(session: SessionView, landed = false): string {
  const where = sessionWhere(session, landed);
  return session.branch ? `${session.branch} · ${where}` : where;
}

// Whether the checkout a session works in is its own, without its branch.
export function sessionWhere(session: SessionView, landed = false): string {
  if (landed && session.worktree && !session.live) return 'its work landed';
  return session.worktree ? 'own worktree'
    : session.role === 'orchestrator' ? 'orchestrator folder'
      : session.role === 'agent' || session.role === 'reader' ? 'in the checkout' : 'in the folder';
}

// The accounts a session runs under, as far as they are known: those it was started with; none
// named for one started here (it runs on the app's own sign-in); unknown for one found again after
// a restart, which nobody told under which account it was started.
// One account as the session line names it: "as Work", or an app's usual account as "Claude Code as
// usual" (its label is the app's name and "as usual").
function accountPhrase(a: AccountRef): string {
  const label = a.label || a.id;
  const usual = / · (as usual)$/.exec(label);
  return usual ? `${label.slice(0, usual.index)} ${usual[1]}` : `as ${label}`;
}

export function accountsText(session: SessionView): string {
  // A plain shell is the person's own: it runs under no agent account of theirs.
  if (session.agent === 'shell') return '';
  if (session.accounts.length > 0) return session.accounts.map(accountPhrase).join(', ');
  return session.startedAt > 0 ? '' : 'account: unknown';
}

// The start time as the person reads it: the time of day for today, else the date as well.
export function startedText(startedAt: number, now: Date = new Date()): string {
  // A session found again after a restart may not know when it started.
  if (!(startedAt > 0)) return 'started: unknown';
  const at = new Date(startedAt * 1000);
  const time = at.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return at.toDateString() === now.toDateString()
    ? time
    : `${at.toLocaleDateString(undefined, { day: 'numeric', month: 'short' })} ${time}`;
}
