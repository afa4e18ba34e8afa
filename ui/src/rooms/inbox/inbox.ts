// The inbox as the room shows it: the open cards newest first, the answers a card offers, and the
// keys that move between cards and answer them. Card texts come from agents and are shown as text.

import type { NotADecision } from '../../commands';

export interface CardOption { id: string; label: string; consequence?: string }
export interface RiskNote { level: 'safe' | 'caution' | 'careful'; why: string; from: string; partial: boolean }
export interface InboxCard {
  id: string;
  kind: string;
  rank: number;
  fromSession: string;
  fromLabel: string;
  about: string;
  suggested: string | null;
  question: string;
  detail: string | null;
  choices: string[];
  // A menu of check boxes: the entry on its screen that sends what is ticked ("Submit").
  submit?: string | null;
  options: CardOption[];
  cost?: string | null;
  risk: RiskNote | null;
  askedAt: number;
  answer: string | null;
  answeredAt: number | null;
  answeredHow: string | null;
  byPerson: boolean;
  change?: { action: string } | null;
  payload?: { type: string; repositoryPath?: string } | null;
  talk?: { session: string; label: string; note?: string | null } | null;
  // A decision offered for a repository's record, and a record of it written but not committed.
  capture?: {
    repositoryPath: string;
    repositoryName: string;
    capture: OfferedWords;
    // The clauses of the earlier decision that the change leaves out, each with how it was settled:
    // absent, "drop", or "companion:" and the card that offers it as a decision of its own.
    dropped?: { clause: string; settled?: string | null }[];
  } | null;
  // An answer an agent drafted for the person to send or change.
  draft?: { text: string; session: string; at: number } | null;
  recordPending?: RecordPending | null;
  // Why a landing card's work did not land last time, and the person's files that stopped it.
  landingProblem?: string | null;
  landingTheirFiles?: string[];
}

export interface OfferedWords {
  about: 'decision' | 'constraint';
  productSaid: string;
  now: string;
  why: string;
  when: string;
  supersedes: string;
}

// The words to record when the person keeps a card: none when they left the offered words as they
// were, else the offer with its decision in their words.
export function keptWords(offered: OfferedWords, now: string): OfferedWords | null {
  return now.trim() === offered.now.trim() ? null : { ...offered, now };
}

export interface RecordPending {
  id: string;
  status: string;
  folder: string;
  written: string[];
  theirs?: string[];
  reason: string;
  line?: string | null;
  made: boolean;
  now: string;
  stranded: boolean;
}

export type Pressed = { kind: 'option'; id: string } | { kind: 'words' | 'decideForMe' | 'later' | 'dismiss' | 'draft' };

// One answer the card offers as a button: the words it answers with and the button it counts as. On
// a menu of check boxes a button ticks its option or sends those ticked.
export interface Answer { label: string; words: string; pressed: Pressed; role?: 'tick' | 'send' }

// The number in a card id ("q12" → 12), 0 when it has none.
function idNumber(id: string): number {
  const m = /^q+\+?(\d+)$/.exec(id);
  return m ? Number(m[1]) : 0;
}

// The open cards, newest first (by when they were raised, then by their number).
export function openNewestFirst(cards: InboxCard[]): InboxCard[] {
  return cards
    .filter((c) => c.answer === null)
    .sort((a, b) => b.askedAt - a.askedAt || idNumber(b.id) - idNumber(a.id));
}

// The answered cards, as the program lists them (newest answers first).
export function answered(cards: InboxCard[]): InboxCard[] {
  return cards.filter((c) => c.answer !== null);
}

// An agent's "No, and tell Claude what to do differently": the card can give the No, and the agent
// then waits in its own terminal to be told what to do instead, words the card cannot carry. Its
// answer ("No") and who waits ("Claude"), or null for any other entry.
function toldInTerminal(entry: string): { answer: string; who: string } | null {
  const m = /^(.+?), and tell (.+) what to do differently$/i.exec(entry.trim().replace(/\.$/, ''));
  return m ? { answer: m[1], who: m[2] } : null;
}

// What the card's entries leave to the agent's own terminal, a line each.
export function terminalNotes(card: InboxCard): string[] {
  if (card.submit) return [];
  return card.choices.flatMap((c) => {
    const told = toldInTerminal(c);
    return told ? [`After ${told.answer}, ${told.who} waits in its own terminal to be told what to do differently.`] : [];
  });
}

// A menu on an agent's screen, or words waiting behind its box: its entries; else its buttons. An
// entry whose words go to the terminal is named by what the card gives (see `terminalNotes`).
export function answersOf(card: InboxCard): Answer[] {
  if (card.choices.length > 0 && card.submit)
    return [
      ...card.choices.map((c, i): Answer => ({ label: c, words: c, pressed: { kind: 'option', id: String(i + 1) }, role: 'tick' })),
      { label: card.submit, words: card.submit, pressed: { kind: 'option', id: 'submit' }, role: 'send' },
    ];
  if (card.choices.length > 0)
    return card.choices.map((c, i) => ({
      label: toldInTerminal(c)?.answer ?? c, words: c, pressed: { kind: 'option', id: String(i + 1) },
    }));
  return card.options.map((o) => ({ label: o.label, words: o.label, pressed: { kind: 'option', id: o.id } }));
}

// The options ticked once `label` is ticked or unticked, in the card's order.
export function toggled(card: InboxCard, ticked: string[], label: string): string[] {
  const now = ticked.includes(label) ? ticked.filter((t) => t !== label) : [...ticked, label];
  return card.choices.filter((c) => now.includes(c));
}

