// A project's connectors as the program answers them: the library's offers, the connections with
// their state, the no-connectors setting, and the words the Connections panel shows for each.

export type HelperRole = 'orchestrator' | 'agent';
export interface Helper { role: HelperRole; repository?: string }

export interface ConnectorOffer {
  id: string;
  name: string;
  publisher: string;
  serverName: string;
  signIn: string;
  url: string;
  says: string;
  status: string;
}

export interface Connection {
  connector: string;
  config: { serverName: string; mcpServer: { type: string; url: string }; read: string[]; draft: string[]; live: string[] };
  signInKind: 'oauth' | 'desktop-app' | 'none';
  helpers: Helper[];
  signIn: { state: 'unknown' | 'signed-in' | 'needs-sign-in'; checkedAt?: number; by?: string };
  addedBy: string;
  addedAt: number;
  via?: string;
  revoked?: { at: number; why: string };
  here?: { claudeCode: string | null; note: string | null; refused: boolean };
}

export interface NoConnectors { scope: 'project' | 'all'; by: string; at: number }

export interface ConnectorsView {
  project: string;
  library: ConnectorOffer[];
  libraryProblem: string | null;
  connections: Connection[];
  noConnectors: NoConnectors | null;
  mentioned: { what: string; at: number; by: string }[];
}

// A connector ask the gate raised: an inbox card of kind "waiting".
export interface WaitingAsk { id: string; fromSession: string; fromLabel: string; question: string; askedAt: number }

// One answer of the connector gate to a helper's hook, as the program keeps the last 50.
export interface GateDecision {
  session: string;
  label: string;
  tool: string;
  words: string;
  decision: 'ask' | 'none';
  reason: string | null;
  at: number;
}

// A gate decision in one line, newest decisions first in the list that shows them.
export function decisionLine(d: GateDecision): string {
  return d.decision === 'ask'
    ? `${d.label} · ${d.words} · asked you: ${d.reason ?? ''}`.trimEnd()
    : `${d.label} · ${d.words} · left to the helper's own rules`;
}

// What a connection's row says of its state.
export function connectionState(c: Connection): string {
  if (c.revoked) return `Taken out by the library: ${c.revoked.why}`;
  if (c.here?.refused) return `Held back: ${c.here.note ?? 'the safety check refused this version'}`;
  switch (c.signIn.state) {
    case 'signed-in': return 'Connected and signed in';
    case 'needs-sign-in': return 'Connected; needs signing in';
    default: return c.signInKind === 'none' ? 'Connected' : 'Connected; not signed in yet';
  }
}

// Who may use a connection, in the words the program uses for it.
export function reachPhrase(helpers: Helper[]): string {
  if (helpers.length === 0) return 'no helper';
  return helpers
    .map((h) => (h.role === 'orchestrator' ? 'the orchestrators' : 'the agents') + (h.repository ? ` in ${h.repository}` : ''))
    .join(' and ');
}

// Who may use a connection, as the person chooses it: the agents, the orchestrators, both or no
// helper, in every repository of the project or in one (its path).
export type HelperChoice = 'agent' | 'orchestrator' | 'both' | 'none';
export interface HelpersChosen { who: HelperChoice; repository: string }

// The helpers a choice gives; an empty repository means every repository.
export function helpersFor(chosen: HelpersChosen): Helper[] {
  const roles: HelperRole[] = chosen.who === 'both' ? ['orchestrator', 'agent'] : chosen.who === 'none' ? [] : [chosen.who];
  return roles.map((role) => (chosen.repository === '' ? { role } : { role, repository: chosen.repository }));
}

// The choice a connection's helpers stand for: its roles, and its one repository when they all
// share one (every repository otherwise).
export function helpersChosen(helpers: Helper[]): HelpersChosen {
  const roles = new Set(helpers.map((h) => h.role));
  const who: HelperChoice = roles.size === 2 ? 'both' : roles.has('orchestrator') ? 'orchestrator' : roles.has('agent') ? 'agent' : 'none';
  const places = new Set(helpers.map((h) => h.repository ?? ''));
  return { who, repository: places.size === 1 ? [...places][0] : '' };
}

// The offers that can be allowed now: those not connected, or whose connection the library revoked.
export function allowable(view: ConnectorsView): ConnectorOffer[] {
  const live = new Set(view.connections.filter((c) => !c.revoked).map((c) => c.connector));
  return view.library.filter((o) => !live.has(o.id));
}

// The one line about the no-connectors setting in force, or none.
export function settingLine(view: ConnectorsView): string | null {
  const n = view.noConnectors;
  if (!n) return null;
  const who = n.by ? ` (${n.by})` : '';
  return n.scope === 'all'
    ? `No connectors are suggested in any project${who}.`
    : `No connectors are suggested in ${view.project}${who}.`;
}

// The connector gate's proof of one Claude Code version, as the program answers it.
export interface ProofLine {
  version: string;
  installed: boolean;
  state: 'proven' | 'failed' | 'running' | 'unproven';
  at: number;
  of: number;
  reason: string | null;
}
export interface ClaudeProofs { installed: string | null; versions: ProofLine[] }

// What a version's row says of its proof.
export function proofState(line: ProofLine): string {
  switch (line.state) {
    case 'proven': return 'Proven: it asks the gate before every connector tool';
    case 'running': return line.at > 0 ? `Proving… case ${line.at} of ${line.of}` : 'Proving…';
    case 'failed': return line.reason ? `Failed: ${line.reason}` : 'Failed; prove it again to see why';
    default: return 'Not proven yet';
  }
}
