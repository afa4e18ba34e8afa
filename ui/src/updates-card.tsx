import { useEffect, useState } from 'preact/hooks';
import { errorText, listen } from './bridge';
import { type CheckAnswer, type UpdateProgress, type UpdatesAnswer, call } from './commands';
import { checkSentence } from './updates';

// Bytes as the progress line shows them.
export function progressText(p: UpdateProgress): string {
  const mb = (n: number) => (n / 1_000_000).toFixed(1);
  return p.total === null ? `${mb(p.done)} MB received` : `${mb(p.done)} of ${mb(p.total)} MB`;
}

// The check the window makes when Morvik opens, if the person wants one; the card shows its answer.
let openingCheck: Promise<CheckAnswer | null> | null = null;
// Whether a check on open that found no answer has been said: it is said once, not on every visit.
let openingMissSaid = false;
export function checkOnOpen(): Promise<CheckAnswer | null> {
  openingCheck ??= call('updates_state')
    .then((s) => (s.checkOnOpen ? call('updates_check') : null))
    .catch(() => null);
  return openingCheck;
}

// Settings' updates: the running version, whether the window checks for a newer one when Morvik
// opens, checking now, and installing what a check found with its download's progress.
export function UpdatesCard() {
  const [answer, setAnswer] = useState<UpdatesAnswer | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [checked, setChecked] = useState<CheckAnswer | null>(null);
  const [busy, setBusy] = useState<'checking' | 'installing' | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  useEffect(() => listen<UpdateProgress>('update-progress', setProgress), []);
  useEffect(() => {
    checkOnOpen().then((a) => {
      if (!a) return;
      if (a.kind === 'unreachable' || a.kind === 'notReady') {
        if (openingMissSaid) return;
        openingMissSaid = true;
      }
      setChecked((c) => c ?? a);
    });
  }, []);
  const checkNow = () => {
    setBusy('checking');
    setProblem(null);
    call('updates_check').then((a) => setChecked(a), (e) => setProblem(errorText(e))).finally(() => setBusy(null));
  };
  const install = () => {
    setBusy('installing');
    setProblem(null);
    setProgress(null);
    // On success the program starts again from its new files; only a failure comes back.
    call('updates_install').catch((e) => { setProblem(errorText(e)); setChecked(null); }).finally(() => setBusy(null));
  };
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
          <div class="button-row">
            <button type="button" class="btn" data-testid="updates-check-now" disabled={busy !== null} onClick={checkNow}>
              {busy === 'checking' ? 'Checking…' : 'Check now'}
            </button>
            {checked?.kind === 'available' && (
              <button type="button" class="btn btn-primary" data-testid="updates-install" disabled={busy !== null} onClick={install}>
                {busy === 'installing' ? 'Installing…' : `Install ${checked.version}`}
              </button>
            )}
          </div>
          {checked && (
            <p data-testid="updates-checked" role="status" title={checked.kind === 'unreachable' ? checked.detail : undefined}>
              {checkSentence(checked, answer.checkOnOpen)}
            </p>
          )}
          {checked?.kind === 'available' && checked.notes && <p class="updates-notes">{checked.notes}</p>}
          {busy === 'installing' && progress && (
            <div data-testid="updates-progress">
              <progress value={progress.done} max={progress.total ?? undefined} />
              <span>{progressText(progress)}</span>
            </div>
          )}
        </>
      )}
      {problem && <p class="answer-error" role="status">{problem}</p>}
    </div>
  );
}
