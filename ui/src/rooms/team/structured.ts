// Structured sessions: Claude Code driven over its stream-JSON route, each step of which the program
// journals as an event. The words each step is shown in, and the permission prompts still open.

export interface C2Route { vendor: string; kind: 'interactive' | 'structured'; cliVersion: string }
export interface C2Summary {
  id: string;
  vendor: string;
  route: C2Route;
  label: string;
  path: string;
  branch: string | null;
  profile?: string;
  ended: boolean;
  confined: boolean;
}

// One agent app as the route describes it: whether it is installed, what is known of its version,
// sign-in and models, and the routes and permission modes it takes.
export interface C2Engine {
  vendor: string;
  installed: boolean;
  signedIn: Knowable<boolean>;
  cliVersion: Knowable<string>;
  accounts: { name: string; billing: 'subscription' | 'apiKey' | 'unknown' }[];
  routes: ('interactive' | 'structured')[];
  models: Knowable<unknown[]>;
  permissionModes: string[];
  can: string[];
}

export type C2Answer = 'allowOnce' | 'forThisHelper' | 'alwaysInThisRepository' | 'decideForMe' | { no: { reason: string } };
type Knowable<T> = { known: T } | { unknown: string };

interface Common { session: string; seq: number; at: string; route: C2Route; profile?: string }
export type C2Event = Common & (
  | { kind: 'starting'; place: unknown; path: string; branch?: string }
  | { kind: 'ready' }
  | { kind: 'message'; role: 'person' | 'agent' | 'system'; text: string; state: 'delivered' | 'queued'; ref: string }
  | { kind: 'reasoning-summary'; text: string }
  | { kind: 'plan'; items: { text: string; state: string }[] }
  | { kind: 'tool-call'; id: string; tool: string; summary: string; input: unknown; paths: string[] }
  | { kind: 'tool-result'; id: string; ok: boolean; summary: string }
  | { kind: 'permission-request'; id: string; tool: string; summary: string; risk: string; why: string;
      suggested: C2Answer; answers: string[]; paths: string[]; reads?: string[] }
  | { kind: 'permission-answered'; id: string; answer: C2Answer; by: unknown }
  | { kind: 'turn-usage'; tokens: Knowable<{ in: number; out: number }>; seconds: number; context?: number; contextWindow?: number }
  | { kind: 'changes'; files: string[]; head: Knowable<string> }
  | { kind: 'status'; state: string }
  | { kind: 'usage'; account: string }
  | { kind: 'limit'; account: string; resetsAt: Knowable<string> }
  | { kind: 'checkpoint'; ref: string; label: string }
  | { kind: 'error'; code: string; text: string; retryable: boolean }
  | { kind: 'exited'; code: Knowable<number>; resumable: boolean }
);
export type PermissionRequest = Extract<C2Event, { kind: 'permission-request' }>;

// The route's commands refuse with {code, text}; the sentence is what the person reads.
export function routeErrorText(error: unknown): string {
  const said = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  try {
    const parsed = JSON.parse(said) as { text?: unknown };
    if (parsed && typeof parsed.text === 'string') return parsed.text;
  } catch {
    // a sentence as it stands
  }
  return said;
}

export function answerWords(answer: C2Answer): string {
  if (typeof answer === 'object') return `denied: ${answer.no.reason}`;
  switch (answer) {
    case 'allowOnce': return 'allowed once';
    case 'forThisHelper': return 'allowed for this session';
    case 'alwaysInThisRepository': return 'always allowed in this repository';
    default: return 'left to Claude Code';
  }
}

function known<T>(value: Knowable<T>, words: (v: T) => string): string {
  return 'known' in value ? words(value.known) : value.unknown;
}

