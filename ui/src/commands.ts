// Every command the interface calls, with what it sends and what the program answers: the one
// contract between the page and the native side. A call is made through `call`, so a name that is
// not here, or arguments of the wrong shape, do not build; the answer's type comes from here and
// is declared nowhere else.

import { invoke } from './bridge';
import type { InboxCard, Pressed } from './rooms/inbox/inbox';
import type { ClaudeProofs, GateDecision } from './connectors';
import type { C2Answer, C2Engine, C2Event, C2Summary } from './rooms/team/structured';
import type {
  AffectedSession, AutoUpdate, AutoUpdateReport, Catalogue, ExtensionEntry, LibraryState, RestartReport, StoreOffer,
  WaitingChange,
} from './rooms/extensions/extensions';
import type { NativeCommandName } from './generated/command-names';

// What the program answers for a command whose part is not built yet.
export const NOT_BUILT_YET = 'This part of Morvik is not built yet.';

// The person's step-away, as `away.json` keeps it (times in seconds since 1970).
export interface AwayGrant {
  kind: 'land' | 'stop';
  project: string;
  card?: string;
  words: string;
  at: number;
}
export interface Away {
  at: number;
  backAt: number | null;
  lastWords: { text: string; to: string; at: number } | null;
  popped: boolean;
  back: number | null;
  grants: AwayGrant[];
  reach: 'main-chat' | 'needs-you';
}
// The Before you go sheet: what needs the person, what goes on and what will not move while they
// are away, the machine's room and the plans' use.
export interface WorkLine {
  title: string;
  project: string | null;
  who: string | null;
  state: string;
  waitsOnCard: string | null;
  why: string[];
}
export interface BeforeYouGo {
  questions: InboxCard[];
  approvals: InboxCard[];
  canWait: number;
  plan: WorkLine[];
  notTonight: WorkLine[];
  spend: { memory: string; disk: string; accounts: { name: string; says: string; at: number | null }[]; why: string[] };
  setAside: string[];
  away: Away | null;
  problems: string[];
}
// One line of the morning brief: the plain words, and the details behind them shown on request.
export interface BriefLine {
  words: string;
  project: string | null;
  at: number | null;
  why: string[];
}
export interface MorningBrief {
  away: Away;
  until: number;
  built: { title: string; project: string | null; tested: string; words: string; why: string[] }[];
  checks: BriefLine[];
  landed: BriefLine[];
  toInstall: InboxCard[];
  blockers: BriefLine[];
  waiting: InboxCard[];
  recorded: BriefLine[];
  noticed: BriefLine[];
  commits: BriefLine[];
  helpers: { label: string; project: string | null; state: string }[];
  night: BriefLine[];
  recordFrom: number | null;
  setAside: string[];
  problems: string[];
}
export type BackIn = 'about-8-hours' | 'a-few-hours' | 'about-a-day' | 'a-few-days' | 'about-a-week' | 'not-sure';

export interface Person {
  name: string;
  standing: string;
}

// ---- The work board, the team view and the event history ----

export type ItemStatus = 'Starting' | 'Working' | 'Waiting' | 'Needs you' | 'Blocked' | 'Finished' | 'Landed' |
  'Stopped' | 'Paused' | 'Quiet' | 'Investigating';
export type ItemGroup = 'needs-you' | 'working' | 'next' | 'done';

export interface Seat {
  level: 'main' | 'project' | 'repository';
  project: string | null;
  repository: string | null;
}

export interface BoardItem {
  id: string;
  seat: Seat;
  title: string;
  work: { kind: string } & Record<string, unknown>;
  owner: { session: string; label: string; role: string; level: string | null } | null;
  status: ItemStatus;
  startedAt: number | null;
  group: ItemGroup;
  evidence: {
    commit: { sha: string; branch: string } | null;
    tests: { passed: number; failed: number; suite: string } | null;
    pictures: string | null;
  };
  waitingOn: { card: string } | { reason: string } | null;
  createdAt: number;
  changedAt: number;
  investigation?: boolean;
  findings?: string;
  picked?: string;
}

export interface TeamMember {
  session: string;
  label: string;
  role: 'agent' | 'orchestrator';
  level: 'main' | 'project' | 'repository' | null;
  reportsTo: string;
  project: string | null;
  repository: string | null;
  status: ItemStatus;
  live: boolean;
  current: { id: string; title: string } | null;
  agents: number | null;
}

export type NotADecision = 'note' | 'gate' | 'plan';
export type ComingBackPurpose = 'what' | 'continue' | 'carry-on';

export interface HandMatch {
  repository: string;
  id: string;
  position: string;
  by: string;
}

export interface ToolCall {
  session: string;
  label: string;
  method: string;
  tool: string | null;
  ok: boolean;
  problem: string | null;
  at: number;
}

export interface Idea {
  id: string;
  at: number;
  kind: 'idea' | 'broken' | 'confusing';
  about: 'unsure' | 'brain' | 'ide';
  room: string;
  text: string;
  sent?: number;
}
export interface Ideas {
  waiting: Idea[];
  sent: Idea[];
}

export interface LogEvent {
  at: number;
  kind: string;
  project?: string;
  repository?: string;
  session?: string;
  label?: string;
  by?: string;
  summary: string;
  payload?: unknown;
  // The sentence the person reads: the summary, naming its subject once.
  sentence: string;
}

export interface HistoryStats {
  files: number;
  bytes: number;
  cap: number;
  days: { day: string; bytes: number }[];
  from: number | null;
  to: number | null;
  month: string;
  reads: { who: string; how: string; times: number }[];
  notCounted: string;
}

// ---- Machine care and diagnostics ----

// One line of the diagnostics log: a note (given `count` times within a minute) or a crash.
export interface LogLine {
  at: number;
  kind: string;
  part: string;
  message: string;
  count: number;
}

export interface DiagnosticsReport {
  made: number;
  facts: Record<string, unknown>;
  lines: LogLine[];
  leftOut: number;
  ideas: unknown[];
}

export type SendOutcome =
  | { kind: 'sent'; id: string }
  | { kind: 'refused' | 'tooLarge' | 'tooMany' }
  | { kind: 'notReady'; status: number }
  | { kind: 'unreachable'; detail: string };

export interface DiagnosticsFacts {
  unsent: number;
  file: string;
  gate: string;
}

export type MemoryKind =
  'core' | 'extensions' | 'window' | 'helper' | 'startedUnknown' | 'otherApps' | 'notReadable' | 'kernel';

export interface MemoryNode {
  kind: MemoryKind;
  label: string;
  project: string | null;
  session: string | null;
  pids: number[];
  privateBytes: number | null;
  unreadable: number;
}

export interface MemoryUsage {
  at: number;
  nodes: MemoryNode[];
  projects: { name: string; privateBytes: number }[];
  ideBytes: number;
}

// What the orchestrator loop sees of the machine: who holds and waits for the shared resources
// such as the compile slot, the memory by agent, and the free disk when the loop knows it.
export interface MachineFacts {
  holdings: { resource: string; holder: string; since: string; minutes?: number; stale: boolean; line: string }[];
  waiting: { who: string; resource: string; since: string; holder?: string; line: string }[];
  memory: { agent: string; orchestrator: string; sessions: number; mb: number }[];
  freeDiskMb?: number;
}

export type SlotState =
  | { state: 'unknown' }
  | { state: 'free'; waiting: string[] }
  | { state: 'held'; holder: string; command: string; minutes_held: number; minutes_declared: number;
      waiting: string[]; stale: boolean };

export interface MachineSnapshotAnswer {
  snapshot: {
    freeMb: number | null;
    totalMb: number | null;
    freeDiskMb: number | null;
    commitHeadroomMb: number | null;
    slot: SlotState;
    slotGateMb: number | null;
    compiles: string[];
  };
  // The heavy-window judgement and the lines the person reads beside it.
  report: string;
}

// One look at what the program's own work holds on the machine (nothing is removed by a look).
export interface CareLeftover {
  id: string;
  pid: number;
  name: string;
  processes: number;
  bytes: number;
  morviks: boolean;
  from: string;
}

export interface CareLook {
  freeDiskMb: number | null;
  freeMemoryMb: number | null;
  orphans: { dir: string; workspaces: string[]; bytes: number }[];
  kept: string[];
  npmCache: string | null;
  npmBytes: number | null;
  leftovers: CareLeftover[];
  runningKept: string[];
  runningUnread: string | null;
  floorMb: number;
  worktrees: { path: string; repository: string; branch: string | null; kind: 'helper' | 'release'; bytes: number;
    measured: boolean; why: string }[];
  worktreesKept: string[];
  tempCount: number;
  tempBytes: number;
  tempMeasured: boolean;
  tempRecent: number;
  yours: { label: string; path: string; bytes: number; measured: boolean }[];
  job: { id: string; what: string; by: string; started: number; finished: number | null; lines: string[];
    outcome: string | null; failed: boolean } | null;
  unread: string[];
}

