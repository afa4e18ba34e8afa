// The Inbox room: the open cards newest first, each with its risk line and the answers it offers,
// the sentence each answer comes back with, and the cards already answered. The keyboard moves
// between cards (↑ ↓), answers (1–9), approves (A) and declines (D), each where the card offers it.
// Everything a card says came from an agent and is shown as text.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type NotADecision, call } from '../../commands';
import { firstControl, keyboardOnNothing } from '../../focus';
import { useCommand } from '../../store';
import { AdoptionPanel } from '../../adoption/adoption-panel';
import { LandingPart } from './landing-card';
import { ClausesPart, DraftPart, NotADecisionPart } from './card-parts';
import { HandsPanel } from './hands-panel';
import { SessionTell, useSessionTasks, useToldApart } from '../team/session-tell';
import {
  type Answer, type InboxCard, adoptionPath, answered, answersOf, canAnswerInWords, canApprove, canDecline, canKeep, canRetry,
  canTalk, clauseSaid, keptWords, keyAction, keyNotTakenText, openNewestFirst, pendingText, riskText, talkText,
  terminalNotes, toggled, wentText,
} from './inbox';

// What the last answer came back with: the card's answer as written, or the program's sentence,
// under the card it speaks of (its sender and question), which may have gone by then.
interface Said { card: string; about: string | null; text: string; ok: boolean }

// How long a card that the room gives the keyboard to, in place of one that went or as it comes,
// takes no answer key: from the frame that first draws it, time to see that it is another card.
const k_seen_ms = 600;

// Keeping the decision a card offers, in the repository's checkout or on a line of work ahead of
// it; or, once it is written but not committed, committing it with Retry.
function RecordButtons(props: {
  card: InboxCard; busy: boolean; onKeep: (now: string, line?: string) => void; onRetry: () => void;
}) {
  const { card } = props;
  const path = card.capture?.repositoryPath ?? '';
  const [lines, setLines] = useState<{ branch: string; update: string }[]>([]);
  const [now, setNow] = useState(card.capture?.capture.now ?? '');
  useEffect(() => {
    if (!canKeep(card) || path === '') return;
    call('record_lines_ahead', { path }).then(setLines, () => setLines([]));
  }, [card.id, path, canKeep(card)]);
  if (canRetry(card))
    return (
      <div class="button-row">
        <button class="qbtn" data-testid="card-retry" disabled={props.busy} onClick={props.onRetry}>Retry</button>
      </div>
    );
  return (
    <div class="button-row">
      <textarea class="inbox-words" data-testid="card-keep-words" aria-label="The decision, in your words" value={now}
        onInput={(e) => setNow((e.target as HTMLTextAreaElement).value)} />
      <button class="qbtn" data-testid="card-keep" disabled={props.busy} onClick={() => props.onKeep(now)}>
        Keep it in {card.capture?.repositoryName}
      </button>
      {lines.map((l) => (
        <button key={l.branch} class="qbtn" data-testid="card-keep-line" data-line={l.branch} disabled={props.busy}
          onClick={() => props.onKeep(now, l.branch)}>Keep it on the {l.update} line</button>
      ))}
    </div>
  );
}

