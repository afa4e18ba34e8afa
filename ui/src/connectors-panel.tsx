import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, isNative } from './bridge';
import { Choices } from './choices';
import { call } from './commands';
import {
  type ClaudeProofs, type Connection, type ConnectorsView, type HelperChoice, type WaitingAsk, allowable, connectionState, decisionLine,
  helpersChosen, helpersFor, proofState, reachPhrase, settingLine,
} from './connectors';
import { escapeCloses, useFocusReturn } from './focus';
import { useCommand } from './store';

// The connectors of one project: what the library offers, what is connected and its state and who
// may use it, allow and take out, the no-connectors setting, and the asks of helpers that wait for the person's yes
// in their windows. Whatever the program refuses is shown exactly as it says it. In Settings the
// person picks the project; a project's own Integrations room names it.
export function ConnectorsPanel(props: { project?: string }) {
  const list = useCommand('projects_list', 'projects-changed');
  const projects = list.value?.projects.map((p) => p.name) ?? [];
  const [picked, setPicked] = useState<string | null>(null);
  const project = props.project ?? (picked !== null && projects.includes(picked) ? picked : projects[0] ?? null);
  const [view, setView] = useState<ConnectorsView | null>(null);
  const [asks, setAsks] = useState<WaitingAsk[]>([]);
  const [said, setSaid] = useState<string | null>(null);
  const decisions = useCommand('connector_gate_decisions', 'connector-gate-decided');

  const readAgain = () => {
    if (!isNative() || project === null) return;
    call('connectors_view', { project }).then((v) => { setView(v as ConnectorsView); setSaid(null); }, (e) => setSaid(errorText(e)));
    call('connector_pending_asks').then((a) => setAsks(a as WaitingAsk[]), () => setAsks([]));
  };
  useEffect(readAgain, [project]);
  // A gate answer may raise or close a helper's ask, so the waiting list is read with it.
  useEffect(() => {
    if (isNative()) call('connector_pending_asks').then((a) => setAsks(a as WaitingAsk[]), () => setAsks([]));
  }, [decisions.value]);

  const change = (p: Promise<unknown>) =>
    p.then((v) => { setView(v as ConnectorsView); setSaid(null); return true; }, (e) => { setSaid(errorText(e)); return false; });
  const repositories = list.value?.projects.find((p) => p.name === project)?.repositories.map((r) => r.path) ?? [];

  return (
    <div class="card connectors" data-testid="connectors-panel">
      <div class="card-head">
        <h2 class="card-title">Connectors</h2>
        <button class="btn" onClick={readAgain} disabled={!isNative() || project === null}>Read again</button>
      </div>
      {project === null ? (
        <p class="dim">{isNative() ? 'Connectors belong to a project: make one first.' : 'The Morvik program is not running behind this page.'}</p>
      ) : (
        <>
          {props.project === undefined && (
            <label class="choice-row">
              <span class="choice-label">Project</span>
              <select data-testid="connectors-project" value={project} onChange={(e) => setPicked((e.target as HTMLSelectElement).value)}>
                {projects.map((p) => <option key={p} value={p}>{p}</option>)}
              </select>
            </label>
          )}
          {said && <p class="answer-error" role="status" data-testid="connectors-said">{said}</p>}
          {view && <ConnectorsBody view={view} change={change} repositories={repositories} />}
          <h3 class="card-subtitle">Waiting for your yes</h3>
          {asks.length === 0 ? (
            <p class="dim" data-testid="connector-asks-none">No helper is waiting on a connector.</p>
          ) : (
            <ul class="plain-list" data-testid="connector-asks">
              {asks.map((a) => <li key={a.id}>{a.question}</li>)}
            </ul>
          )}
          <h3 class="card-subtitle">The gate's recent decisions</h3>
          {(decisions.value ?? []).length === 0 ? (
            <p class="dim" data-testid="gate-decisions-none">The gate has not been asked about a connector yet.</p>
          ) : (
            <ul class="plain-list" data-testid="gate-decisions">
              {[...(decisions.value ?? [])].reverse().map((d, i) => (
                <li key={i} data-decision={d.decision}>{decisionLine(d)}</li>
              ))}
            </ul>
          )}
        </>
      )}
      {isNative() && <ProofsSection />}
    </div>
  );
}