// ---- Checkpoints ----

export interface CheckpointEntry {
  path: string;
  kind: 'checkout' | 'worktree' | string;
  branch: string | null;
  head: string | null;
  snapshot: string;
}

export interface Checkpoint {
  id: string;
  project: string;
  label: string;
  automatic: boolean;
  at: number;
  entries: CheckpointEntry[];
  passedBy?: string[];
}

// One git worktree of a repository: the main checkout first, then the linked ones in git's order.
export interface Worktree {
  path: string;
  branch: string | null; // null for a detached HEAD
  head: string;
  main: boolean;
}

// What an agent session changed, by scope (everything on its branch, its commits, what it has
// not committed, since its turn began).
export type DiffScope = 'branch' | 'commits' | 'uncommitted' | 'lastTurn';

export interface DiffFile {
  path: string;
  status: 'added' | 'deleted' | 'modified';
  added: number | null; // null for a binary file
  removed: number | null;
}

export interface DiffChanges {
  scope: DiffScope;
  files: DiffFile[];
  added: number;
  removed: number;
  note: string | null;
}

export interface DiffOverlap {
  repository: string;
  path: string;
  helpers: string[]; // "{label} ({id})"
}

export interface StepDiff {
  step: number;
  file: string;
  patch: string;
}

export interface CheckpointPlace {
  path: string;
  kind: 'checkout' | 'worktree';
  branch: string | null;
  branchNow: string | null;
  head: string | null;
  headNow: string | null;
  files: DiffFile[];
  added: number;
  removed: number;
  problem: string | null;
}

export interface RewindAnswer {
  undo: string;
  restored: string[];
  skipped: string[];
}

// ---- The plan ----

export type DocumentState = 'absent' | 'empty' | 'written';

export interface PlanDocument {
  kind: string;
  rel: string;
  about: string;
  state: DocumentState;
  text: string | null;
  // The mark of the bytes read, handed back as `opened` when an edit of it is saved; null when unread.
  sha256: string | null;
}

export interface PlanEntry {
  name: string;
  title: string;
  rel: string;
  state: DocumentState;
  text: string;
  sha256: string;
}

export interface PlanCollection {
  kind: string;
  rel: string;
  about: string;
  state: DocumentState;
  entries: PlanEntry[];
}

export interface PlanTask {
  line: number;
  text: string;
  done: boolean;
  repository: string | null;
  sentAt: number | null;
  helper: string | null;
  helperSession: string | null;
  helperLive: boolean;
}

export interface PlanReference {
  line: number;
  kind: 'link' | 'file' | 'note' | string;
  label: string;
  target: string | null;
  note: string | null;
}

export interface DesignPlan {
  home: string;
  documents: PlanDocument[];
  collections: PlanCollection[];
  tasks: PlanTask[];
  references: PlanReference[];
}

// ---- Landing ----

// One session's work that can land, as the landing plan lists it.
export interface LandingPlanEntry {
  session: string;
  label: string;
  repository: string;
  repositoryPath: string;
  uses: string[];
  branch: string;
  worktree: string;
  base: string;
  ahead: number;
  uncommitted: number;
  live: boolean;
  checks: string | null;
  look: boolean;
  push: boolean;
  origin: boolean;
}

// What a landing made of one session's work.
export interface LandingResult {
  session: string;
  repository: string;
  branch: string;
  checks: string | null;
  checksPassed: boolean;
  checksOutcome: 'clean' | 'note' | 'attention' | 'blocking' | 'could-not-run' | 'unchecked' | null;
  attention: string | null;
  checkOutput: string;
  commit: string | null;
  problem: string | null;
  look: string | null;
  kept: string | null;
  theirFiles: string[];
  aside: string | null;
  pushed: string | null;
  // The history's sentence of how this work ended, naming the helper; empty for work only looked at.
  said: string;
}

// How a landing goes while it runs (the `landing-progress` event): one sentence, and the kind of
// the event it tells ("checks", "landed", "landing-stopped"), or "step" for a step under way.
export interface LandingProgress {
  session: string;
  repository: string;
  kind: 'step' | 'checks' | 'landed' | 'landing-stopped';
  said: string;
}

// ---- Projects and repositories ----

export type History = 'none' | 'private' | 'shared' | string;

export interface RepositoryState {
  name: string;
  path: string;
  present: boolean;
  branch: string | null;
  hasBrain: boolean;
  agentsUnconnected: boolean;
  uses: string[];
  accounts: Record<string, string>;
  history: History;
}

export interface Archived {
  at: number;
  by: string;
}

export interface ProjectState {
  name: string;
  repositories: RepositoryState[];
  accounts: Record<string, string>;
  archived?: Archived;
}

// The project list, as `projects_list` and every command that changes the list answer it.
export interface ProjectsAnswer {
  file: string;
  projects: ProjectState[];
  problem: string | null;
}

export interface RecentProject {
  name: string;
  lastAt: number | null;
  last: string | null;
  lastSession: string | null;
}

export interface RecordsLocation {
  folder: string;
  chosen: boolean;
}

export type Keep = 'private' | 'plain';

export interface Arrival {
  path: string;
  name: string;
  branch: string | null;
  hasBrain: boolean;
  preview: string | null;
  tokens: boolean;
  leftWorktrees: number;
  remote: string | null;
  history: History;
}

export interface SourceAnswer {
  kind: 'folder' | 'remote';
  name: string;
  path: string;
  arrival: Arrival | null;
  cloneUrl: string | null;
  web: string | null;
  home: string | null;
  alreadyHere: boolean;
  problem: string | null;
}

// A folder that joined a project: the new list, and what the folder brought.
export interface AddedAnswer {
  projects: ProjectsAnswer;
  arrival: Arrival;
}

export interface FolderSuggestion {
  folder: string;
  home: string;
  taken: boolean;
}

export interface GitHubRow {
  account: string;
  accountLabel: string;
  fullName: string;
  description: string | null;
  private: boolean;
  updated: string;
  url: string;
  web: string;
  local: string | null;
}

export interface GitHubList {
  repos: GitHubRow[];
  problems: string[];
}

// ---- A project's rooms ----

export interface LayoutAnswer {
  lastRoom?: string;
  rooms: Record<string, unknown>;
  problem: string | null;
}

// ---- Accounts ----

export type Vendor = 'claude' | 'codex' | 'github';

export interface Account {
  id: string;
  vendor: Vendor;
  label: string;
  folder?: string;
  who?: string;
  plan?: string;
}

export interface AccountsView {
  accounts: Account[];
  everywhere: Partial<Record<Vendor, string>>;
}

// ---- Agent sessions ----

export type AgentKind = 'claude' | 'codex' | 'gemini' | 'shell';
export type Isolation = 'worktree' | 'checkout';
export type SessionRole = 'agent' | 'orchestrator' | 'service' | 'terminal' | 'reader';

export interface AccountRef {
  vendor: string;
  id: string;
  label: string;
}

// One message waiting for, or on its way to, a session.
export interface QueuedWords {
  from: string;
  text: string;
  at: number;
}

// Where a session's messages stand.
export interface TurnView {
  betweenSteps: boolean;
  held: QueuedWords[];
  goingIn: QueuedWords[];
  givenBack: QueuedWords[];
  waitingInBox: boolean;
  unconfirmed: QueuedWords[];
}

export interface DetectedAgent {
  kind: AgentKind;
  label: string;
  path: string | null;
}

// Work handed down to an orchestrator, and when it counts as done.
export interface Goal {
  id: string;
  at: number;
  from: string;
  fromSigned: string;
  project: string;
  repository?: string;
  title: string;
  doneWhen: string;
  deliveredTo?: string;
  deliveredAt?: number;
}

export interface HeldEntry {
  session: string;
  label: string;
  queued: QueuedWords[];
}

export interface Attachment {
  kind: 'folder' | 'image' | 'file';
  name: string;
  path: string;
  mention: string;
  preview?: string;
}

export interface SessionModelView {
  on: { model: string | null; effort: string | null };
  pending: { model: string | null; effort: string | null } | null;
  offers: { id: string; label: string; efforts: string[] }[];
  canChange: boolean;
  why: string | null;
  source: 'app' | 'cache' | 'help' | 'nowhere' | 'fixed';
  listNote: string | null;
  canRetry: boolean;
  canRestart: boolean;
  restartWhy: string | null;
  midTurn: boolean;
}

export interface ConductView {
  paused: { at: number; by: string } | null;
  waking: boolean;
}

