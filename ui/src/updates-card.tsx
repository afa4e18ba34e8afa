import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type UpdatesAnswer, call } from './commands';

// Settings' updates: the running version and whether the window checks for a newer one when
// Morvik opens.
export function UpdatesCard() {
  const [answer, setAnswer] = useState<UpdatesAnswer | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const take = (p: Promise<UpdatesAnswer>) =>
    p.then((a) => { setAnswer(a); setProblem(null); }, (e) => setProblem(errorText(e)));
  useEffect(() => { take(call('updates_state')); }, []);
  return (
    <div class="card" data-testid="updates-settings">
      <div class="card-head"><h2 class="card-title">Updates</h2></div>
      {answer && (
        <>
          <p data-testid="updates-version">Morvik {answer.version}</p>
          <label class="toggle-row">
            <input type="checkbox" checked={answer.checkOnOpen} data-testid="updates-check-on-open"
              onChange={(e) => take(call('updates_set_check_on_open', { on: (e.target as HTMLInputElement).checked }))} />
            Look for a newer Morvik when it opens{answer.gate ? ` (at ${answer.gate})` : ''}
          </label>
        </>
      )}
      {problem && <p class="answer-error" role="status">{problem}</p>}
    </div>
  );
}
