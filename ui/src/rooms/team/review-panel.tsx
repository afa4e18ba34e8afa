import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type DiffChanges, type DiffOverlap, type DiffScope, type SessionView, type StepDiff, call } from '../../commands';
import { countsText, othersOn, patchLines, projectOf, stepNumbers } from './review';
import { FileCardLine } from '../../landing/file-card';

const SCOPES: { value: DiffScope; name: string }[] = [
  { value: 'branch', name: 'Everything on its branch' },
  { value: 'commits', name: 'Its commits' },
  { value: 'uncommitted', name: 'Not committed yet' },
  { value: 'lastTurn', name: 'Since its turn began' },
];

// A patch as text, each line coloured by what it does; nothing in it is read as markup.
function PatchView(props: { patch: string; testid: string }) {
  const lines = patchLines(props.patch);
  if (lines.length === 0) return <p class="dim review-empty">No change in this scope.</p>;
  return (
    <pre class="review-patch mono" data-testid={props.testid}>
      {lines.map((l, i) => <span key={i} class={`patch-line patch-${l.kind}`}>{l.text}{'\n'}</span>)}
    </pre>
  );
}

// What a session changed: its files in a scope with their counts and the patch of the one chosen,
// the files other helpers changed too, and its transcript's edits step by step.
export function ReviewPanel(props: { session: SessionView }) {
  const s = props.session;
  const me = `${s.label} (${s.id})`;
  const [scope, setScope] = useState<DiffScope>('branch');
  const [changes, setChanges] = useState<DiffChanges | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [patch, setPatch] = useState<string | null>(null);
  const [patchSaid, setPatchSaid] = useState<string | null>(null);
  const [overlaps, setOverlaps] = useState<DiffOverlap[]>([]);
  const [steps, setSteps] = useState<StepDiff[] | null>(null);
  const [stepsSaid, setStepsSaid] = useState<string | null>(null);
  const [at, setAt] = useState(0);
  const [marked, setMarked] = useState<string | null>(null);

  const load = async (which: DiffScope) => {
    setLoading(true);
    setSaid(null);
    setChosen(null);
    setPatch(null);
    try {
      setChanges(await call('diff_changes', { session: s.id, scope: which }));
    } catch (e) {
      setChanges(null);
      setSaid(errorText(e));
    } finally {
      setLoading(false);
    }
  };
  useEffect(() => { void load(scope); }, [s.id, scope]);
  useEffect(() => {
    // Where others' work meets this session's; a project that cannot be read flags nothing.
    const overlapsOf = async () => {
      const project = s.project ?? projectOf(s, (await call('projects_list')).projects);
      return project ? call('diff_overlaps', { project }) : [];
    };
    overlapsOf().then(setOverlaps, () => setOverlaps([]));
    call('step_diffs', { session: s.id }).then((list) => {
      setSteps(list);
      setAt(Math.max(0, stepNumbers(list).length - 1));
    }, (e) => setStepsSaid(errorText(e)));
  }, [s.id]);

  const open = async (path: string) => {
    setChosen(path);
    setPatch(null);
    setPatchSaid(null);
    try {
      setPatch(await call('diff_patch', { session: s.id, scope, path }));
    } catch (e) {
      setPatchSaid(errorText(e));
    }
  };
  const markTurn = async () => {
    setMarked(null);
    try {
      await call('diff_mark_turn', { session: s.id });
      setMarked('A new turn is marked here.');
      if (scope === 'lastTurn') void load(scope);
    } catch (e) {
      setMarked(errorText(e));
    }
  };

  const numbers = stepNumbers(steps ?? []);
  const step = numbers[at];
  const stepFiles = (steps ?? []).filter((x) => x.step === step);

  return (
    <div class="review-panel" data-testid="review-panel">
      <div class="review-bar">
        <select class="field" aria-label="Scope" data-testid="review-scope" value={scope}
          onChange={(e) => setScope((e.target as HTMLSelectElement).value as DiffScope)}>
          {SCOPES.map((o) => <option key={o.value} value={o.value}>{o.name}</option>)}
        </select>
        {/* Busy, it keeps the keyboard rather than drop it: a disabled button would hand it to nothing. */}
        <button class="btn btn-small" data-testid="review-refresh" aria-disabled={loading}
          onClick={() => { if (!loading) void load(scope); }}>
          {loading ? 'Reading…' : 'Read again'}
        </button>
        <button class="btn btn-small" data-testid="review-mark-turn" onClick={markTurn}>Mark a new turn</button>
        {marked && <span class="dim" data-testid="review-marked">{marked}</span>}
        {changes && (
          <span class="dim mono" data-testid="review-totals">
            {changes.files.length} {changes.files.length === 1 ? 'file' : 'files'} · {countsText(changes.added, changes.removed)}
          </span>
        )}
      </div>
      {said && <p class="answer-error" role="status" data-testid="review-said">{said}</p>}
      {changes?.note && <p class="dim review-note" data-testid="review-note">{changes.note}</p>}
      {changes && changes.files.length === 0 && <p class="dim review-empty">Nothing changed in this scope.</p>}
      {changes && changes.files.length > 0 && (
        <ul class="review-files" data-testid="review-files">
          {changes.files.map((f) => {
            const others = othersOn(overlaps, s.repoName, f.path, me);
            return (
              <li key={f.path} class={f.path === chosen ? 'review-file is-open' : 'review-file'} data-path={f.path}>
                <button class="review-file-open" onClick={() => open(f.path)}>
                  <span class={`review-status status-${f.status}`}>{f.status}</span>
                  <span class="mono review-path">{f.path}</span>
                  <span class="mono dim review-counts">{countsText(f.added, f.removed)}</span>
                </button>
                {others.length > 0 && (
                  <span class="review-overlap" data-testid="review-overlap">Also changed by {others.join(', ')}</span>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {patchSaid && <p class="answer-error" role="status">{patchSaid}</p>}
      {chosen && <FileCardLine path={`${s.cwd}/${chosen}`} session={s.id} label={s.label} />}
      {chosen && patch !== null && <PatchView patch={patch} testid="review-patch" />}

      <div class="review-steps" data-testid="review-steps">
        <h3 class="side-title">Step by step</h3>
        {stepsSaid && <p class="answer-error" role="status">{stepsSaid}</p>}
        {steps && numbers.length === 0 && <p class="dim">No file edits in its transcript.</p>}
        {numbers.length > 0 && (
          <>
            <label class="review-slider">
              <input type="range" min={0} max={numbers.length - 1} value={at} data-testid="review-step-slider"
                aria-label="Step" onInput={(e) => setAt(Number((e.target as HTMLInputElement).value))} />
              <span class="mono" data-testid="review-step-number">Step {step} of {numbers[numbers.length - 1]}</span>
            </label>
            {stepFiles.map((f) => (
              <div key={f.file} class="review-step-file">
                <span class="mono dim">{f.file}</span>
                <PatchView patch={f.patch} testid="review-step-patch" />
              </div>
            ))}
          </>
        )}
      </div>
    </div>
  );
}