// One frame size of the design room and the look check.
export interface FrameSize { name: string; width: number; height: number }

// The design room opened on a repository: its design session, worktree, preview, sizes and pages.
export interface DesignRoomView {
  repository: string;
  repositoryPath: string;
  project: string | null;
  session: string;
  worktree: string;
  branch: string | null;
  preview: string;
  sizes: FrameSize[];
  pages: string[];
}

// One page at one size in a look check: new (nothing approved yet), same, or differs (with how many
// pixels, how many of them outside where the change applies, and the marked picture).
export interface LookShot {
  page: string;
  size: FrameSize;
  state: 'new' | 'same' | 'differs';
  pixels: number;
  outside: number | null;
  resized: boolean;
  now: string;
  approved: string | null;
  marked: string | null;
  keeps: string;
}

export interface LookReport {
  id: string;
  repository: string;
  dir: string;
  shots: LookShot[];
  passes: boolean;
  summary: string;
}

// A project's design tokens: the repository that provides them, each token with its custom
// property and CSS, and the state of every stylesheet copy.
export interface DesignTokenView { name: string; var: string; kind: string | null; css: string; description: string | null }
export interface TokenCopy { repository: string; dir: string; state: 'in-step' | 'out-of-step' | 'missing' }
export interface TokensView {
  project: string;
  provider: string | null;
  providerPath: string | null;
  tokens: DesignTokenView[];
  copies: TokenCopy[];
  problem: string | null;
}

export interface DesignFrame { key: string; preview: string; size: FrameSize }

// One inspected property of an element: its computed value, the declaration that sets it and
// whether that declaration is written in exactly one place.
export interface StyleRow {
  property: string;
  value: string;
  declared: string | null;
  declaredValue: string | null;
  rule: string | null;
  inherited: boolean;
  file: string | null;
  line: number | null;
  var: string | null;
  token: string | null;
  exact: boolean;
  whyNot: string | null;
}

export interface StyleInspection {
  frame: string;
  preview: string;
  repository: string;
  repositoryPath: string;
  project: string | null;
  selector: string;
  tag: string;
  size: FrameSize;
  rows: StyleRow[];
}

export interface StyleEditView {
  property: string;
  file: string;
  line: number;
  rule: string;
  before: string;
  after: string;
  inspection: StyleInspection;
}

// A running preview of the person's application, as `previews_list` and `preview_start` answer it.
export interface PreviewView {
  id: string;
  repositoryPath: string;
  repositoryName: string;
  dir: string;
  session: string | null;
  server: string | null;
  url: string | null;
  state: 'starting' | 'ready' | 'failed';
  problem: string | null;
  label: string;
  activity: string | null;
  limited: string | null;
  mode: 'static' | 'live';
}

// What the person pointed at in a preview (or that they cancelled, or pressed a shortcut there).
export interface PreviewPick {
  id: string;
  preview: string;
  frame: string | null;
  repositoryPath: string;
  repositoryName: string;
  session: string | null;
  dir: string;
  cancelled: boolean;
  command: string | null;
  url: string;
  selector: string;
  tag: string;
  text: string;
  html: string;
  component: string | null;
  source: { file: string; line: number | null; how: string } | null;
  picture: string | null;
  pictureData: string | null;
}

// A rectangle of this page, in its pixels.
export type Rect = { x: number; y: number; width: number; height: number };

// The keys a page takes while the person points in it.
export type PointingKey = 'Enter' | 'Escape' | 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight';

// Where a picked element is written in the code, and how that was found.
export interface CodePlace {
  file: string;
  line: number | null;
  how: string;
}

// Why a line or a file is as it is: the commits that wrote it, the merges that landed them, the
// decisions they cite, and all of it said in one paragraph.
export interface Explanation {
  file: string;
  line: number | null;
  foundBy: string;
  origins: { hash: string; date: string; author: string; summary: string;
    landing: { hash: string; date: string; summary: string } | null }[];
  decisions: { id: string }[];
  citedNotInForce: string[];
  says: string;
}

// A page's console lines since a count the interface already has.
export interface PreviewConsole {
  lines: string[];
  upto: number;
  whole: boolean;
  kept: number;
}

export interface SessionView {
  id: string;
  role: SessionRole;
  project: string | null;
  repoPath: string;
  repoName: string;
  agent: AgentKind;
  label: string;
  cwd: string;
  branch: string | null;
  worktree: boolean;
  startedAt: number;
  live: boolean;
  exitCode: number | null;
  level: 'main' | 'project' | 'repository' | null;
  openedBy: string | null;
  accounts: AccountRef[];
  // Who ended it, when its end was not its program's own doing; absent otherwise.
  endedBy?: SessionEnd;
}

export type SessionEnd = 'person' | 'machine-care' | 'closing' | 'start' | 'still-running';

// What the event log tells of a session it names, listed or gone: the label it was known by, its
// own worktree's branch as its start told it, and whether its work landed.
export interface KnownSession {
  session: string;
  label: string;
  branch: string | null;
  landed: boolean;
}

// One orchestrator seat of the talk split: whether its talk is kept apart (`on`), whether the person
// ever chose, the live session in it, and the note of a loop that could not be told.
export interface SeatRow {
  seat: string;
  label: string;
  on: boolean;
  chosen: boolean;
  session: string | null;
  note: string | null;
}

// The AI apps with a saved model choice; the others have no model to choose.
export type ModelApp = 'claude' | 'codex';

export interface ModelChoice {
  model: string | null;
  effort: string | null;
}

export interface UpdatesAnswer {
  version: string;
  checkOnOpen: boolean;
  gate: string;
}

// What asking the update endpoint came to.
export type CheckAnswer =
  | { kind: 'newest' }
  | { kind: 'available'; version: string; notes: string }
  | { kind: 'notReady'; status: number }
  | { kind: 'unreachable'; detail: string };

// The `update-progress` payload: bytes received so far, and the announced length when there is one.
export interface UpdateProgress {
  done: number;
  total: number | null;
}

// One change a release brought, as the program keeps it with its pictures and clips.
export interface ReleaseRecord {
  id: string;
  kind: 'added' | 'fixed' | 'changed';
  title: string;
  for: string[];
  why: { item: string | null; report: string | null; decision: string | null };
  evidence: { kind: string; file: string; verified: boolean; from: string }[];
  showMe: { room: string; point: string } | null;
  limits: string[];
  detail?: string[];
  hero?: { headline: string; line: string };
  shipped: { version: string; label?: string | null; at: string; commit: string } | null;
  credit: { name: string | null; consented: boolean };
}

// `models_get` and `models_set` answer both apps' saved choices.
export type ModelsFile = Record<ModelApp, ModelChoice>;

// ---- The window and the viewer ----

export interface WindowSettingsAnswer {
  windowGlass: 'native' | 'material' | null;
  updatesButton: boolean;
  glassApplied: string | null;
  restartNeeded: boolean;
  windowsTransparencyOff: boolean | null;
}

export interface ViewerFile {
  name: string;
  path: string;
  kind: 'text' | 'markdown' | 'html' | 'image' | 'other';
  view: {
    rel: string;
    size: number;
    kind: 'text' | 'image' | 'large' | 'binary';
    text: string | null;
    dataUrl: string | null;
  } | null;
  refused: string | null;
}

// One checkout or worktree of a project's repository, and who is writing in it.
// A place on another machine, as Settings → Machines lists it (`id` and `project` null for an
// address only read).
export interface MachineEntry {
  id: string | null;
  address: string;
  name: string;
  host: string;
  user: string | null;
  path: string;
  project: string | null;
}

export interface FileRoot {
  repository: string;
  repositoryPath: string;
  path: string;
  kind: 'checkout' | 'worktree';
  branch: string | null;
  writers: string[];
}

// One entry of a listed folder; `rel` is relative to its root, with '/'.
export interface FolderEntry {
  name: string;
  rel: string;
  dir: boolean;
  size: number;
  ignored: boolean;
}

// A project file as the viewer shows it.
export interface FileView {
  rel: string;
  size: number;
  kind: 'text' | 'image' | 'large' | 'binary';
  text: string | null;
  dataUrl: string | null;
  writers: string[];
  // The mark of the bytes read, handed back as `opened` when an edit of it is saved.
  sha256: string | null;
}

// Where a typed path leads: a file of a project's repository, a file outside every project, or
// nowhere and why.
export type TypedPath =
  | { kind: 'project'; root: string; rel: string; project: string; repository: string }
  | { kind: 'outside'; path: string }
  | { kind: 'none'; why: string };

// A channel made in the page (`channel` in the bridge), sent as an argument and written to by the
// program while the command runs.
export interface ChannelRef {
  id: number;
}

