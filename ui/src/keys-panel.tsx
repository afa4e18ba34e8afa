import { useLayoutEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { call } from './commands';
import { KEY_ACTIONS, type StoredKeys, chordFor, chordOf } from './keys';
import { ProbedRoom, builtOf } from './room-state';
import { useCommand } from './store';

// Settings' keys: every action with the chord it answers to, changed by pressing a new chord and
// put back to its default by Reset.
export function KeysCard() {
  const keys = useCommand('keys_get', null);
  const [listening, setListening] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const stored: StoredKeys | null = keys.value;

  const answer = (p: Promise<StoredKeys>) =>
    p.then((map) => { keys.set(map); setProblem(null); }, (e) => setProblem(errorText(e)));

  // While a binding listens, the next chord is its new key (Escape stops listening); the workbench's
  // own keys are not acted on meanwhile. Listening starts before the row says so.
  useLayoutEffect(() => {
    if (listening === null) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape') {
        setListening(null);
        return;
      }
      const chord = chordOf(e);
      if (chord === null) return;
      setListening(null);
      answer(call('keys_set', { binding: listening, key: chord }));
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, [listening]);

  const built = builtOf(keys);
  if (built === 'not-built' || built === 'failed') {
    return (
      <div class="card" data-testid="keys-settings">
        <div class="card-head"><h2 class="card-title">Keys</h2></div>
        <ProbedRoom reading={keys} holds="Which keys do what in the workbench, and your own choices." />
      </div>
    );
  }
  return (
    <div class="card" data-testid="keys-settings">
      <div class="card-head"><h2 class="card-title">Keys</h2></div>
      <ul class="keys-list">
        {KEY_ACTIONS.map((action) => {
          const chord = chordFor(action, stored);
          const own = stored !== null && Object.hasOwn(stored, action.binding);
          return (
            <li key={action.binding} class="keys-row" data-binding={action.binding}>
              <span class="keys-label">{action.label}</span>
              <kbd class="keys-chord" data-testid="key-chord">
                {listening === action.binding ? 'Press a key…' : chord ?? 'No key'}
              </kbd>
              <button class="qbtn" data-testid="key-change"
                onClick={() => setListening(listening === action.binding ? null : action.binding)}>
                {listening === action.binding ? 'Cancel' : 'Change'}
              </button>
              {own ? (
                <button class="qbtn" data-testid="key-reset"
                  onClick={() => answer(call('keys_reset', { binding: action.binding }))}>
                  Reset
                </button>
              ) : <span />}
            </li>
          );
        })}
      </ul>
      {problem && <p class="answer-error" role="status" data-testid="keys-problem">{problem}</p>}
    </div>
  );
}