type Change = (p: Promise<unknown>) => Promise<boolean>;

function ConnectorsBody(props: { view: ConnectorsView; change: Change; repositories: string[] }) {
  const { view, change } = props;
  // The connection whose helpers are being chosen, if any.
  const [choosing, setChoosing] = useState<string | null>(null);
  const project = view.project;
  const setting = settingLine(view);
  const offers = allowable(view);
  return (
    <>
      {setting && <p class="answer-note" data-testid="connectors-setting">{setting}</p>}
      {view.connections.length === 0 ? (
        <p class="dim" data-testid="connections-none">No connector is connected to {project}.</p>
      ) : (
        <ul class="plain-list" data-testid="connections">
          {view.connections.map((c) => (
            <li key={`${c.connector}-${c.addedAt}`} data-connector={c.connector}>
              <span class="connection-text">
                <strong>{c.connector}</strong>
                <span class="dim"> · {connectionState(c)} · for {reachPhrase(c.helpers)}</span>
              </span>
              <button class="btn" data-action="helpers" aria-expanded={choosing === c.connector}
                onClick={() => setChoosing(choosing === c.connector ? null : c.connector)}>
                Who may use it…
              </button>
              <button class="btn" data-action="take-out"
                onClick={() => change(call('connector_remove', { project, connector: c.connector }))}>
                Take out
              </button>
              {choosing === c.connector && (
                <HelpersForm connection={c} repositories={props.repositories} onClose={() => setChoosing(null)}
                  onKeep={(helpers) => change(call('connector_helpers', { project, connector: c.connector, helpers }))} />
              )}
            </li>
          ))}
        </ul>
      )}
      <h3 class="card-subtitle">The library offers</h3>
      {view.libraryProblem && <p class="answer-error" data-testid="library-problem">{view.libraryProblem}</p>}
      {offers.length === 0 ? (
        <p class="dim" data-testid="library-none">{view.libraryProblem ? 'Nothing can be offered until extensions run.' : 'The library offers no other connector now.'}</p>
      ) : (
        <ul class="plain-list" data-testid="library">
          {offers.map((o) => (
            <li key={o.id} data-offer={o.id}>
              <span class="connection-text">{o.says}</span>
              <button class="btn" data-action="allow"
                onClick={() => change(call('connector_connect', { project, connector: o.id, helpers: [{ role: 'agent' }] }))}>
                Allow for the agents
              </button>
            </li>
          ))}
        </ul>
      )}
      <div class="choice-row" role="group" aria-label="Suggestions">
        <button class="chip" data-action="no-suggestions"
          onClick={() => change(call('no_connectors_set', { project, scope: 'project' }))}>
          Suggest none here
        </button>
        <button class="chip" data-action="no-suggestions-anywhere"
          onClick={() => change(call('no_connectors_set', { project, scope: 'all' }))}>
          Suggest none in any project
        </button>
        {view.noConnectors && (
          <button class="chip" data-action="suggestions-on" onClick={() => change(call('no_connectors_set', { project, scope: null }))}>
            Suggest again
          </button>
        )}
      </div>
    </>
  );
}

const WHO: { value: HelperChoice; label: string }[] = [
  { value: 'agent', label: 'The agents' },
  { value: 'orchestrator', label: 'The orchestrators' },
  { value: 'both', label: 'Both' },
  { value: 'none', label: 'No helper' },
];