// Where a project stands: run plain (its orchestrator set aside) or orchestrated, the marker of its
// current or last set-aside, and what happened while it was aside, told as lines.
export interface PlainAnswer {
  mode: 'plain' | 'orchestrated';
  marker: { at: number; checkpoint: string | null } | null;
  catchUp: CatchUpAccount | null;
  digest: string[];
}
// What changed while a project's orchestrator was set aside.
export interface OverlapRanges { start: number; lines: number }
export interface CatchUpAccount {
  project: string;
  marker: { at: number; checkpoint: string | null } | null;
  aside: boolean;
  until: number;
  touched: { who: string; repository: string; place: string; files: { path: string; status: string }[] }[];
  commits: { repository: string; who: string; commits: { branch: string | null; from: string | null; to: string;
    commits: { hash: string; subject: string }[] } }[];
  checks: { repository: string; at: number; checks: { script: string; passed: boolean; outcome?: string } }[];
  agents: { session: string; label: string; live: boolean; held: boolean; state: string; queued: number }[];
  places: unknown[];
  waiting: unknown[];
  overlaps: { repository: string; session: string; label: string; conflicts: string[];
    files: { path: string; person: OverlapRanges[]; agent: OverlapRanges[]; sameLines: boolean }[] }[];
  journal: unknown[];
  problems: string[];
}

// Whether the orchestrator loop is attached, and whether `loop.json` records a switch position.
export interface LoopState {
  on: boolean;
  running: boolean;
  switched: boolean;
  canTurnOn: boolean;
}

// The loop's live map: the projects, talks, loops and helpers, and the traffic between them.
export interface LiveMap {
  at: string;
  nodes: { id: string; kind: 'project' | 'talk' | 'loop' | 'helper'; label: string; project?: string;
    repository?: string; seat?: string; role?: string; state: string; line?: string; session?: string;
    memoryMb?: number; holds?: string[] }[];
  edges: { from: string; to: string; kind: string; recent: number; lastAt?: string }[];
  windowMinutes: number;
  buildSlot?: string;
  freeDiskMb?: number;
}

// What the loop took over of a project handed to it, with one line for the reader.
export interface TakenOver {
  project: string;
  line: string;
  [more: string]: unknown;
}

// A measurement an agent wrote down, with how it was made and what it does not cover (`at` in
// seconds since 1970).
export interface Observation {
  at: number;
  what: string;
  found: string;
  method: string;
  limits: string;
  who: string;
  on: string;
  about?: string;
}

// ---- Adopting the brain kit ----

export interface ScanPart { name: string; files: number; bytes: number }
export interface AdoptionScan {
  name: string;
  git: boolean;
  files: number;
  bytes: number;
  readableFiles: number;
  readableBytes: number;
  languages: { name: string; files: number; bytes: number; perMille: number }[];
  layout: ScanPart[];
  topFiles: string[];
  manifests: { path: string; kind: string; manager: string | null }[];
  commands: { run: string; does: string | null }[];
  entryPoints: string[];
  tests: number;
  agentSurfaces: string[];
  brain: { ai: boolean; aiFiles: string[]; stamp: string | null; engines: boolean };
  parts: ScanPart[];
  skipped: string[];
  capped: boolean;
}
export interface AdoptionEstimate {
  known: boolean;
  low: number;
  high: number;
  basis: string;
  unknown: string | null;
  chunks: ScanPart[];
}
export interface AdoptionSurface { path: string; label: string; action: string; exists: boolean }
export interface AdoptionPlan {
  kitVersion: string | null;
  reinstall: boolean;
  adds: string[];
  changes: { path: string; what: string }[];
  refused: string[];
  surfaces: AdoptionSurface[];
  exit: number;
  said: string[];
  estimate: AdoptionEstimate;
}
// What connecting the agents committed: the files it kept and the commit, or why none was made.
export interface AdoptionCommitted { at: number; written: string[]; commit: string | null; uncommitted: string | null }
export interface AdoptionStageRow { id: string; plain: string; state: string; detail: string | null }
export interface AdoptionState {
  path: string;
  name: string;
  hasBrain: boolean;
  node: null;
  problem: string | null;
  folder: string;
  scan: AdoptionScan | null;
  plan: AdoptionPlan | null;
  scaffold: { at: number; kitVersion: string | null; added: string[]; changed: string[]; exit: number; said: string[] } | null;
  wire: { at: number; consented: boolean; wrote: string[]; exit: number; said: string | null } | null;
  commit: { at: number; written: string[]; commit: string | null; uncommitted: string | null } | null;
  survey: { at: number; session: string; label: string; cwd: string } | null;
  surveyLive: boolean | null;
  surveyWritten: string[];
  verify: { at: number; severity: string; exit: number; placeholders: string[]; finished: boolean; summary: string } | null;
  cancelled: { at: number; stage: string } | null;
  running: string | null;
  stages: AdoptionStageRow[];
  next: string;
  interrupted: { at: number; stage: string } | null;
  // The last run's refusal or failure: the stage it stopped in and the run's end text.
  failed: { at: number; stage: string; reason: string } | null;
}
export interface KitState {
  carried: boolean;
  version: string | null;
  source: string | null;
  since: string | null;
  refreshed: unknown;
  timings: { engine: string; runs: number; medianMs: number; slowestMs: number }[];
  journal: string | null;
}

type None = Record<string, never>;

// ---- The table ----

export interface Commands {
  // The window shell's own calls.
  'plugin:app|version': { args: None; answer: string };
  'plugin:app|shell_version': { args: None; answer: string };
  'plugin:window|get_all_windows': { args: None; answer: string[] };
  'plugin:window|minimize': { args: None; answer: null };
  'plugin:window|toggle_maximize': { args: None; answer: null };
  'plugin:window|close': { args: None; answer: null };
  'plugin:window|start_dragging': { args: None; answer: null };
  'plugin:window|is_maximized': { args: None; answer: boolean };
  // With `multiple` the answer is the list of the paths chosen.
  'plugin:dialog|open': {
    args: { title: string; directory?: boolean; defaultPath?: string; multiple?: boolean };
    answer: string | null;
  };
  'plugin:dialog|message': { args: { title: string; message: string; kind: 'info' | 'warning' | 'error' }; answer: unknown };
  'plugin:event|emit': { args: { event: string; payload: unknown }; answer: null };

  projects_list: { args: None; answer: ProjectsAnswer };
  projects_recent: { args: None; answer: RecentProject[] };
  project_create: { args: { name: string }; answer: ProjectsAnswer };
  project_archive: { args: { name: string; away: boolean }; answer: ProjectsAnswer };
  project_remove: { args: { name: string }; answer: ProjectsAnswer };
  project_start: { args: { name: string; folder: string | null; keep: Keep }; answer: AddedAnswer };
  project_folder_suggest: { args: { name: string }; answer: FolderSuggestion };
  project_records: { args: { name: string }; answer: RecordsLocation };
  project_records_set: { args: { name: string; folder: string | null }; answer: RecordsLocation };
  repository_add: { args: { project: string; path: string }; answer: ProjectsAnswer };
  repository_remove: { args: { project: string; path: string }; answer: ProjectsAnswer };
  repository_uses: { args: { project: string; path: string; uses: string[] }; answer: ProjectsAnswer };
  history_start: { args: { path: string }; answer: ProjectsAnswer };
  source_read: { args: { project: string; input: string }; answer: SourceAnswer };
  repository_add_from: {
    args: { project: string; input: string; keep?: Keep; into?: string; onEvent?: ChannelRef };
    answer: AddedAnswer;
  };
  github_repositories: { args: { project: string }; answer: GitHubList };

  layout_get: { args: { project: string }; answer: LayoutAnswer };
  layout_set_last_room: { args: { project: string; room: string }; answer: unknown };
  layout_set_room: { args: { project: string; room: string; memory: Record<string, unknown> }; answer: unknown };
  // Forgets how one room of a project was left (its memory), or the whole project's rooms.
  layout_forget: { args: { project: string; room?: string | null }; answer: null };
  // Where the person's attention is, for the agents that ask (the program stamps the time and mode).
  focus_set: { args: { focus: { project: string | null; room: string | null; root: string | null; file: string | null } };
    answer: null };

  accounts_list: { args: None; answer: AccountsView };
  account_add: { args: { vendor: Vendor; label: string }; answer: SessionView };
  account_rename: { args: { id: string; label: string }; answer: AccountsView };
  account_remove: { args: { id: string }; answer: AccountsView };
  account_choose: {
    args: { vendor: Vendor; account?: string; project?: string; repository?: string };
    answer: AccountsView;
  };
  account_sign_in: { args: { id: string }; answer: SessionView };
  // What the vendor's own program says of the account; the program is stopped if it hangs.
  account_status: { args: { id: string }; answer: AccountStatus };
  // How much of each agent account's plan is used, as its own program said it, and when.
  accounts_usage: { args: None; answer: UsageReading[] };