// The room takes the keyboard onto its first waiting card when it was opened by its key (and, once
// answered, the keyboard stays on the card that takes the answered one's place). A card that goes
// while the keyboard is in it hands the keyboard to the card in its place, else to the room's first
// control; a card that arrives while the keyboard waits there, or on nothing, takes it.
export function InboxRoom(props: { takeKeyboard?: boolean; visit?: object }) {
  const list = useCommand('inbox_list', 'inbox-changed');
  // The helper a card is from, when it is still listed: what tells it apart from others under its label.
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const tasks = useSessionTasks();
  const apart = useToldApart();
  // A card's sender as the room names it apart from others under its label.
  const nameOf = (card: InboxCard) => apart.name(card.fromSession, card.fromLabel || 'Morvik');
  const fromSession = (card: { fromSession: string }) =>
    (card.fromSession ? sessions.value?.find((s) => s.id === card.fromSession) : undefined) ?? null;
  const [said, setSaid] = useState<Said | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [words, setWords] = useState<Record<string, string>>({});
  // On menus of check boxes, the options the person has ticked so far.
  const [ticks, setTicks] = useState<Record<string, string[]>>({});
  // The repository whose adoption the person approved here, followed until they close it.
  const [adopting, setAdopting] = useState<string | null>(null);
  const cardRefs = useRef<(HTMLElement | null)[]>([]);
  const cards = list.value ?? [];
  const open = openNewestFirst(cards);
  const done = answered(cards);
  // The card the keyboard should go to once the list shows it: the first on arrival by key, then
  // the place of a card just answered. Taken from nothing, from the rail, or from where it was as
  // the room opened (a question above every room, say), never from where the person has put it.
  const keyboardTo = useRef<number | null>(props.takeKeyboard ? 0 : null);
  const arrivedFrom = useRef(document.activeElement);
  const root = useRef<HTMLDivElement>(null);
  // The open cards as last shown (none before the first reading), the card the keyboard is in, and
  // the control the room put the keyboard on for want of a card.
  const shown = useRef<InboxCard[] | null>(null);
  const keyboardIn = useRef<string | null>(null);
  const waitsOn = useRef<HTMLElement | null>(null);
  // The card the room has just given the keyboard to in place of another, or as it came: it takes
  // no answer key until it has been on screen a moment (`until`, counted from the frame that first
  // drew it), so a key pressed for the card that went cannot answer it.
  const holding = useRef<{ card: string; until: number } | null>(null);
  const [held, setHeld] = useState<string | null>(null);
  const holdKeys = (id: string) => {
    const hold = { card: id, until: Infinity };
    holding.current = hold;
    setHeld(id);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (holding.current !== hold) return;
      hold.until = performance.now() + k_seen_ms;
      setTimeout(() => {
        if (holding.current !== hold) return;
        holding.current = null;
        setHeld(null);
      }, k_seen_ms);
    }));
  };
  // Followed from before the room first places the keyboard (a layout effect, as that is): a card
  // that has the keyboard from the room's first frame is known to have it when it goes.
  useLayoutEffect(() => {
    const follow = (e: FocusEvent) => {
      // Put anywhere else, the keyboard no longer waits where the room left it.
      if (e.target !== waitsOn.current) waitsOn.current = null;
      const card = (e.target as Element | null)?.closest?.('[data-testid=inbox-card]');
      keyboardIn.current = card && root.current?.contains(card) ? (card as HTMLElement).dataset.card ?? null : null;
      // Moved on by the person (the room's own move comes before its hold), the keyboard is where
      // they see it: the card holds its keys no more.
      if (holding.current) {
        holding.current = null;
        setHeld(null);
      }
    };
    document.addEventListener('focusin', follow, true);
    return () => {
      document.removeEventListener('focusin', follow, true);
      holding.current = null;
    };
  }, []);
  // Before the frame is drawn, so the keyboard never rests on nothing in between.
  useLayoutEffect(() => {
    if (!list.loaded || list.value === null) return;
    const ids = open.map((c) => c.id);
    // Cards the room already showed: none arrives with the room itself.
    const opening = shown.current === null;
    const before = shown.current ?? open;
    const beforeIds = before.map((c) => c.id);
    shown.current = open;
    const arrived = ids.some((id) => !beforeIds.includes(id));
    // What an answer here came back with is about a card that has gone: it is no word on one that
    // has come since.
    if (arrived) setSaid((was) => (was?.ok && !beforeIds.includes(was.card) ? null : was));
    let at = keyboardTo.current;
    keyboardTo.current = null;
    const active = document.activeElement;
    const from = keyboardIn.current;
    // The card the keyboard was on, gone by its agent's doing (answered or left in its terminal,
    // or no longer asked): the room says how it went, and where the keyboard is now.
    let went: InboxCard | null = null;
    if (at === null && from !== null && !ids.includes(from) && keyboardOnNothing()) {
      at = Math.max(beforeIds.indexOf(from), 0);
      went = before.find((c) => c.id === from) ?? null;
    }
    const waiting = keyboardOnNothing() || (waitsOn.current !== null && active === waitsOn.current);
    if (at === null && waiting && arrived) at = 0;
    if (at === null) return;
    if (!keyboardOnNothing() && !active?.closest('.rail') && active !== arrivedFrom.current && active !== waitsOn.current) {
      return;
    }
    // Once no card waits (the last one answered), the room's first control.
    const next = open.length > 0 ? open[Math.min(at, open.length - 1)] : null;
    const to = next ? cardRefs.current[Math.min(at, open.length - 1)] : firstControl(root.current);
    waitsOn.current = next ? null : to;
    to?.focus();
    if (next && !opening) holdKeys(next.id);
    if (went) {
      const settled = cards.find((c) => c.id === went!.id)?.answer ?? null;
      setSaid({ card: went.id, about: null, ok: true,
        text: wentText(nameOf(went), settled, next && document.activeElement === to ? nameOf(next) : null) });
    }
  }, [list.value, list.loaded]);

  // Its key pressed again while the room is open (back from stepping away, with the room as it was
  // left) asks for the first waiting card as well, wherever the keyboard was.
  const firstVisit = useRef(props.visit);
  useEffect(() => {
    if (!props.takeKeyboard || props.visit === firstVisit.current) return;
    firstVisit.current = props.visit;
    (open.length > 0 ? cardRefs.current[0] : firstControl(root.current))?.focus();
  }, [props.visit]);

  // Landing cards whose work has reached its branch some other way are settled as the room opens,
  // as the window is come back to and after each answer; listing the inbox only reads it. A card
  // settled so comes back through `inbox-changed`.
  const settleLanded = () => { call('inbox_settle_landed').catch(() => undefined); };
  useEffect(() => {
    settleLanded();
    window.addEventListener('focus', settleLanded);
    return () => window.removeEventListener('focus', settleLanded);
  }, []);

  const settle = (card: InboxCard, work: () => Promise<InboxCard>, says?: (c: InboxCard) => string) => {
    setBusy(card.id);
    setSaid(null);
    const at = open.findIndex((c) => c.id === card.id);
    const about = `${nameOf(card)}: ${card.question}`;
    work().then(
      (c) => {
        setSaid({ card: c.id, about, text: says ? says(c) : c.answer ?? talkText(c) ?? '', ok: true });
        // The keyboard to the card in its place: the next one once this one is answered.
        if (at >= 0) keyboardTo.current = at;
      },
      (e) => setSaid({ card: card.id, about, text: errorText(e), ok: false }),
    ).finally(() => { setBusy(null); list.refresh(); settleLanded(); });
  };
  const answer = (card: InboxCard, a: Answer) =>
    settle(card, () => call('inbox_answer', { id: card.id, answer: a.words, pressed: a.pressed }));
  // An answer's button: on a menu of check boxes it ticks its option, or sends those ticked.
  const press = (card: InboxCard, a: Answer) => {
    const ticked = ticks[card.id] ?? [];
    if (a.role === 'tick') setTicks({ ...ticks, [card.id]: toggled(card, ticked, a.words) });
    else if (a.role === 'send')
      settle(card, () => call('inbox_answer', { id: card.id, answer: ticked.join(', '), ticked }));
    else answer(card, a);
  };
  const answerInWords = (card: InboxCard) =>
    settle(card, () => call('inbox_answer', { id: card.id, answer: words[card.id] ?? '', pressed: { kind: 'words' } }));
  const decline = (card: InboxCard) =>
    settle(card, () => call('inbox_decline', { id: card.id, reason: words[card.id] ?? '' }));

  const keep = (card: InboxCard, now: string, line?: string) => {
    const capture = card.capture ? keptWords(card.capture.capture, now) : null;
    settle(card, () => call('inbox_record', { id: card.id, ...(capture ? { capture } : {}), ...(line ? { line } : {}) }));
  };
  const retry = (card: InboxCard) => settle(card, () => call('inbox_record_retry', { id: card.id }));

  const sendDraft = (card: InboxCard) =>
    settle(card, () => call('inbox_answer', { id: card.id, answer: card.draft?.text ?? '', pressed: { kind: 'draft' } }));
  const dropDraft = (card: InboxCard) =>
    settle(card, () => call('inbox_draft_drop', { id: card.id }), () => 'The draft is dropped.');
  const notADecision = (card: InboxCard, what: NotADecision) =>
    settle(card, () => call('inbox_not_a_decision', { id: card.id, what }));
  const settleClause = (card: InboxCard, index: number, choice: 'drop' | 'companion' | 'undo') =>
    settle(card, () => call('inbox_clause', { id: card.id, index, choice }), (c) => clauseSaid(c, index));

  const talkThrough = (card: InboxCard) => settle(card, () => call('inbox_talk', { id: card.id }));
  const approve = (card: InboxCard) =>
    settle(card, () => call('inbox_change_approve', { id: card.id, into: words[card.id] ?? '' }).then((c) => {
      const path = adoptionPath(card);
      if (path) setAdopting(path);
      return c;
    }));

  // The card's keys work on the card and on each of its buttons (a button's key presses it), not in
  // its text boxes.
  const onKey = (e: KeyboardEvent, at: number) => {
    const from = e.target as HTMLElement;
    const onCard = from === e.currentTarget ||
      (from instanceof HTMLButtonElement && from.closest('[data-testid=inbox-card]') === e.currentTarget);
    if (!onCard || e.ctrlKey || e.altKey || e.metaKey) return;
    const action = keyAction(e.key, at, open.length);
    if (!action) return;
    e.preventDefault();
    const card = open[at];
    // A key pressed as the keyboard came to this card was meant for the one before it.
    const hold = holding.current;
    if (action.kind !== 'move' && hold?.card === card.id && performance.now() < hold.until) {
      setSaid({ card: card.id, about: null, text: keyNotTakenText(e.key, nameOf(card)), ok: false });
      return;
    }
    // The buttons are disabled while the answer goes: the card holds the keyboard meanwhile.
    if (action.kind !== 'move' && from !== e.currentTarget) (e.currentTarget as HTMLElement).focus();
    if (action.kind === 'move') cardRefs.current[action.to]?.focus();
    else if (action.kind === 'answer') {
      const a = answersOf(card)[action.index];
      if (a) press(card, a);
    } else if (action.kind === 'approve') {
      if (canApprove(card)) approve(card);
    } else if (canDecline(card)) decline(card);
  };

  if (list.error && !list.value) return <p class="answer-error" role="status">{list.error}</p>;
  return (
    <div class="inbox" data-testid="inbox" ref={root} aria-busy={!list.loaded}>
      {said && (
        <div class="inbox-said-line" role="status">
          {said.about && <p class="dim inbox-said-about" data-testid="inbox-said-about">{said.about}</p>}
          <p class={said.ok ? 'inbox-said' : 'inbox-said answer-error'} data-testid="inbox-said">{said.text}</p>
        </div>
      )}
      {adopting && (
        <section class="card inbox-adoption" data-testid="inbox-adoption">
          <h2 class="card-title">Adopting the kit</h2>
          <AdoptionPanel path={adopting} fromCard onClose={() => setAdopting(null)} />
        </section>
      )}
      {list.loaded && open.length === 0 && <p class="dim" data-testid="inbox-empty">Nothing waits for you.</p>}
      {/* Each key a card answers to is shown on the button it presses, so a card shows only its own. */}
      {open.length > 0 && <p class="dim inbox-keys">↑ ↓ move between cards · a button's key presses it</p>}
      <ol class="inbox-list">
        {open.map((card, at) => (
          <li key={card.id}>
            <article class="card inbox-card" tabIndex={0} data-testid="inbox-card" data-card={card.id}
              data-kind={card.kind} data-held={held === card.id ? 'true' : undefined}
              ref={(el) => { cardRefs.current[at] = el; }} onKeyDown={(e) => onKey(e, at)}>
              <div class="card-head">
                <h2 class="card-title">{card.fromLabel || 'Morvik'}</h2>
                <span class="dim mono">{card.kind}{card.about ? ` · ${card.about}` : ''}</span>
              </div>
              {fromSession(card) && <SessionTell session={fromSession(card)!} task={tasks.get(card.fromSession) ?? null} />}
              <p class="inbox-question" data-testid="card-question">{card.question}</p>
              {card.risk && (
                <p class={`inbox-risk risk-${card.risk.level}`} data-testid="card-risk">{riskText(card.risk)}</p>
              )}
              {card.detail && <pre class="answer mono inbox-detail">{card.detail}</pre>}
              {card.cost && <p class="dim">{apart.sentence(card.cost, card.fromSession)}</p>}
              {card.talk && <p class="dim" data-testid="card-talk">{talkText(card)}</p>}
              {card.recordPending && (
                <p class="inbox-risk" data-testid="card-pending">{pendingText(card.recordPending)}</p>
              )}
              {adoptionPath(card) && adopting !== adoptionPath(card) && (
                <AdoptionPanel path={adoptionPath(card)!} fromCard />
              )}
              {card.kind === 'landing' && <LandingPart card={card} onLanded={() => { list.refresh(); settleLanded(); }} />}
              <DraftPart card={card} busy={busy === card.id} onSend={() => sendDraft(card)} onDrop={() => dropDraft(card)} />
              <ClausesPart card={card} busy={busy === card.id} onSettle={(i, choice) => settleClause(card, i, choice)} />
              {(canKeep(card) || canRetry(card)) && (
                <RecordButtons card={card} busy={busy === card.id} onKeep={(now, line) => keep(card, now, line)}
                  onRetry={() => retry(card)} />
              )}
              <div class="button-row">
                {answersOf(card).map((a, i) => (
                  <button key={a.label} class="qbtn" data-testid="card-answer" disabled={busy === card.id}
                    aria-pressed={a.role === 'tick' ? (ticks[card.id] ?? []).includes(a.words) : undefined}
                    onClick={() => press(card, a)}>
                    <kbd>{i + 1}</kbd> {a.label}
                  </button>
                ))}
              </div>
              {terminalNotes(card).map((note) => <p key={note} class="dim" data-testid="card-terminal-note">{note}</p>)}
              <div class="button-row">
                {canAnswerInWords(card) && (
                  <>
                    <input class="inbox-words" data-testid="card-words" placeholder="Your own words"
                      value={words[card.id] ?? ''}
                      onInput={(e) => setWords({ ...words, [card.id]: (e.target as HTMLInputElement).value })}
                      onKeyDown={(e) => { if (e.key === 'Enter') answerInWords(card); }} />
                    <button class="qbtn" data-testid="card-send" disabled={busy === card.id}
                      onClick={() => answerInWords(card)}>Answer</button>
                  </>
                )}
                {canApprove(card) && (
                  <button class="qbtn" data-testid="card-approve" disabled={busy === card.id}
                    onClick={() => approve(card)}><kbd>A</kbd> Approve</button>
                )}
                {canTalk(card) && (
                  <button class="qbtn" data-testid="card-talk-through" disabled={busy === card.id}
                    onClick={() => talkThrough(card)}>Talk it through</button>
                )}
                {canDecline(card) && (
                  <button class="qbtn" data-testid="card-decline" disabled={busy === card.id}
                    onClick={() => decline(card)}><kbd>D</kbd> Decline</button>
                )}
              </div>
              <NotADecisionPart card={card} busy={busy === card.id} onPick={(what) => notADecision(card, what)} />
            </article>
          </li>
        ))}
      </ol>
      <HandsPanel />
      {done.length > 0 && (
        <details class="details" data-testid="inbox-answered">
          <summary>Answered ({done.length})</summary>
          <ul class="inbox-answered">
            {done.map((c) => (
              <li key={c.id}>
                <span class="dim">{apart.name(c.fromSession, c.fromLabel)}: {c.question}</span>
                {' — '}{apart.sentence(c.answer ?? '', c.fromSession)}
              </li>
            ))}
          </ul>
        </details>
      )}
    </div>
  );
}
