import { useEffect, useState } from 'preact/hooks';
import { errorText, isNative } from '../../bridge';
import { type CaptureWords, type RepositoryRecord, call } from '../../commands';
import { NO_BRAIN, RECORD_TABS, type RecordTab, emptyRecordText, recordOutcome } from '../../records';
import { ConnectAgents, KitFacts } from '../../adoption/connect-panel';

// One repository's record, read through the brain engine: the decisions in force, those superseded,
// and the open questions, the brain's health in one sentence, and a form to record a decision.
// A repository with no brain says so once, with the way to add one.
export function RecordView(props: { path: string; onAddBrain?: () => void; unconnected?: boolean }) {
  const [tab, setTab] = useState<RecordTab>('record_read');
  const [record, setRecord] = useState<RepositoryRecord | null>(null);
  const [health, setHealth] = useState<string | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  // Offered once its agents were found unconnected, and kept while the panel is open, so that what
  // connecting answered stays on screen after the repository reads as connected.
  const [offered, setOffered] = useState(false);
  useEffect(() => { if (props.unconnected) setOffered(true); }, [props.unconnected]);

  const read = (which: RecordTab) => {
    if (!isNative()) return;
    setReading(true);
    call(which, { path: props.path }).then(
      (r) => { setRecord(r); setReading(false); },
      (e) => { setSaid(errorText(e)); setReading(false); });
  };
  const readHealth = () => {
    if (!isNative()) return;
    call('record_health', { path: props.path }).then((s) => setHealth(s.summary), (e) => setHealth(errorText(e)));
  };
  useEffect(() => read(tab), [tab, props.path]);
  useEffect(readHealth, [props.path]);

  const empty = record ? emptyRecordText(record, tab) : null;
  const noBrain = record?.ledger === 'no-brain' && record.problems.length === 0;
  return (
    <div class="inline-panel record-view" data-testid="record-view">
      <div class="record-tabs" role="tablist">
        {RECORD_TABS.map((t) => (
          <button key={t.tab} class="qbtn" role="tab" aria-selected={tab === t.tab} title={t.hint}
            data-record-tab={t.tab} onClick={() => setTab(t.tab)}>{t.label}</button>
        ))}
        <button class="qbtn" data-testid="record-read-again" onClick={() => { read(tab); readHealth(); }}>Read again</button>
      </div>
      {health !== null && !noBrain && <p class="dim" data-testid="record-health">{health}</p>}
      {noBrain && (
        <div class="form-row" data-testid="record-no-brain">
          {/* The health view's own sentence ("This repository has no Morvik brain."), then what to do. */}
          <span>{health !== null && <>{health} </>}{NO_BRAIN}</span>
          {props.onAddBrain && <button class="btn" data-testid="record-add-brain" onClick={props.onAddBrain}>Add a brain</button>}
        </div>
      )}
      {record?.kit && !noBrain && (
        <p class="dim" data-testid="record-kit">
          {record.kit.own === 'same' ? 'This repository runs the same kit engines as Morvik'
            : record.kit.own === 'differs' ? `This repository's kit engines differ from Morvik's (${record.kit.differing.join(', ')}${record.kit.more > 0 ? ` and ${record.kit.more} more` : ''})`
            : 'This repository carries no kit engines of its own'}
          {record.kit.carried ? `; Morvik carries kit ${record.kit.carried}.` : '.'}
        </p>
      )}
      {record?.hasBrain && offered && <ConnectAgents path={props.path} />}
      {record && !noBrain && <KitFacts />}
      {reading && <p class="dim">Asking the brain engine…</p>}
      {record?.problems.map((p, i) => <p key={i} class="answer-error" data-testid="record-problem">{p}</p>)}
      {empty !== null && <p class="dim empty-note" data-testid="record-empty">{empty}</p>}
      {record && record.commitments.length > 0 && (
        <ul class="record-entries" data-testid="record-entries">
          {record.commitments.map((d) => (
            <li key={d.id} class="record-entry" data-decision={d.id}>
              <div>
                <span class="mono">{d.id}</span> <span class="record-position">{d.position}</span>
                {d.proposed && <span class="fact fact-dim"> proposed</span>}
                {d.retired && <span class="fact fact-dim"> retired</span>}
                {d.supersededBy && <span class="dim"> → {d.supersededBy}</span>}
              </div>
              <div class="dim">
                {[d.by && `by ${d.by}`, d.standing, d.at, d.why && `because ${d.why}`, d.when && `when ${d.when}`]
                  .filter(Boolean).join(' · ')}
              </div>
            </li>
          ))}
        </ul>
      )}
      {said !== null && <p class="answer-error" role="status">{said}</p>}
      {record?.hasBrain && <CaptureForm path={props.path} onRecorded={() => { read(tab); readHealth(); }} />}
    </div>
  );
}

function CaptureForm(props: { path: string; onRecorded: () => void }) {
  const blank: CaptureWords = { about: 'decision', productSaid: '', now: '', why: '', when: '', supersedes: '' };
  const [words, setWords] = useState<CaptureWords>(blank);
  const [outcome, setOutcome] = useState<{ text: string; failed: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const field = (key: keyof CaptureWords) => (e: Event) =>
    setWords({ ...words, [key]: (e.target as HTMLInputElement).value });
  const record = () => {
    setBusy(true);
    call('record_capture', { path: props.path, capture: words }).then(
      (w) => { setOutcome({ text: recordOutcome(w), failed: false }); setWords(blank); setBusy(false); props.onRecorded(); },
      (e) => { setOutcome({ text: errorText(e), failed: true }); setBusy(false); });
  };
  return (
    <form class="record-capture" data-testid="record-capture" onSubmit={(e) => { e.preventDefault(); record(); }}>
      <h3 class="card-title">Record a decision</h3>
      <label class="choice-row">
        <span class="choice-label">It is a</span>
        <select data-field="about" value={words.about} onChange={field('about')}>
          <option value="decision">decision</option>
          <option value="constraint">constraint</option>
        </select>
      </label>
      <label class="choice-row"><span class="choice-label">The product said</span>
        <input data-field="productSaid" value={words.productSaid} onInput={field('productSaid')} /></label>
      <label class="choice-row"><span class="choice-label">What holds now</span>
        <textarea data-field="now" value={words.now} onInput={field('now')} /></label>
      <label class="choice-row"><span class="choice-label">Why</span>
        <input data-field="why" value={words.why} onInput={field('why')} /></label>
      <label class="choice-row"><span class="choice-label">When it applies</span>
        <input data-field="when" value={words.when} onInput={field('when')} /></label>
      <label class="choice-row"><span class="choice-label">Replaces</span>
        <input data-field="supersedes" placeholder="D-…" value={words.supersedes} onInput={field('supersedes')} /></label>
      <button class="btn" type="submit" disabled={busy || words.now.trim() === ''} data-testid="record-capture-go">
        {busy ? 'Recording…' : 'Record it'}
      </button>
      {outcome && (
        <p class={outcome.failed ? 'answer-error' : 'answer'} role="status" data-testid="record-outcome">{outcome.text}</p>
      )}
    </form>
  );
}