  sessions_list: { args: None; answer: SessionView[] };
  // The first line of the task each session was last given (by an orchestrator that started it or
  // sent it new work), for the sessions that have one.
  sessions_tasks: { args: None; answer: { session: string; task: string }[] };
  sessions_known: { args: None; answer: KnownSession[] };
  session_start: {
    args: {
      request: { repoPath: string; agent: AgentKind; isolation: Isolation; cols: number; rows: number };
      account?: string;
      onEvent?: ChannelRef;
    };
    answer: SessionView;
  };
  orchestrator_start: {
    args: {
      project: string; agent: AgentKind; cols: number; rows: number; repository?: string; account?: string;
      onEvent?: ChannelRef;
    };
    answer: SessionView;
  };
  main_orchestrator_start: {
    args: { agent: AgentKind; cols: number; rows: number; account?: string; onEvent?: ChannelRef };
    answer: SessionView;
  };
  session_stop: { args: { id: string }; answer: unknown };
  // An ended session started again in its folder, continuing its conversation, under a new id.
  session_resume: { args: { id: string; cols: number; rows: number; onEvent?: ChannelRef }; answer: SessionView };
  // What an ended session still offers: whether its working folder is there (its worktree goes once
  // its work has landed), and why Resume would not start it again (null when it would).
  session_offers: { args: { id: string }; answer: { folder: boolean; resume: string | null } };
  // An ended session taken off the list with everything kept for it.
  session_dismiss: { args: { id: string }; answer: null };
  // The person's words for a session's next step, and where they stand.
  session_turn: { args: { id: string }; answer: TurnView };
  session_queue: { args: { id: string; text: string; typed?: boolean }; answer: TurnView };
  session_unqueue: { args: { id: string; index: number }; answer: TurnView };
  session_stop_and_send: { args: { id: string; text: string; typed?: boolean }; answer: TurnView };
  session_take_given_back: { args: { id: string }; answer: QueuedWords[] };
  // A reader asked about a file or folder, an agent program installed in a service terminal, an
  // ended helper cleared away.
  session_read: {
    args: { repoPath: string; agent: AgentKind; cols: number; rows: number; onEvent?: ChannelRef; account?: string };
    answer: SessionView;
  };
  agent_install: { args: { vendor: 'claude' | 'codex' }; answer: SessionView };
  session_clear: { args: { id: string }; answer: string };
  // A session's screen as text, its last lines (at most 200).
  session_screen: { args: { id: string; lines: number }; answer: string };
  // Carrying a vendor agent on under another account, or as another app: answered with the
  // program's sentence of why it does not.
  session_switch_account: { args: { id: string; account: string }; answer: null };
  session_carry_on: { args: { session: string; agent: AgentKind }; answer: null };
  // The person is typing to the session (in a box of the window, not its terminal); the words the
  // session took in without confirming they arrived, taken back.
  session_typing: { args: { id: string }; answer: null };
  session_take_unconfirmed: { args: { id: string }; answer: QueuedWords[] };
  // The agent programs this computer has, and where.
  agents_detect: { args: None; answer: DetectedAgent[] };
  // The goals handed down to a project's orchestrators, newest first.
  goals_list: { args: { project: string }; answer: Goal[] };
  // The helpers held back, with the messages that wait for each.
  held_list: { args: None; answer: HeldEntry[] };
  // Files, folders and pasted things attached to a message, and the system's own voice typing.
  attachment_describe: { args: { session: string; paths: string[] }; answer: Attachment[] };
  attachment_save: { args: { session: string; name: string; data: string }; answer: Attachment };
  voice_typing: { args: None; answer: null };
  // The model a session runs on, and the one waiting for its next start.
  session_model: { args: { id: string; fresh: boolean }; answer: SessionModelView };
  session_model_set: { args: { id: string; model?: string; effort?: string }; answer: SessionModelView };
  session_model_cancel: { args: { id: string }; answer: SessionModelView };
  session_model_restart: { args: { id: string; stopTurn: boolean }; answer: SessionView };
  // A project team's conduct: paused or not, and whether its orchestrator is woken.
  conduct_view: { args: { project: string }; answer: ConductView };
  conduct_set_waking: { args: { project: string; on: boolean }; answer: ConductView };
  team_pause: { args: { project: string; on: boolean }; answer: ConductView };
  team_step_in: { args: { project: string; text: string; typed?: boolean }; answer: null };
  // A project's orchestrator set aside (a plain IDE) or brought back, and where the project stands.
  plain_set: { args: { project: string; on: boolean }; answer: PlainAnswer };
  plain_get: { args: { project: string }; answer: PlainAnswer };
  catch_up_get: { args: { project: string }; answer: PlainAnswer };
  session_attach: { args: { id: string; onEvent: ChannelRef }; answer: unknown };
  session_write: { args: { id: string; data: string }; answer: unknown };
  session_resize: { args: { id: string; cols: number; rows: number }; answer: unknown };
  models_get: { args: None; answer: ModelsFile };
  models_set: { args: { vendor: ModelApp; model?: string; effort?: string }; answer: ModelsFile };

  window_settings_state: { args: None; answer: WindowSettingsAnswer };
  window_settings_set: {
    args: { change: Partial<Pick<WindowSettingsAnswer, 'windowGlass' | 'updatesButton'>> };
    answer: WindowSettingsAnswer;
  };
  // The glass start-up put on the main window ("native" for either kind), or null for a solid one.
  window_glass: { args: None; answer: string | null };

  viewer_open: { args: { path: string }; answer: null };
  viewer_file: { args: None; answer: ViewerFile };
  viewer_markdown: { args: None; answer: string };
  viewer_preview_url: { args: None; answer: string };

  diagnostics_crash: { args: None; answer: LogLine | null };
  diagnostics_note: { args: { kind: string; part: string; message: string }; answer: null };
  diagnostics_prepare: { args: None; answer: DiagnosticsReport };
  diagnostics_text: { args: { note: string }; answer: string };
  diagnostics_save: { args: { note: string }; answer: string | null };
  diagnostics_send: { args: { note: string }; answer: SendOutcome };
  diagnostics_state: { args: None; answer: DiagnosticsFacts };
  memory_usage: { args: None; answer: MemoryUsage };
  // The same sample as a Markdown table with a heading line, to read or paste.
  memory_audit_table: { args: None; answer: string };
  // The system's build number, or null when it does not tell.
  windows_build: { args: None; answer: number | null };
  operations_machine: { args: None; answer: MachineFacts };
  machine_snapshot: { args: None; answer: MachineSnapshotAnswer };

  // ---- Checkpoints ----
  // A project's checkpoints, newest first; taking one by hand; going back to one (after an undo point).
  checkpoints_list: { args: { project: string }; answer: Checkpoint[] };
  checkpoint_create: { args: { project: string; label: string }; answer: Checkpoint };
  checkpoint_rewind: { args: { project: string; id: string }; answer: RewindAnswer };
  checkpoint_versus_now: { args: { project: string; id: string }; answer: CheckpointPlace[] };

  // ---- Reviewing agents' work ----
  diff_changes: { args: { session: string; scope: DiffScope }; answer: DiffChanges };
  diff_patch: { args: { session: string; scope: DiffScope; path: string }; answer: string };
  diff_mark_turn: { args: { session: string }; answer: null };
  diff_overlaps: { args: { project: string }; answer: DiffOverlap[] };
  step_diffs: { args: { session: string }; answer: StepDiff[] };
  // A file of the projects: its size and whether the session made it; null outside the projects.
  file_card: { args: { path: string; session?: string | null }; answer: { sizeBytes: number; madeByAgent: boolean } | null };

  // ---- Landing ----
  landing_plan: { args: { project: string; item?: string | null }; answer: LandingPlanEntry[] };
  landing_card_plan: { args: { project: string; item: string }; answer: LandingPlanEntry[] };
  landing_land: {
    args: { project: string; sessions: string[]; item?: string | null; aside?: boolean | null };
    answer: LandingResult[];
  };
  landing_check: {
    args: { project: string; sessions: string[]; item?: string | null; aside?: boolean | null };
    answer: LandingResult[] | null;
  };
  worktrees_list: { args: { path: string }; answer: Worktree[] };
  // Whether landing pushes a repository to its origin afterwards (on unless switched off).
  landing_push_set: { args: { path: string; on: boolean }; answer: null };

