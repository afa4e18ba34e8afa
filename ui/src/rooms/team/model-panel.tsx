import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { keyboardOnNothing } from '../../focus';
import { type SessionModelView, type SessionView, call } from '../../commands';

// A model and effort as the choices name them: a model the list offers by its label ("Opus", not
// "opus"), one it does not by the name the app knows it by.
const pairText = (p: { model: string | null; effort: string | null } | null, offers: { id: string; label: string }[]) =>
  p ? [p.model === null ? 'the app\u2019s own model' : offers.find((o) => o.id === p.model)?.label ?? p.model, p.effort]
    .filter(Boolean).join(' · ') : '';

// The model and effort a session runs on, a new choice that waits for its next start, and starting
// it again on that choice now, on its own conversation.
// What each session's panel last showed: a pane opened again shows it at once, in its settled
// layout, and reads it afresh behind it.
const shownViews = new Map<string, SessionModelView>();

export function ModelPanel(props: { session: SessionView; onRestarted: (session: SessionView) => void }) {
  const id = props.session.id;
  const [view, setShown] = useState<SessionModelView | null>(shownViews.get(id) ?? null);
  const setView = (next: SessionModelView) => {
    shownViews.set(id, next);
    setShown(next);
  };
  const [model, setModel] = useState('');
  const [effort, setEffort] = useState('');
  const [stopTurn, setStopTurn] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const chooseButton = useRef<HTMLButtonElement>(null);
  const restartButton = useRef<HTMLButtonElement>(null);
  // The button whose act is under way. Busy, the buttons keep the keyboard (a disabled one would hand
  // it to nothing); once the act has answered, the keyboard goes on from it: a choice made to
  // restarting on it now where that is offered, else back to Choose, as it does when the button
  // pressed has gone.
  const pressed = useRef<HTMLButtonElement | null>(null);
  const [answered, setAnswered] = useState(0);
  const act = async (run: () => Promise<SessionModelView>, from: EventTarget | null) => {
    if (busy) return;
    pressed.current = from instanceof HTMLButtonElement ? from : null;
    setSaid(null);
    setBusy(true);
    try {
      setView(await run());
    } catch (e) {
      setSaid(errorText(e));
    } finally {
      setBusy(false);
      setAnswered((n) => n + 1);
    }
  };
  useLayoutEffect(() => {
    const from = pressed.current;
    pressed.current = null;
    if (!from) return;
    if (!keyboardOnNothing(from)) return;
    const next = from === chooseButton.current && !said ? restartButton.current ?? from : from.isConnected ? from : null;
    (next ?? chooseButton.current)?.focus();
  }, [answered]);
  // Read behind what is shown: the controls stay as they are while it is read.
  useEffect(() => {
    call('session_model', { id, fresh: false }).then((next) => {
      setView(next);
      setSaid(null);
    }, (e) => setSaid(errorText(e)));
  }, [id]);
  if (!view) return said ? <p class="answer-error" data-testid="model-said">{said}</p> : null;
  if (!view.canChange) return <p class="dim model-panel" data-testid="model-panel">{view.why}</p>;
  const offer = view.offers.find((o) => o.id === model);
  const restart = async () => {
    if (busy) return;
    setSaid(null);
    setBusy(true);
    try {
      props.onRestarted(await call('session_model_restart', { id, stopTurn }));
    } catch (e) {
      setSaid(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div class="model-panel" data-testid="model-panel">
      <span class="dim" data-testid="model-on">Runs on {pairText(view.on, view.offers)}</span>
      {view.pending && <span data-testid="model-pending">Next start: {pairText(view.pending, view.offers)}</span>}
      <select class="field" aria-label="Model" data-testid="model-choice" value={model}
        onChange={(e) => setModel((e.target as HTMLSelectElement).value)}>
        <option value="">the app's own</option>
        {view.offers.map((o) => <option key={o.id} value={o.id}>{o.label}</option>)}
      </select>
      <select class="field" aria-label="Effort" data-testid="model-effort" value={effort}
        onChange={(e) => setEffort((e.target as HTMLSelectElement).value)}>
        <option value="">usual effort</option>
        {(offer?.efforts ?? []).map((level) => <option key={level} value={level}>{level}</option>)}
      </select>
      <button class="btn" data-testid="model-set" ref={chooseButton} aria-disabled={busy}
        onClick={(e) => act(() => call('session_model_set', {
          id, ...(model ? { model } : {}), ...(effort ? { effort } : {}),
        }), e.currentTarget)}>
        Choose
      </button>
      {view.pending && (
        <button class="btn" data-testid="model-cancel" aria-disabled={busy}
          onClick={(e) => act(() => call('session_model_cancel', { id }), e.currentTarget)}>Keep the old one</button>
      )}
      {view.pending && view.canRestart && (
        <>
          {view.midTurn && (
            <label class="dim">
              <input type="checkbox" checked={stopTurn} onChange={(e) => setStopTurn((e.target as HTMLInputElement).checked)} />
              Stop the turn and restart
            </label>
          )}
          <button class="btn" data-testid="model-restart" ref={restartButton} aria-disabled={busy} onClick={restart}>
            Restart on it now
          </button>
        </>
      )}
      {view.pending && !view.canRestart && view.restartWhy && <span class="dim" data-testid="model-restart-why">{view.restartWhy}</span>}
      {view.listNote && <span class="dim">{view.listNote}</span>}
      {view.canRetry && (
        <button class="btn btn-small" aria-disabled={busy}
          onClick={(e) => act(() => call('session_model', { id, fresh: true }), e.currentTarget)}>Ask again</button>
      )}
      {said && <p class="answer-error" role="status" data-testid="model-said">{said}</p>}
    </div>
  );
}
