import { useState } from 'preact/hooks';
import { type Observation } from './commands';
import { useCommand } from './store';
import { clockTime } from './when';


// The measurements agents wrote down, newest first, with how each was made and what it does not
// cover; a search narrows them to those that mention its words.
export function ObservationsPanel() {
  const [matching, setMatching] = useState('');
  const list = useCommand('observations_read', null, { matching });
  const found: Observation[] = list.value ?? [];
  return (
    <div class="observations" data-testid="observations">
      <h3>Observations</h3>
      <label>Search
        <input name="matching" value={matching} data-testid="observations-matching"
          onInput={(e) => setMatching(e.currentTarget.value)} />
      </label>
      {list.error && <p role="alert">{list.error}</p>}
      {list.value && found.length === 0 && (
        <p class="empty" data-testid="observations-empty">
          {matching.trim() ? 'No observation mentions that.' : 'No agent has written down an observation yet.'}
        </p>
      )}
      <ul class="observation-list">
        {found.map((o, i) => (
          <li key={`${o.at}-${i}`} data-testid="observation">
            <p><strong>{o.what}</strong>: {o.found}</p>
            <p class="observation-how">How: {o.method}. Not covered: {o.limits}.</p>
            <p class="observation-who">{o.who} on {o.on}, {clockTime(o.at)}{o.about ? ` · about ${o.about}` : ''}</p>
          </li>
        ))}
      </ul>
    </div>
  );
}