  // ---- Inbox ----
  inbox_list: { args: None; answer: InboxCard[] };
  inbox_settle_landed: { args: None; answer: string[] };
  inbox_answer: { args: { id: string; answer: string; pressed?: Pressed | null; ticked?: string[] }; answer: InboxCard };
  inbox_decline: { args: { id: string; reason: string }; answer: InboxCard };
  inbox_change_approve: { args: { id: string; into?: string }; answer: InboxCard };
  inbox_talk: { args: { id: string }; answer: InboxCard };
  // Keeping a card's offered decision (in the checkout, or on a line ahead), and committing it later.
  inbox_record: { args: { id: string; capture?: CaptureWords | null; line?: string | null }; answer: InboxCard };
  inbox_record_retry: { args: { id: string }; answer: InboxCard };
  inbox_draft_drop: { args: { id: string }; answer: InboxCard };
  // An offered decision answered as a note, a gate or a plan item; a dropped clause of a changing
  // decision dropped, kept as a decision of its own, or taken back.
  inbox_not_a_decision: { args: { id: string; what?: NotADecision }; answer: InboxCard };
  inbox_clause: { args: { id: string; index: number; choice: 'drop' | 'companion' | 'undo' }; answer: InboxCard };
  // The recorded decisions of a project that speak about a subject, and the person's word that they
  // acted against some of them anyway (kept in the event log).
  hand_check: { args: { project: string; subject: string }; answer: HandMatch[] };
  hand_override: { args: { project: string; what: string; against: string[]; why: string }; answer: null };
  // Who the person is: the name their decisions and answers are recorded under, and the standing
  // they assert. An empty name means nobody has said yet.
  person_get: { args: None; answer: Person };
  // Stepping away and back, and the step-away's settings while away.
  away_get: { args: None; answer: { away: Away | null; asked: number | null; now: number } };
  away_step: { args: { backIn: BackIn }; answer: Away };
  away_back: { args: None; answer: Away };
  away_before: { args: None; answer: BeforeYouGo };
  away_brief: { args: { popping: boolean }; answer: MorningBrief };
  away_reach: { args: { reach: Away['reach'] }; answer: Away };
  away_grant: { args: { kind: AwayGrant['kind']; project: string; card?: string | null }; answer: Away };
  away_withdraw: { args: { kind: AwayGrant['kind']; project: string; card?: string | null }; answer: Away };
  // How the person comes back to a set-aside project's orchestrator: the message to give it (empty
  // when the held helpers carry on without it).
  coming_back: { args: { project: string; purpose: ComingBackPurpose; note: string }; answer: string };
  person_set: { args: { person: Person }; answer: Person };
  record_lines_ahead: { args: { path: string }; answer: { branch: string; update: string; ids: number[]; folder: string | null; abandoned: boolean; idleDays: number }[] };

