import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type QueuedWords, type TurnView, call } from '../../commands';
import { useCommand } from '../../store';
import { useRoomShown, useShownAgain } from './shown';
import { typingTeller, withTakenBack } from './talk-box';

// How often an open queue line asks whether the session is in the middle of a turn.
const TURN_POLL_MS = 1500;

// The words waiting for a running session's next step: queued to go in once it sits between steps,
// taken out again before they go, or sent after stopping its turn. The line to queue them is there
// when the person opens it; what waits, goes in or came back shows whenever there is some.
export function QueuePanel(props: { sessionId: string; open: boolean; onClose: () => void; onOpen: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.open) input.current?.focus();
  }, [props.open]);
  const turn = useCommand('session_turn', 'sessions-changed', { id: props.sessionId });
  const shown = useRoomShown();
  // Whether it is in the middle of a turn changes with its screen, not with the session list: asked
  // again while the line is open and in sight.
  useEffect(() => {
    if (!props.open || !shown) return;
    turn.refresh();
    const timer = window.setInterval(() => turn.refresh(), TURN_POLL_MS);
    return () => window.clearInterval(timer);
  }, [props.open, shown]);
  useShownAgain(turn.refresh);
  const typing = useMemo(() => typingTeller(() => void call('session_typing', { id: props.sessionId }).catch(() => {})),
    [props.sessionId]);
  const [text, setText] = useState('');
  const [said, setSaid] = useState<string | null>(null);
  const view: TurnView | null = turn.value;
  const act = async (run: () => Promise<TurnView>, clear: boolean) => {
    setSaid(null);
    try {
      turn.set(await run());
      if (clear) setText('');
    } catch (e) {
      setSaid(errorText(e));
    }
  };
  // Words taken back go into the line, to be queued again or changed, before what is being typed
  // there (as it stands when they come back, not as it stood when asked).
  const takeBack = async (take: () => Promise<QueuedWords[]>) => {
    setSaid(null);
    try {
      const words = await take();
      if (words.length > 0) {
        setText((typed) => withTakenBack(words.map((w) => w.text), typed));
        props.onOpen();
      }
    } catch (e) {
      setSaid(errorText(e));
    }
    turn.refresh();
  };
  const waiting = !!view &&
    (view.held.length > 0 || view.goingIn.length > 0 || view.givenBack.length > 0 || view.unconfirmed.length > 0);
  if (!props.open && !waiting && !said) return null;
  // Stopping a turn is offered only while there is one to stop.
  const midTurn = !!view && !view.betweenSteps;
  return (
    <div class="queue-panel" data-testid="queue-panel">
      {props.open && <p class="dim queue-note" data-testid="queue-note">
        {midTurn ? 'Held until it finishes this step, then typed in as yours.' : 'Typed in as yours once it is between steps.'}
      </p>}
      {props.open && <div class="queue-line">
        <input class="field" data-testid="queue-text" aria-label="For its next step" placeholder="For its next step…"
          ref={input} value={text} onInput={(e) => {
            setText((e.target as HTMLInputElement).value);
            typing();
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              props.onClose();
              return;
            }
            if (e.key !== 'Enter') return;
            e.preventDefault();
            void act(() => call('session_queue', { id: props.sessionId, text, typed: true }), true);
          }} />
        <button class="btn" data-testid="queue-button"
          onClick={() => act(() => call('session_queue', { id: props.sessionId, text, typed: true }), true)}>
          Queue
        </button>
        {midTurn && <button class="btn" data-testid="stop-and-send-button"
          title="Stops what it is doing now; the words go in once the stopped turn has settled"
          onClick={() => act(() => call('session_stop_and_send', { id: props.sessionId, text, typed: true }), true)}>
          Stop turn and send
        </button>}
        <span class="dim" data-testid="queue-state">
          {view ? (view.betweenSteps ? 'between steps' : 'in the middle of a turn') : ''}
        </span>
      </div>}
      {said && <p class="answer-error" role="status" data-testid="queue-said">{said}</p>}
      {view && view.held.length > 0 && (
        <ol class="queue-held" data-testid="queue-held">
          {view.held.map((w, i) => (
            <li key={`${i}-${w.at}`}>
              <span class="dim">{w.from}:</span> {w.text}
              <button class="btn btn-small" aria-label="Take it out"
                onClick={() => act(() => call('session_unqueue', { id: props.sessionId, index: i }), false)}>×</button>
            </li>
          ))}
        </ol>
      )}
      {view && view.goingIn.length > 0 && (
        <p class="dim" data-testid="queue-going-in">Going in now: {view.goingIn.map((w) => w.text).join(' · ')}</p>
      )}
      {view && view.givenBack.length > 0 && (
        <p class="answer-error" data-testid="queue-given-back">
          {view.givenBack.length} of your messages could not be given to it.{' '}
          <button class="btn btn-small" data-testid="take-given-back"
            onClick={() => takeBack(() => call('session_take_given_back', { id: props.sessionId }))}>Take them back</button>
        </p>
      )}
      {view && view.unconfirmed.length > 0 && (
        <p class="dim" data-testid="queue-unconfirmed">
          {unconfirmedText(view.unconfirmed.length)}{' '}
          <button class="btn btn-small" data-testid="take-unconfirmed"
            onClick={() => takeBack(() => call('session_take_unconfirmed', { id: props.sessionId }))}>Take them back</button>
        </p>
      )}
    </div>
  );
}

// Words typed in and entered whose arrival the agent never showed.
const unconfirmedText = (n: number) => (n === 1
  ? 'One of your messages was typed in, but it never showed that it arrived.'
  : `${n} of your messages were typed in, but it never showed that they arrived.`);