// Whether a card can be said no to: it offers something to allow.
// Whether the card can be answered in the person's own words: a menu on an agent's screen takes
// one of its entries, and words waiting behind a box one of its buttons, so neither offers a field
// whose words would only be refused.
export function canAnswerInWords(card: InboxCard): boolean {
  return card.kind !== 'choice' && card.kind !== 'unsent';
}

export function canDecline(card: InboxCard): boolean {
  return card.kind !== 'choice' && card.kind !== 'unsent';
}

// Whether a card proposes something the person can approve: a change, or an offer to carry out.
export function canApprove(card: InboxCard): boolean {
  return card.answer === null && (card.change != null || card.payload != null);
}

// The repository an adoption card offers to adopt the kit in; null for every other card.
export function adoptionPath(card: InboxCard): string | null {
  return card.payload?.type === 'adopt' && card.payload.repositoryPath ? card.payload.repositoryPath : null;
}

// Whether a card can be talked through with an agent before it is answered: an open question.
export function canTalk(card: InboxCard): boolean {
  return card.answer === null && card.kind === 'question';
}

// Whether the card's offered decision can be kept now: offered, open, and not already written.
export function canKeep(card: InboxCard): boolean {
  return card.answer === null && card.capture != null && card.recordPending == null;
}

// Whether a record written from the card waits for Retry to commit it (a stranded record folder is
// answered with its own buttons instead).
export function canRetry(card: InboxCard): boolean {
  return card.answer === null && card.recordPending != null && !card.recordPending.stranded;
}

// What waits on a card whose record is written but not committed.
export function pendingText(p: RecordPending): string {
  return `${p.id} is written in ${p.folder} but not committed: ${p.reason.trim()}`;
}

// Who the card is being talked through with, and what was done to find them.
export function talkText(card: InboxCard): string | null {
  if (!card.talk) return null;
  const who = `Talking it through with ${card.talk.label}.`;
  return card.talk.note ? `${who} ${card.talk.note}` : who;
}

// The risk line in words: "Careful: Deletes folders… (rm -rf build)".
export function riskText(risk: RiskNote): string {
  const level = risk.level === 'safe' ? 'Safe' : risk.level === 'caution' ? 'Caution' : 'Careful';
  const part = risk.partial ? ' Only part of it could be read.' : '';
  return `${level}: ${risk.why} (${risk.from}).${part}`;
}

export type KeyAction =
  | { kind: 'move'; to: number }
  | { kind: 'answer'; index: number }
  | { kind: 'decline' }
  | { kind: 'approve' }
  | null;

// What a key pressed on a card does: ↑/↓ (and k/j) move, 1–9 give that answer, a approves, d declines.
export function keyAction(key: string, at: number, count: number): KeyAction {
  if (key === 'ArrowDown' || key === 'j') return count === 0 ? null : { kind: 'move', to: Math.min(at + 1, count - 1) };
  if (key === 'ArrowUp' || key === 'k') return count === 0 ? null : { kind: 'move', to: Math.max(at - 1, 0) };
  if (/^[1-9]$/.test(key)) return { kind: 'answer', index: Number(key) - 1 };
  if (key === 'd' || key === 'D') return { kind: 'decline' };
  if (key === 'a' || key === 'A') return { kind: 'approve' };
  return null;
}

// Said when the card the keyboard was on went by its agent's doing: how it was settled (its answer
// on record, when it has one), and the card the keyboard went to, when it went to one.
export function wentText(gone: string, settled: string | null, next: string | null): string {
  const how = settled ? `${gone}'s card went: ${settled.trim()}` : `${gone}'s card went: it no longer asks it.`;
  const end = /[.!?]$/.test(how) ? how : `${how}.`;
  return next === null ? end : `${end} The keyboard is on ${next}'s card now.`;
}

// Said when an answer key reached a card the keyboard had only just come to.
export function keyNotTakenText(key: string, card: string): string {
  return `The key ${key.toUpperCase()} was not taken: the keyboard had only just come to ${card}'s card. ` +
    'Read it, then press the key again.';
}

// The three things an offered decision can be answered as instead, as the card offers them.
export const NOT_A_DECISION: { what: NotADecision; label: string }[] = [
  { what: 'note', label: 'a note' },
  { what: 'gate', label: 'a gate' },
  { what: 'plan', label: 'a plan item' },
];

// Whether the card can be answered as not a decision: an open card offering one for the record.
export function canAnswerAsNote(card: InboxCard): boolean {
  return card.answer === null && card.kind === 'capture' && card.capture != null;
}

export type ClauseSettlement = { kind: 'open' } | { kind: 'dropped' } | { kind: 'companion'; card: string };

// How a dropped clause stands, from its stored settlement.
export function clauseSettlement(settled: string | null | undefined): ClauseSettlement {
  if (settled === 'drop') return { kind: 'dropped' };
  if (settled && settled.startsWith('companion:')) return { kind: 'companion', card: settled.slice('companion:'.length) };
  return { kind: 'open' };
}

export function clauseText(s: ClauseSettlement): string {
  if (s.kind === 'dropped') return '— dropped.';
  if (s.kind === 'companion') return `— kept as its own decision, offered on ${s.card}.`;
  return '— not settled yet.';
}

// What settling a dropped clause came to, in a sentence.
export function clauseSaid(card: InboxCard, index: number): string {
  const clause = card.capture?.dropped?.[index];
  if (!clause) return '';
  const s = clauseSettlement(clause.settled);
  if (s.kind === 'dropped') return `"${clause.clause}" is dropped with the change.`;
  if (s.kind === 'companion') return `"${clause.clause}" is offered as its own decision on ${s.card}.`;
  return `"${clause.clause}" is not settled now.`;
}