// Who may use one connection: the kind of helper, and every repository of the project or one.
// Helpers have it from their next start; Escape leaves it as it was.
function HelpersForm(props: {
  connection: Connection; repositories: string[]; onClose: () => void;
  onKeep: (helpers: ReturnType<typeof helpersFor>) => Promise<boolean>;
}) {
  const [chosen, setChosen] = useState(() => helpersChosen(props.connection.helpers));
  const [busy, setBusy] = useState(false);
  // The keyboard goes to the chosen chip, and back to the opener when the form closes.
  const form = useRef<HTMLFormElement>(null);
  useEffect(() => form.current?.querySelector<HTMLElement>('[role=radio][aria-checked=true]')?.focus(), []);
  useFocusReturn();
  // A repository the connection names that the project no longer lists is still offered, as it is.
  const places = chosen.repository === '' || props.repositories.includes(chosen.repository)
    ? props.repositories : [...props.repositories, chosen.repository];
  const keep = (e: Event) => {
    e.preventDefault();
    setBusy(true);
    props.onKeep(helpersFor(chosen)).then((kept) => { if (kept) props.onClose(); }).finally(() => setBusy(false));
  };
  return (
    <form ref={form} class="connector-helpers" data-testid="connector-helpers" onSubmit={keep}
      onKeyDown={escapeCloses(props.onClose, busy)}>
      <Choices label="Who may use it" value={chosen.who} choices={WHO} disabled={busy}
        onChoose={(who) => setChosen((c) => ({ ...c, who }))} mark={(who) => ({ 'data-who': who })} />
      <label class="choice-row">
        <span class="choice-label">Where</span>
        <select data-testid="connector-helpers-where" value={chosen.repository} disabled={busy || chosen.who === 'none'}
          onChange={(e) => setChosen((c) => ({ ...c, repository: (e.target as HTMLSelectElement).value }))}>
          <option value="">in every repository</option>
          {places.map((r) => <option key={r} value={r}>in {r}</option>)}
        </select>
      </label>
      <div class="choice-row">
        <button class="btn btn-primary" type="submit" data-action="helpers-keep" disabled={busy}>Keep</button>
        <button class="btn" type="button" data-action="helpers-cancel" disabled={busy} onClick={props.onClose}>Cancel</button>
      </div>
    </form>
  );
}

// Claude Code's safety check: whether each version it knows really asks the gate before a connector
// tool, and the person's proof of the version installed here, followed case by case.
function ProofsSection() {
  const proofs = useCommand('claude_proofs', 'claude-proof-changed');
  const [said, setSaid] = useState<string | null>(null);
  const view: ClaudeProofs | null = proofs.value;
  const installed = view?.versions.find((v) => v.installed) ?? null;
  const prove = () => {
    setSaid(null);
    call('claude_prove').then((v) => proofs.set(v), (e) => setSaid(errorText(e)));
  };
  return (
    <>
      <h3 class="card-subtitle">Claude Code's safety check</h3>
      {proofs.error && <p class="answer-error" role="status">{proofs.error}</p>}
      {said && <p class="answer-error" role="status" data-testid="proof-said">{said}</p>}
      {view && view.installed === null && (
        <p class="dim" data-testid="proof-no-claude">Claude Code was not found on this computer.</p>
      )}
      {view && view.versions.length > 0 && (
        <ul class="plain-list" data-testid="proofs">
          {view.versions.map((v) => (
            <li key={v.version} data-version={v.version} data-state={v.state}>
              <span class="connection-text">
                <strong>Claude Code {v.version}</strong>
                {v.installed && <span class="dim"> (installed)</span>}
                <span class="dim"> · </span>
                <span class="dim" data-testid="proof-state">{proofState(v)}</span>
              </span>
              {v.installed && (
                <button class="btn" data-action="prove" onClick={prove} disabled={v.state === 'running'}>
                  {v.state === 'running' ? 'Proving…' : 'Prove this version'}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {installed?.state === 'running' && (
        <progress data-testid="proof-progress" max={installed.of} value={installed.at} aria-label="The proof's cases" />
      )}
    </>
  );
}
