// Parts of an open card that settle it other than by its own answers: the answer an agent drafted
// (sent as it stands, or dropped), an offered decision answered as a note, a gate or a plan item,
// and the clauses of an earlier decision that its change leaves out, each dropped, kept as its own
// decision, or taken back.

import type { InboxCard } from './inbox';
import { NOT_A_DECISION, canAnswerAsNote, clauseSettlement, clauseText } from './inbox';
import type { NotADecision } from '../../commands';

export function DraftPart(props: { card: InboxCard; busy: boolean; onSend: () => void; onDrop: () => void }) {
  const { draft } = props.card;
  if (!draft || props.card.answer !== null) return null;
  return (
    <div class="inbox-draft" data-testid="card-draft">
      <p class="dim">Drafted for you: <span class="inbox-draft-text">{draft.text}</span></p>
      <div class="button-row">
        <button class="qbtn" data-testid="card-draft-send" disabled={props.busy} onClick={props.onSend}>Send the draft</button>
        <button class="qbtn" data-testid="card-draft-drop" disabled={props.busy} onClick={props.onDrop}>Drop the draft</button>
      </div>
    </div>
  );
}

export function NotADecisionPart(props: { card: InboxCard; busy: boolean; onPick: (what: NotADecision) => void }) {
  if (!canAnswerAsNote(props.card)) return null;
  return (
    <div class="button-row" role="group" aria-label="Not a decision, but" data-testid="card-not-a-decision">
      <span class="dim">Not a decision, but</span>
      {NOT_A_DECISION.map((n) => (
        <button key={n.what} class="qbtn" data-not-a-decision={n.what} disabled={props.busy}
          onClick={() => props.onPick(n.what)}>{n.label}</button>
      ))}
    </div>
  );
}

export function ClausesPart(props: {
  card: InboxCard; busy: boolean; onSettle: (index: number, choice: 'drop' | 'companion' | 'undo') => void;
}) {
  const dropped = props.card.capture?.dropped ?? [];
  if (dropped.length === 0 || props.card.answer !== null) return null;
  return (
    <div class="inbox-clauses" data-testid="card-clauses">
      <p class="dim">Its change leaves out of {props.card.capture?.capture.supersedes || 'the earlier decision'}:</p>
      <ol>
        {dropped.map((d, i) => {
          const settled = clauseSettlement(d.settled);
          return (
            <li key={i} data-clause={i} data-settled={settled.kind}>
              <span class="inbox-clause">{d.clause}</span>{' '}
              <span class="dim" data-testid="clause-state">{clauseText(settled)}</span>
              <div class="button-row">
                {settled.kind !== 'dropped' && (
                  <button class="qbtn" data-clause-choice="drop" disabled={props.busy}
                    onClick={() => props.onSettle(i, 'drop')}>Drop it</button>
                )}
                {settled.kind === 'open' && (
                  <button class="qbtn" data-clause-choice="companion" disabled={props.busy}
                    onClick={() => props.onSettle(i, 'companion')}>Keep it as its own decision</button>
                )}
                {settled.kind === 'dropped' && (
                  <button class="qbtn" data-clause-choice="undo" disabled={props.busy}
                    onClick={() => props.onSettle(i, 'undo')}>Take it back</button>
                )}
              </div>
            </li>
          );
        })}
      </ol>
    </div>
  );
}