  // The first lists of the rooms whose parts come later: asked only to learn whether they answer.
  previews_list: { args: None; answer: PreviewView[] };
  preview_start: { args: { repository: string; session?: string | null }; answer: PreviewView };
  preview_stop: { args: { id: string }; answer: null };
  preview_console: { args: { id: string; since?: number | null }; answer: PreviewConsole };
  // The page window of `id` shown (the others hidden), or every one hidden without an id.
  preview_show: { args: { id?: string | null }; answer: null };
  // The page window of `id` laid over `bounds`, covering only `visible` of it (all of it when absent).
  preview_place: { args: { id: string; bounds: Rect; visible?: Rect | null }; answer: null };
  preview_navigate: { args: { id: string; url: string }; answer: null };
  preview_reload: { args: { id: string }; answer: null };
  preview_point: { args: { id: string }; answer: null };
  // While pointing, one of Enter, Escape and the four arrows handed to the page: true when it was pointing.
  preview_point_key: { args: { id: string; key: PointingKey }; answer: boolean };
  preview_unpoint: { args: { id: string }; answer: null };
  // The design room: opening it on a folder of a repository, its frames, and the styles of an
  // element in a frame, changed where they are written.
  // The look check of a repository's pages at its sizes against the approved pictures, approving a
  // report's fresh pictures, and a picture the look made or keeps as a data address.
  look_check: { args: { repository: string }; answer: LookReport };
  look_approve: { args: { repository: string; report: string }; answer: string[] };
  picture_read: { args: { path: string }; answer: string };
  // Where a picked element is written in the code, and a pick sent to an agent with the person's request.
  pick_where: { args: { pick: string }; answer: CodePlace | null };
  pick_send: { args: { pick: string; to: string; request: string }; answer: null };
  why_pick: { args: { pick: string }; answer: Explanation };
  // Why a file (or one of its lines) is as it is, from the repository's history and record.
  why_file: { args: { repository: string; file: string; line?: number | null }; answer: Explanation };
  design_open: { args: { repository: string }; answer: DesignRoomView };
  design_frames: { args: { preview: string; sizes: FrameSize[] }; answer: DesignFrame[] };
  frame_place: { args: { key: string; bounds: Rect; visible?: Rect | null }; answer: number };
  pages_show: { args: { keys: string[] }; answer: null };
  design_mark: { args: { preview: string; selector: string | null }; answer: string[] };
  design_inspect: { args: { frame: string; selector: string }; answer: StyleInspection };
  design_style: { args: { frame: string; selector: string; property: string; value: string }; answer: StyleEditView };
  tokens_view: { args: { project: string }; answer: TokensView };
  tokens_write: { args: { project: string }; answer: TokensView };
  design_token: { args: { project: string; name: string; value: string };
    answer: { name: string; var: string; before: string; after: string; written: string[]; view: TokensView } };
  care_look: { args: None; answer: CareLook };
  // One machine-care act on the person's word: its answer (what was done, what stayed and why).
  care_act: { args: { act: string; what: string; ids: string[] | null }; answer: string };
  care_screens_let_go: { args: { by: string; screens: string[]; bytes: number | null }; answer: null };
  // The person's own key chords (binding name to chord, or null for none); set and reset answer the
  // whole map after the change.
  keys_get: { args: None; answer: Record<string, string | null> };
  keys_set: { args: { binding: string; key: string | null }; answer: Record<string, string | null> };
  keys_reset: { args: { binding: string }; answer: Record<string, string | null> };
  // The program's release notes: the unseen changes, marking them seen, a search, and a picture or
  // clip of a change as a data URL.
  whats_new_since: { args: None; answer: ReleaseRecord[] };
  whats_new_seen: { args: None; answer: null };
  whats_new_search: { args: { query: string }; answer: ReleaseRecord[] };
  whats_new_evidence: { args: { id: string; file: string }; answer: string };
  // The update settings: the running version, whether the window checks when the program opens,
  // and the host checks go to.
  updates_state: { args: None; answer: UpdatesAnswer };
  loop_state: { args: None; answer: LoopState };
  loop_switch: { args: { on: boolean }; answer: null };
  // A host call to the loop (any kind but a take-over, which has its own command), answered as
  // {result, output}.
  loop_call: { args: { call: { call: 'liveMap' } }; answer: { result: string; output: unknown } };
  loop_take_over: { args: { project: string; records: string }; answer: TakenOver };
  observations_read: { args: { matching?: string; most?: number }; answer: Observation[] };
  updates_set_check_on_open: { args: { on: boolean }; answer: UpdatesAnswer };
  // Asks the endpoint; an offered release is kept for the install, which restarts the program.
  updates_check: { args: None; answer: CheckAnswer };
  updates_install: { args: None; answer: null };
  // … and of the rooms of one project.
  // The project's plan: read it, tick or reopen a task, send open tasks (the request comes back for
  // the caller to give to a session), and the other changes of the Design room.
  plan_get: { args: { project: string }; answer: DesignPlan };
  plan_mark: { args: { project: string; line: number; done: boolean }; answer: DesignPlan };
  plan_send: {
    args: { project: string; lines: number[]; session: string };
    answer: { plan: DesignPlan; request: string; to: string; outcome: 'sent' | 'queued' | 'unconfirmed' };
  };
  // An edit is saved only while the file is still what the editor opened (`opened`: its `sha256`,
  // '' for a file that was not there yet); else the sentence says so and nothing is written.
  plan_write: { args: { project: string; kind: string; text: string; opened: string }; answer: DesignPlan };
  plan_write_entry: {
    args: { project: string; kind: string; name: string; text: string; opened: string }; answer: DesignPlan;
  };
  plan_remove_entry: { args: { project: string; kind: string; name: string }; answer: DesignPlan };
  plan_add_reference: { args: { project: string; what: string; note: string }; answer: DesignPlan };
  plan_remove_reference: { args: { project: string; line: number }; answer: DesignPlan };
  plan_mock_url: { args: { project: string; name: string }; answer: string };
  files_roots: { args: { project: string }; answer: FileRoot[] };
  project_icon: { args: { projectPath: string }; answer: { dataUrl: string } | null };
  path_open: { args: { path: string; rel?: string | null; reveal: boolean }; answer: null };
  elsewhere_read: { args: { input: string }; answer: MachineEntry };
  elsewhere_add: { args: { address: string; project?: string | null }; answer: MachineEntry[] };
  elsewhere_list: { args: None; answer: MachineEntry[] };
  elsewhere_remove: { args: { id: string }; answer: MachineEntry[] };
  machine_reachable: { args: { machineId: string }; answer: { reachable: boolean; checkedAt: number } };
  elsewhere_clone: { args: { id: string; project: string; into?: string | null }; answer: AddedAnswer };
  elsewhere_terminal: { args: { id: string; cols: number; rows: number; onEvent?: ChannelRef }; answer: SessionView };
  files_list: { args: { project: string; root: string; rel: string; showIgnored: boolean }; answer: FolderEntry[] };
  file_read: { args: { project: string; root: string; rel: string }; answer: FileView };
  file_write: { args: { project: string; root: string; rel: string; text: string; opened: string }; answer: number };
  files_find: { args: { project: string; query: string; root?: string | null }; answer: { root: string; rel: string; repository: string }[] };
  files_search: { args: { project: string; query: string; root?: string | null }; answer: { root: string; rel: string; line: number; text: string }[] };
  files_find_everywhere: { args: { query: string }; answer: { root: string; rel: string; repository: string; project: string }[] };
  file_markdown: { args: { project: string; root: string; rel: string }; answer: string };
  // The address that shows a project's file as a live page, its scripts run only when asked.
  file_preview_url: { args: { project: string; root: string; rel: string; scripts: boolean }; answer: string };
  path_resolve: { args: { typed: string }; answer: TypedPath };
  connectors_view: { args: { project: string }; answer: unknown };
  // A project's permissions, whole, as the program words them; a change answers the view after it.
  // A repository's record, read through the brain engine: what binds now, what was superseded or
  // retired, the margin (binding decisions, then live proposals), and the brain's health.
  // Adopting the brain kit into a repository: look and plan, start (or approve its card), follow,
  // stop and check; what connecting the agents would touch; the kit the program carries.
  adoption_state: { args: { path: string }; answer: AdoptionState };
  adoption_prepare: { args: { path: string }; answer: AdoptionState };
  adoption_start: { args: { path: string; wire: boolean; inbox?: string | null }; answer: AdoptionState };
  adoption_cancel: { args: { path: string }; answer: AdoptionState };
  adoption_verify: { args: { path: string }; answer: AdoptionState };
  adoption_connect_plan: { args: { path: string }; answer: AdoptionSurface[] };
  adoption_connect: { args: { path: string }; answer: AdoptionCommitted };
  adoption_survey: {
    args: { path: string; agent: AgentKind; cols: number; rows: number; onEvent?: ChannelRef; account?: string | null };
    answer: SessionView;
  };
  kit_state: { args: None; answer: KitState };
  record_read: { args: { path: string }; answer: RepositoryRecord };
  record_history: { args: { path: string }; answer: RepositoryRecord };
  record_margin: { args: { path: string }; answer: RepositoryRecord };
  record_health: { args: { path: string }; answer: { state: string; summary: string } };
  record_capture: { args: { path: string; capture: CaptureWords }; answer: RecordWrite };
  // Runs the checks a repository declares (land:check, else brain:check) and logs the run.
  checks_run: { args: { project: string; repository: string }; answer: { repository: string; script: string; passed: boolean; output: string } };
  permissions_view: { args: { project: string }; answer: PermissionsView };
  permissions_change: { args: { project: string; change: PermissionsChange }; answer: PermissionsView };
  connector_connect: { args: { project: string; connector: string; helpers: { role: 'orchestrator' | 'agent'; repository?: string | null }[] }; answer: unknown };
  connector_remove: { args: { project: string; connector: string }; answer: unknown };
  connector_helpers: { args: { project: string; connector: string; helpers: { role: 'orchestrator' | 'agent'; repository?: string | null }[] }; answer: unknown };
  no_connectors_set: { args: { project: string; scope: 'project' | 'all' | null }; answer: unknown };
  connector_pending_asks: { args: None; answer: unknown };
  connector_gate_decisions: { args: None; answer: GateDecision[] };
  // Structured sessions: Claude Code over its stream-JSON route, each step journalled as an event.
  // Their refusals are {code, text} as JSON text.
  c2_list: { args: None; answer: C2Summary[] };
  c2_start: { args: { request: { vendor: 'claude'; autonomy: 'everyStep' | 'whenItMatters' | 'withinBudget' | 'dontAsk';
    place: { folder: { path: string } }; role: 'agent'; label: string; openedBy?: string } }; answer: C2Summary };
  c2_events: { args: { id: string; since: number }; answer: { events: C2Event[]; next: number } };
  c2_send: { args: { id: string; send: { text: string; from: 'person'; mode: 'steer' | 'queue' | 'interrupt' } };
    answer: { state: 'delivered' | 'queued' | 'refused'; position: number; reason: string | null } };
  c2_answer: { args: { permission: string; answer: C2Answer; by: 'person' }; answer: null };
  c2_stop: { args: { id: string; reason: string }; answer: null };
  c2_pause: { args: { id: string }; answer: 'paused' | 'notSupported' };
  // What the route knows of each agent app it can drive (Claude Code alone, today).
  c2_capabilities: { args: None; answer: { engines: C2Engine[] } };
  // The connector gate's proof of each Claude Code version; proving the installed one answers it too.
  claude_proofs: { args: None; answer: ClaudeProofs };
  claude_prove: { args: None; answer: ClaudeProofs };
  // The installed extensions and the store: on and off, removal, the library's state and switch,
  // the catalogue, an offer with its Approve and Decline, and going back to the kept version.
  extensions_list: { args: { project?: string }; answer: ExtensionEntry[] };
  extensions_set_enabled: { args: { id: string; enabled: boolean }; answer: ExtensionEntry[] };
  extensions_remove: { args: { id: string }; answer: string };
  // Puts an install card for the pack at `path` in the inbox.
  extensions_offer: { args: { path: string }; answer: InboxCard };
  // Starts an extension's agent as a terminal session in the repository.
  extensions_start_agent: { args: { id: string; agent: string; repository: string }; answer: { id: string; label: string } };
  // Copies an extension's skills into a repository's .agents/skills, and takes them out again; each
  // answers its sentence.
  extensions_add_skills: { args: { id: string; repository: string }; answer: string };
  extensions_take_out_skills: { args: { id: string; repository: string }; answer: string };
  store_state: { args: None; answer: LibraryState };
  store_set_online: { args: { on: boolean }; answer: LibraryState };
  store_updates: { args: None; answer: { ids: string[] } };
  store_catalogue: { args: None; answer: Catalogue };
  store_offer: { args: { id: string; version?: string | null }; answer: StoreOffer };
  store_approve: { args: { contentHash: string }; answer: string };
  store_decline: { args: { contentHash: string }; answer: null };
  store_roll_back: { args: { id: string }; answer: string };
  store_restart_extension: { args: { id: string }; answer: RestartReport };
  store_restart_cost: { args: { id?: string | null }; answer: AffectedSession[] };
  // Every installed extension restarted, one after another: the restarts that went, and what still waits.
  store_restart_extensions: { args: None; answer: { restarted: RestartReport[]; pending: WaitingChange[] } };
  // Answers only when Morvik cannot start again, or when nothing waits on it.
  store_restart_ide: { args: None; answer: null };
  store_auto_update: { args: None; answer: AutoUpdate };
  store_set_auto_update: { args: { on: boolean }; answer: AutoUpdate };
  // The last auto-update pass, or null when none was reported.
  store_auto_update_report: { args: None; answer: AutoUpdateReport | null };
  board_list: { args: { seat: Seat }; answer: BoardItem[] };
  board_move: { args: { id: string; status: ItemStatus; waitingOn?: { card: string } | { reason: string } | null }; answer: BoardItem };
  board_add: { args: { seat: Seat; title: string; work: { kind: string } & Record<string, unknown>; repository?: string | null }; answer: BoardItem };
  board_assign: { args: { id: string; session?: string | null }; answer: BoardItem };
  board_evidence: { args: { id: string; evidence: Partial<BoardItem['evidence']> }; answer: BoardItem };
  board_seat_of: { args: { session: string }; answer: Seat | null };
  // The agents' recent requests to the program's tool server, oldest first.
  tool_calls: { args: None; answer: ToolCall[] };
  // Ideas about the program itself, waiting to go with a report, and those sent.
  ideas_add: { args: { kind: string; about: string; room: string; text: string }; answer: Ideas };
  ideas_list: { args: None; answer: Ideas };
  ideas_remove: { args: { id: string }; answer: Ideas };
  team_of: { args: { session: string }; answer: TeamMember[] };
  events_list: { args: { project?: string | null; since?: number | null }; answer: { file: string; problem: string | null; events: LogEvent[] } };
  events_history: { args: { from: number; to: number }; answer: LogEvent[] };
  events_history_stats: { args: None; answer: HistoryStats };
  // A session's chat, read from its agent's own transcript.
  thread_read: { args: { id: string; since?: { source: string; after: string } | null }; answer: ThreadAnswer };
  // Which orchestrator seats keep their talk apart from the work the loop routes, and choosing so.
  talk_split_list: { args: None; answer: SeatRow[] };
  talk_split_set: { args: { seat: string; on: boolean }; answer: SeatRow[] };
  // An orchestrator's brief, written into its folder from the project list as it stands, and read back.
  orchestrator_brief: {
    args: { level: 'main' | 'project' | 'repository'; project: string | null; repository: string | null };
    answer: { path: string; text: string | null };
  };
  // The person's own shell in a folder, and watching a session's terminal without taking its keys.
  terminal_open: { args: { path: string; cols: number; rows: number; onEvent: ChannelRef }; answer: SessionView };
  terminal_watch: { args: { session: string; onEvent: ChannelRef }; answer: { watch: number; rows: number; cols: number } };
  terminal_unwatch: { args: { session: string; watch: number }; answer: null };
  // The actions the palette offers, and carrying out an extension's action by hand.
  actions_list: { args: None; answer: ListedAction[] };
  actions_run: { args: { id: string; arguments?: unknown }; answer: string };
  // A project's recipes and runs: run one as the person, carry a stopped run on, the recent acts as
  // steps, and saving (as a record, or as the recipe's text).
  recipes_list: { args: { project: string }; answer: RecipeEntry[] };
  recipes_run: { args: { project: string; file: string; from?: number | null }; answer: RecipeRun };
  recipes_resume: { args: { id: string; from?: number | null }; answer: RecipeRun };
  recipes_runs: { args: { project: string }; answer: RecipeRun[] };
  recipes_recent: { args: { project: string }; answer: RecentStep[] };
  recipes_save: { args: { project: string; recipe: { name: string; about?: string; steps: RecipeStep[] }; repository?: string | null }; answer: RecipeEntry };
  recipes_save_text: { args: { project: string; text: string; repository?: string | null }; answer: RecipeEntry };
  templates_list: { args: None; answer: { project: string; kept: RecipeEntry }[] };
  template_use: { args: { name: string; folder?: string | null; keep: 'private' | 'plain'; from: string; file: string }; answer: { added: unknown; run: RecipeRun } };
  session_say: { args: { id: string; text: string; typed?: boolean | null }; answer: 'sent' | 'queued' | 'unconfirmed' };
}

