// The installed extensions and the store as the program answers them, and the words the
// Extensions room shows for each.

export interface Asked { permission: string; scope: unknown; why: string }

export interface ExtensionManifest {
  id: string;
  name: string;
  publisher: string;
  version: string;
  kind: string[];
  description?: string;
  contributes?: { agents?: AgentAdapter[]; skills?: SkillRef[]; actions?: { id: string; plain: string }[] };
}

// A skill a pack brings: its id and its SKILL.md in the pack.
export interface SkillRef { id: string; path: string }

// One copy of a skill a pack put into a repository.
export interface Enrolled { repository: string; skill: string; folder: string; hash: string; at: number }

// An agent an extension adds: a program of this computer with fixed arguments.
export interface AgentAdapter { id: string; name: string; program: string; args?: string[] }

export interface ProgramState { state: 'running' | 'stopped' | 'failed'; why?: string }

export interface ExtensionEntry {
  manifest: ExtensionManifest;
  choices: { enabled: boolean; granted: unknown; grantedAt: number; grantedBy: string; contentHash: string };
  enrolled: Enrolled[];
  waits: string[];
  program: ProgramState | null;
}

export interface Holder { name: string; pid: number; ide: boolean }

export interface WaitingChange {
  id: string;
  name: string;
  change: 'update' | 'roll-back' | 'remove';
  from: string;
  to: string | null;
  why: string;
  heldBy: Holder[];
}

// What one restart did, in the program's words.
export interface RestartReport {
  id: string;
  name: string;
  applied: WaitingChange | null;
  stillWaits: WaitingChange | null;
  program: ProgramState | null;
  interrupted: boolean;
  says: string;
}

// A session that has called an extension's tools, which a restart of it would cut short.
export interface AffectedSession { session: string; label: string; tools: string[] }

export interface IndexCheck { counter: number; issued: number; expires: number; checkedAt: number }

export interface KeptInstall {
  id: string;
  name: string;
  version: string;
  previous: string | null;
  withdrawn: string | null;
  revoked: boolean;
}

export interface LibraryState {
  online: boolean;
  host: string;
  hasKey: boolean;
  checked: IndexCheck | null;
  // When the library was last checked, when that check failed (seconds since 1970); null once one passes.
  checkFailedAt: number | null;
  kept: KeptInstall[];
  pending: WaitingChange[];
}

// Whether installed extensions update themselves, and who said so when.
export interface AutoUpdate { on: boolean; by: string; at: number }

// What the last auto-update pass did.
export interface AutoUpdateReport { at: number; applied: string[]; waiting: string[]; says: string }

export type Verification = 'verified' | 'unverified' | 'unreachable' | 'refused';

export interface Release {
  version: string;
  file: string;
  contentHash: string;
  size: number;
  ideApi: string;
  permissions: string[];
  date: string;
  status: string;
  note: string;
}

export interface CatalogueCard {
  id: string;
  name: string;
  publisher: string;
  description: string;
  offered: Release | null;
  asks: string[];
  asksMore: string[];
  installed: string | null;
  state: 'install' | 'update' | 'installed' | 'withdrawn' | 'unavailable';
  verification: Verification;
  why: string | null;
  recommended: string | null;
}

export interface Catalogue { verification: Verification; says: string; checked: IndexCheck | null; cards: CatalogueCard[] }

export interface ChangeSignal { code: string; severity: string; message: string; path: string; source: string }

export interface StoreOffer {
  manifest: ExtensionManifest;
  contentHash: string;
  permissions: Asked[];
  replaces: string | null;
  changed: string[];
  fromLibrary: { publisherKey: string; size: number; withdrawn: string | null } | null;
  signals: ChangeSignal[];
}

// Seconds since 1970 as the UTC day "YYYY-MM-DD".
export function dayOf(seconds: number): string {
  return new Date(seconds * 1000).toISOString().slice(0, 10);
}

// Seconds since 1970 as the UTC day and time "YYYY-MM-DD HH:MM UTC".
export function momentOf(seconds: number): string {
  return `${new Date(seconds * 1000).toISOString().slice(0, 16).replace('T', ' ')} UTC`;
}

// How an extension's program stands, in the room's words.
export function programLine(entry: ExtensionEntry): string {
  if (!entry.program) return 'a pack, with no program';
  if (entry.program.state === 'failed') return `its program failed: ${entry.program.why ?? ''}`.trim();
  if (entry.program.state === 'running') return 'its program is running';
  return entry.choices.enabled ? 'its program is stopped' : 'off, so its program does not run';
}

// A waiting change in a line: what it is and what holds it.
export function waitingLine(change: WaitingChange): string {
  const what = change.change === 'remove'
    ? `${change.name} waits to be removed`
    : `${change.name} waits to ${change.change === 'update' ? 'update' : 'roll back'} from ${change.from} to ${change.to ?? ''}`;
  const holders = change.heldBy.map((h) => `${h.name} (${h.pid}${h.ide ? ', this IDE' : ''})`);
  return `${what}: ${change.why}` + (holders.length ? ` Held by ${holders.join(', ')}.` : '');
}