// One step in a line: who or what, and what it says.
export function stepWords(e: C2Event): { who: string; text: string } {
  switch (e.kind) {
    case 'starting': return { who: 'Started', text: e.path + (e.branch ? ` on ${e.branch}` : '') };
    case 'ready': return { who: 'Ready', text: 'Claude Code is listening.' };
    case 'message': {
      const who = e.role === 'person' ? 'You' : e.role === 'agent' ? 'Claude Code' : 'Said';
      return { who, text: e.state === 'queued' ? `${e.text} (waits for the turn to end)` : e.text };
    }
    case 'reasoning-summary': return { who: 'Thinking', text: e.text };
    case 'plan': return { who: 'Plan', text: e.items.map((i) => `${i.text} (${i.state})`).join('; ') };
    case 'tool-call': return { who: e.tool, text: e.summary };
    case 'tool-result': return { who: e.ok ? 'Result' : 'Failed', text: e.summary };
    case 'permission-request': return { who: 'Asks', text: `${e.tool}: ${e.summary}` };
    case 'permission-answered': return { who: 'Answered', text: answerWords(e.answer) };
    case 'turn-usage': {
      const tokens = known(e.tokens, (t) => `${t.in} tokens in, ${t.out} out`);
      const context = e.context !== undefined && e.contextWindow ? `, context ${e.context} of ${e.contextWindow}` : '';
      return { who: 'Turn', text: `${tokens}, ${e.seconds} s${context}` };
    }
    case 'changes': return { who: 'Changed', text: e.files.join(', ') };
    case 'status': return { who: 'Status', text: e.state === 'waiting-for-person' ? 'waits for you' : e.state };
    case 'usage': return { who: 'Usage', text: e.account };
    case 'limit': return { who: 'Limit', text: `${e.account}: ${known(e.resetsAt, (t) => `resets ${t}`)}` };
    case 'checkpoint': return { who: 'Checkpoint', text: e.label };
    case 'error': return { who: 'Error', text: e.text };
    case 'exited': return { who: 'Ended', text: known(e.code, (c) => `exit code ${c}`) };
  }
}

// What the route knows of Claude Code, in one line: installed or not, then its version and sign-in
// when they were read (left out when not: the program does not read them), and its models, as far
// as they are known (what is not known says why).
export function engineLine(engine: C2Engine): string {
  if (!engine.installed) return 'Claude Code is not installed on this computer.';
  const version = 'known' in engine.cliVersion ? `version ${engine.cliVersion.known}` : null;
  const signedIn = 'known' in engine.signedIn ? (engine.signedIn.known ? 'signed in' : 'not signed in') : null;
  const name = (m: unknown) => (m && typeof m === 'object' && typeof (m as { name?: unknown }).name === 'string'
    ? (m as { name: string }).name : String(m));
  const models = !('known' in engine.models) ? `models: ${engine.models.unknown}`
    : engine.models.known.length > 0 ? `models ${engine.models.known.map(name).join(', ')}` : 'no models';
  return ['Claude Code is installed', version, signedIn, models].filter((part) => part !== null).join(' · ');
}

// The sentence `c2_pause` comes back with.
export function pauseWords(answer: 'paused' | 'notSupported'): string {
  return answer === 'paused' ? 'Paused.' : 'Claude Code cannot be paused step by step: it carries on until it is stopped.';
}

// The permission prompts not answered yet, oldest first.
export function openPrompts(events: C2Event[]): PermissionRequest[] {
  const answered = new Set(events.flatMap((e) => (e.kind === 'permission-answered' ? [e.id] : [])));
  return events.filter((e): e is PermissionRequest => e.kind === 'permission-request' && !answered.has(e.id));
}

// Events joined to those shown, each once, in journal order.
export function mergeEvents(shown: C2Event[], more: C2Event[]): C2Event[] {
  const last = shown.length > 0 ? shown[shown.length - 1].seq : 0;
  const fresh = more.filter((e) => e.seq > last).sort((a, b) => a.seq - b.seq);
  return fresh.length === 0 ? shown : shown.concat(fresh);
}

// How the session stands, from its summary and its latest status.
export function structuredState(summary: C2Summary, events: C2Event[]): string {
  if (summary.ended) return 'ended';
  if (openPrompts(events).length > 0) return 'waits for you';
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.kind === 'status') return stepWords(e).text;
    if (e.kind === 'turn-usage') return 'idle';
  }
  return 'starting';
}