// The actions: every act of the program and of the extensions, with where the person does it (the
// hand door), how an agent does it (the talk door and its tool), and whether it acts, asks the
// person for a tap, or is the person's alone.
export type ActionGate = 'acts' | 'personTaps' | 'personOnly';
export interface ActionDoor {
  state: 'open' | 'notYet' | 'never';
  note: string;
}
export interface ListedAction {
  id: string;
  plain: string;
  exact: string;
  hand: ActionDoor;
  talk: ActionDoor;
  tool: string | null;
  gate: ActionGate;
  palette: string[];
  from?: string;
}

// Recipes: steps of actions a project keeps or a repository shares, and their runs.
export interface RecipeStep {
  words: string;
  action: string;
  arguments: unknown;
}
export interface CheckedRecipeStep {
  n: number;
  words: string;
  action: string;
  plain: string;
  how: 'gate' | 'proposes' | 'byHand';
  tool: string | null;
  arguments: unknown;
  hand: string | null;
  problem: string | null;
}
export interface RecipeEntry {
  name: string;
  about: string;
  file: string;
  repository: string | null;
  steps: CheckedRecipeStep[];
  problems: string[];
}
export type RunState = 'running' | 'waiting' | 'byHand' | 'stopped' | 'done';
export interface RunOutcome {
  n: number;
  outcome: string;
  said: string;
  at: number;
}
export interface RecipeRun {
  id: string;
  recipe: { name: string; about: string; steps: RecipeStep[] };
  file: string | null;
  project: string;
  runner: unknown;
  by: string;
  at: number;
  state: RunState;
  waitingOn: string | null;
  outcomes: RunOutcome[];
  said: string;
  startedAt: number;
}
export interface RecentStep {
  at: number;
  who: string;
  yours: boolean;
  summary: string;
  step: RecipeStep;
  outcome: string;
}

export interface AccountStatus {
  id: string;
  installed: boolean;
  signedIn: boolean;
  who: string | null;
  plan: string | null;
  organisation: string | null;
  note: string | null;
}

export interface UsageReading {
  account: string;
  vendor: 'claude' | 'codex';
  name: string;
  says: string | null;
  from: string | null;
  at: number | null;
}

export type PermissionLevel = 'everyStep' | 'whenItMatters' | 'withinBudget' | 'dontAsk';
export type AreaChoice = 'runs' | 'asks' | 'never';
export interface DecisionEntry {
  id: string;
  position: string;
  by: string;
  standing: string;
  at: string;
  why: string;
  when: string;
  until: string;
  captured: boolean;
  binds: boolean;
  proposed: boolean;
  supersededBy?: string;
  retired: boolean;
}

export interface RepositoryRecord {
  hasBrain: boolean;
  engines: string | null;
  kit: { carried: string | null; own: 'same' | 'differs' | 'none'; ownVersion: string | null; differing: string[]; more: number } | null;
  health: { state: string; summary: string } | null;
  ledger: 'no-brain' | 'none-recorded-yet' | 'recorded' | 'could-not-be-read';
  commitments: DecisionEntry[];
  problems: string[];
}

export interface CaptureWords {
  about: 'decision' | 'constraint';
  productSaid: string;
  now: string;
  why?: string;
  when?: string;
  supersedes?: string;
}

export interface RecordWrite {
  id: string;
  status: string;
  refreshed: string[];
  carried: boolean;
  written: string[];
  commit: string | null;
  uncommitted: string | null;
  note?: string;
  folder: string;
  history: boolean;
  theirs?: string[];
}

export interface PermissionsView {
  permissions: {
    project: string;
    level: PermissionLevel;
    asks: Record<string, AreaChoice>;
    monthlyLimit: { cents: number; currency: string } | null;
    by: string | null;
    at: number | null;
  };
  set: boolean;
  levels: { level: PermissionLevel; plain: string; means: string; money: string; recommended: boolean }[];
  asks: { kind: string; plain: string; ask: AreaChoice; fixed: string | null }[];
  spent: { state: 'unknown'; why: string } | { state: 'known'; cents: number; currency: string; source: string };
  reach: { area: string; plain: string; exact: string }[];
  file: string;
  problem?: string;
  policyProblems?: string[];
  waivers?: { id: string; who: string; repository: string; reason: string; askedAt: number; plain: string }[];
}
export interface PermissionsChange {
  level?: PermissionLevel | null;
  asks?: Record<string, AreaChoice>;
  monthlyLimit?: { cents: number; currency: string } | null;
}

export interface ThreadMessage {
  id: string;
  at: string;
  who: 'person' | 'other' | 'agent' | 'tool';
  from?: string;
  text: string;
  waits?: { id: string; kind: 'question' | 'plan'; plan?: string; questions?: unknown[] };
  answers?: string;
}

export interface ThreadAnswer {
  available: boolean;
  source: string | null;
  earlier: number;
  earlierAtLeast?: boolean;
  messages: ThreadMessage[];
  shown: number;
  whole: boolean;
  note: string | null;
}

export type CommandName = keyof Commands;

// Every command named here is one the program's table holds (ide/command/command_names.inc), the
// window shell's own calls aside: a name that is not there stops the build, naming it.
type NotInTheTable = Exclude<CommandName, NativeCommandName | `plugin:${string}`>;
const everyCommandIsInTheTable: [NotInTheTable] extends [never] ? true : NotInTheTable = true;
void everyCommandIsInTheTable;
export type ArgsOf<N extends CommandName> = Commands[N]['args'];
export type AnswerOf<N extends CommandName> = Commands[N]['answer'];

// Arguments may be left out only where the command takes none.
export type ArgsParam<N extends CommandName> = ArgsOf<N> extends None ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

// Calls a command; a refusal rejects with the program's own sentence.
export function call<N extends CommandName>(name: N, ...args: ArgsParam<N>): Promise<AnswerOf<N>> {
  return invoke<AnswerOf<N>>(name, (args[0] ?? {}) as Record<string, unknown>);
}

// The way a module that decides from answers asks for them, so tests can answer from a table.
export type Caller = typeof call;