// The library's state in a line: when its index last passed its check, and when a later check
// failed (why is the check's own sentence, shown once beside it).
export function libraryLine(state: LibraryState): string {
  if (!state.host) return 'This host has no library.';
  const where = `The library at ${state.host} is ${state.online ? 'on' : 'off'}`;
  if (!state.hasKey) return `${where}; this host was given no key to check it with.`;
  const failed = state.checkFailedAt == null ? null : momentOf(state.checkFailedAt);
  if (!state.checked) {
    return failed === null ? `${where}; its index has not been checked on this computer yet.`
      : `${where}; its index was last checked ${failed}, and that check failed.`;
  }
  const passed = `index ${state.checked.counter} was last checked ${dayOf(state.checked.checkedAt)} and is believed until ${dayOf(state.checked.expires)}`;
  return failed === null ? `${where}; ${passed}.` : `${where}; ${passed}; it was checked again ${failed}, and that check failed.`;
}

// The class a check's sentence is shown with: a failure as one, a check made now as done, and one
// that asked nothing as a plain line.
export function checkClass(verification: Verification): string {
  return verification === 'verified' ? 'answer-note' : verification === 'unverified' ? 'dim' : 'answer-error';
}

// What the person may ask of a catalogue card: its offer, when a version is offered to install or
// to update to and the card was not refused.
export function canOffer(card: CatalogueCard): boolean {
  return card.offered !== null && (card.state === 'install' || card.state === 'update') && card.verification !== 'refused';
}

// A card's state in the room's words.
export function cardLine(card: CatalogueCard): string {
  const offered = card.offered?.version;
  switch (card.state) {
    case 'install': return `${offered} can be installed`;
    case 'update': return `${card.installed} is installed; ${offered} is offered`;
    case 'installed': return `${card.installed} is installed`;
    case 'withdrawn': return card.why ?? 'withdrawn';
    case 'unavailable': return card.why ?? 'not offered';
  }
}

// Where an offer comes from: the library, signed by its publisher, or a pack on this computer.
export function offerSource(offer: StoreOffer): string {
  return offer.fromLibrary ? 'from the library, signed by its publisher' : 'from this computer, unsigned';
}

// Two paths name the same repository when they differ only by a trailing slash.
export function samePath(a: string, b: string): boolean {
  const trim = (p: string) => (p.length > 1 ? p.replace(/\/+$/, '') : p);
  return trim(a) === trim(b);
}

// The skills an extension's pack copied into each repository, the repositories in the order first
// added.
export function skillsByRepository(enrolled: Enrolled[]): { repository: string; skills: string[] }[] {
  const out: { repository: string; skills: string[] }[] = [];
  for (const e of enrolled) {
    const found = out.find((r) => samePath(r.repository, e.repository));
    if (found) found.skills.push(e.skill);
    else out.push({ repository: e.repository, skills: [e.skill] });
  }
  return out;
}

// The skills of an extension in `repository`, in plain words.
export function skillsLine(entry: ExtensionEntry, repository: string): string {
  const brings = entry.manifest.contributes?.skills ?? [];
  const here = entry.enrolled.filter((e) => samePath(e.repository, repository)).map((e) => e.skill);
  if (here.length > 0) return `Its skills here: ${here.join(', ')}.`;
  const count = brings.length === 1 ? '1 skill' : `${brings.length} skills`;
  return `It brings ${count} (${brings.map((s) => s.id).join(', ')}), not added here.`;
}

// How the person runs an action by hand, or why they cannot.
export function handLine(action: { plain: string; hand: { state: string; note: string } }): string {
  if (action.hand.state === 'open') return action.hand.note ? `${action.plain}: ${action.hand.note}` : action.plain;
  return `${action.plain}: not by hand${action.hand.note ? ` (${action.hand.note})` : ''}`;
}

// What restarting every extension did: each restart's own words, those that could not be restarted
// (the program leaves them out of its answer), and what still waits.
export function restartAllText(report: { restarted: RestartReport[]; pending: WaitingChange[] }, installed: ExtensionEntry[]): string {
  const done = new Set(report.restarted.map((r) => r.id));
  const missed = installed.filter((e) => !done.has(e.manifest.id)).map((e) => e.manifest.name);
  const parts = report.restarted.map((r) => r.says);
  if (missed.length > 0) parts.push(`${missed.join(', ')} could not be restarted.`);
  if (report.restarted.length === 0 && missed.length === 0) parts.push('No extension is installed.');
  parts.push(...report.pending.map(waitingLine));
  return parts.join(' ');
}
