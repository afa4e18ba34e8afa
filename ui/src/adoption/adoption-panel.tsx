// Adopting the brain kit into one repository: the scan's figures, the survey's estimate, the plan
// (what would be added, which of the person's files change, what the kit refuses, the agent files
// that would carry the brain), then the stages with their progress and outcomes (a stage that did
// not go through with why, as the run or the engine wrote it), and the sentence that says what to
// do next. The Projects room offers Start; an adoption card's own Approve starts the run instead.

import { useEffect, useRef, useState } from 'preact/hooks';
import { channel, errorText, listen } from '../bridge';
import { keyboardOnNothing } from '../focus';
import { type AdoptionState, type AgentKind, type ChannelRef, call } from '../commands';
import { showSession } from '../navigation';
import { adoptionActs, estimateLine, leadAct, resultLine, scanLine, stageMarks, stageSaid, startLabel } from './adoption';
import { counted } from '../words';

export function AdoptionPanel(props: { path: string; fromCard?: boolean; onClose?: () => void }) {
  const [state, setState] = useState<AdoptionState | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [wire, setWire] = useState(true);
  const [agent, setAgent] = useState<AgentKind>('claude');
  // While a run may be at work the state is read again every half second.
  const [watching, setWatching] = useState(false);
  // The control the keyboard goes to (`leadAct`), and the act it was last. `held`: whether the
  // keyboard is in the panel, or was when the control it was on went away.
  const lead = useRef<HTMLButtonElement>(null);
  const led = useRef<string | undefined>(undefined);
  const held = useRef(false);

  const read = () => call('adoption_state', { path: props.path }).then(setState, (e) => setSaid(errorText(e)));
  useEffect(() => { read(); }, [props.path]);
  useEffect(() => { if (state?.running) setWatching(true); }, [state?.running]);
  useEffect(() => {
    if (!watching) return undefined;
    const timer = setInterval(read, 500);
    // A run's end tells the interface that the projects changed.
    const stop = listen('projects-changed', () => { setWatching(false); read(); });
    return () => { clearInterval(timer); stop(); };
  }, [watching, props.path]);
  useEffect(() => lead.current?.focus(), [state !== null]);

  const act = (name: string, run: () => Promise<AdoptionState>) => {
    setBusy(name);
    setSaid(null);
    run().then(setState, (e) => setSaid(errorText(e))).finally(() => setBusy(null));
  };
  const acts = state ? adoptionActs(state, !!props.fromCard) : [];
  const leading = state ? leadAct(state, acts) : undefined;
  // The keyboard the panel holds goes on to the next thing the person can do, never the page: when
  // the control it was on goes (Start gives way to Cancel while the run works, and Cancel to what
  // can be done after it), and when the run's end makes another act the lead (the re-run, once a
  // run has stopped on a refusal). A lead still disabled by its work is waited for.
  useEffect(() => {
    const to = lead.current;
    if (!to || to.disabled) return;
    const lost = keyboardOnNothing();
    const moved = led.current !== undefined && led.current !== leading;
    led.current = leading;
    if (held.current && (lost || moved)) to.focus();
  }, [acts.join(' '), leading, busy]);
  const plan = state?.plan ?? null;
  const result = state ? resultLine(state) : null;

  return (
    <div class="inline-panel adoption" data-testid="adoption-panel" aria-busy={state === null || busy !== null}
      onKeyDown={(e) => { if (e.key === 'Escape' && props.onClose) { e.stopPropagation(); props.onClose(); } }}
      onFocusIn={() => { held.current = true; }}
      onFocusOut={(e) => {
        const to = e.relatedTarget as Node | null;
        if (to && !e.currentTarget.contains(to)) held.current = false;
      }}>
      {state?.problem && <p class="answer-error" role="status" data-testid="adoption-problem">{state.problem}</p>}
      {state?.scan && <p class="dim" data-testid="adoption-scan">{scanLine(state.scan)}</p>}
      {plan && (
        <div class="adoption-plan" data-testid="adoption-plan">
          <p data-testid="adoption-estimate">{estimateLine(plan.estimate)}</p>
          <p>
            Adds {counted(plan.adds.length, 'file')}{plan.kitVersion ? ` of the kit ${plan.kitVersion}` : ''}
            {plan.reinstall ? ', reinstalling the kit already there' : ''}.
          </p>
          {plan.changes.length > 0 && (
            <ul class="adoption-list" data-testid="adoption-changes">
              {plan.changes.map((c) => <li key={c.path}><span class="mono">{c.path}</span> — {c.what}</li>)}
            </ul>
          )}
          {plan.refused.length > 0 && (
            <ul class="adoption-list answer-error" data-testid="adoption-refused">
              {plan.refused.map((r) => <li key={r}>{r}</li>)}
            </ul>
          )}
          {plan.said.map((s) => <p key={s} class="dim">{s}</p>)}
          {plan.surfaces.length > 0 && !props.fromCard && (
            <label class="check">
              <input type="checkbox" checked={wire} onChange={() => setWire((w) => !w)} data-testid="adoption-wire" />
              {' '}Connect your agents: a marked block in {plan.surfaces.map((s) => s.path).join(', ')}
            </label>
          )}
          {plan.surfaces.length > 0 && props.fromCard && (
            <p class="dim">Approving connects your agents: a marked block in {plan.surfaces.map((s) => s.path).join(', ')}.</p>
          )}
          {plan.adds.length > 0 && (
            <details class="details">
              <summary>{plan.adds.length === 1 ? 'The file it adds' : `The ${plan.adds.length} files it adds`}</summary>
              <ul class="adoption-list mono">{plan.adds.map((a) => <li key={a}>{a}</li>)}</ul>
            </details>
          )}
        </div>
      )}
      {state && (state.scaffold || state.running || state.cancelled || state.interrupted || state.failed) && (
        <ol class="adoption-stages" data-testid="adoption-stages">
          {state.stages.map((s) => {
            const why = stageSaid(state, s.id);
            return (
              <li key={s.id} data-stage={s.id} data-state={s.state} class={`adoption-stage stage-${s.state}`}>
                <span aria-hidden="true">{stageMarks[s.state] ?? '○'}</span> {s.plain}
                <span class="dim"> — {s.state}{s.detail ? `: ${s.detail}` : ''}</span>
                {why && <p class="answer-error" data-testid="adoption-stage-said">{why}</p>}
              </li>
            );
          })}
        </ol>
      )}
      {state?.failed && !state.stages.some((s) => s.id === state.failed?.stage) && (
        <p class="answer-error" data-testid="adoption-stage-said">{state.failed.reason}</p>
      )}
      {result && <p data-testid="adoption-result">{result}</p>}
      {state && <p class="dim" data-testid="adoption-next">{state.next}</p>}
      <div class="button-row">
        {acts.map((a) => {
          const ref = a === leading ? lead : undefined;
          if (a === 'prepare')
            return (
              <button key={a} ref={ref} class="btn" disabled={busy !== null} data-testid="adoption-prepare"
                onClick={() => act(a, () => call('adoption_prepare', { path: props.path }))}>
                {plan ? 'Look again' : 'Look at the repository'}
              </button>
            );
          if (a === 'start')
            return (
              <button key={a} ref={ref} class="btn btn-primary" disabled={busy !== null} data-testid="adoption-start"
                onClick={() => act(a, () => call('adoption_start', {
                  path: props.path, wire: wire && (plan?.surfaces.length ?? 0) > 0, inbox: null,
                }).then((s) => { setWatching(true); return s; }))}>
                {state ? startLabel(state) : 'Start'}
              </button>
            );
          if (a === 'survey')
            return (
              <span key={a} class="survey-start">
                <select class="field" aria-label="The agent that maps the repository" value={agent}
                  onChange={(e) => setAgent((e.target as HTMLSelectElement).value as AgentKind)} data-testid="adoption-survey-agent">
                  <option value="claude">Claude Code</option>
                  <option value="codex">Codex</option>
                  <option value="gemini">Gemini CLI</option>
                  <option value="shell">A shell</option>
                </select>
                <button ref={ref} class="btn btn-primary" disabled={busy !== null} data-testid="adoption-survey"
                  title={plan ? estimateLine(plan.estimate) : undefined}
                  onClick={() => {
                    setBusy(a);
                    setSaid(null);
                    // The terminal speaks here until the Team room's pane attaches to the session.
                    const events = channel(() => {});
                    call('adoption_survey', {
                      path: props.path, agent, cols: 120, rows: 32, onEvent: events as ChannelRef | undefined, account: null,
                    }).then((session) => { read(); showSession(session.id); }, (e) => setSaid(errorText(e)))
                      .finally(() => { events?.close(); setBusy(null); });
                  }}>Start the survey</button>
              </span>
            );
          if (a === 'cancel')
            return (
              <button key={a} ref={ref} class="btn btn-danger" disabled={busy !== null} data-testid="adoption-cancel"
                onClick={() => act(a, () => call('adoption_cancel', { path: props.path }))}>Cancel</button>
            );
          return (
            <button key={a} ref={ref} class="qbtn" disabled={busy !== null} data-testid="adoption-check"
              onClick={() => act(a, () => call('adoption_verify', { path: props.path }))}>Check the brain</button>
          );
        })}
        {props.onClose && <button class="qbtn" onClick={props.onClose}>Not now</button>}
      </div>
      {busy === 'prepare' && <p class="dim" role="status">Looking at the repository…</p>}
      {said && <p class="answer-error said-line" role="status" data-testid="adoption-said">{said}</p>}
    </div>
  );
}
