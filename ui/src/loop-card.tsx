import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type LoopState, call } from './commands';

// The words the card shows for the loop's state.
export function loopStateWords(state: LoopState): string {
  if (state.running) return 'On: the orchestration loop is running.';
  return 'Off.';
}

// Settings' orchestration loop: whether it runs, and the switch, which this build cannot turn on. The
// reason is the program's own answer to the switch, shown beside it before anyone presses it.
export function LoopCard() {
  const [state, setState] = useState<LoopState | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [why, setWhy] = useState<string | null>(null);
  const ask = (on: boolean) => call('loop_switch', { on }).then(() => setWhy(null), (e) => setWhy(errorText(e)));
  useEffect(() => {
    call('loop_state').then(setState, (e) => setProblem(errorText(e)));
    void ask(true);
  }, []);
  return (
    <div class="card" data-testid="loop-settings">
      <div class="card-head"><h2 class="card-title">Orchestration loop</h2></div>
      {problem && <p role="alert">{problem}</p>}
      {state && (
        <>
          <p data-testid="loop-state">{loopStateWords(state)}</p>
          <label class="toggle-row">
            <input type="checkbox" data-testid="loop-switch" checked={state.on} disabled={!state.canTurnOn}
              onChange={(e) => void ask((e.target as HTMLInputElement).checked)} />
            Run the orchestration loop
          </label>
        </>
      )}
      {why && <p data-testid="loop-why" role="status">{why}</p>}
    </div>
  );
}
