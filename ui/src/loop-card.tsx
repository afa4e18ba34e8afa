import { useEffect, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type LiveMap, type LoopState, call } from './commands';
import { useCommand } from './store';

// The words the card shows for the loop's state.
export function loopStateWords(state: LoopState): string {
  if (state.running) return 'On: the orchestrator loop is running.';
  return 'Off.';
}

// The live map in lines: each node with its state and its own line, then the traffic of the window
// the map counts, the build slot and the free disk when the loop gives them.
export function liveMapLines(map: LiveMap): string[] {
  const lines = map.nodes.map((n) => `${n.label} (${n.kind}): ${n.state}${n.line ? ` — ${n.line}` : ''}`);
  const labels = new Map(map.nodes.map((n) => [n.id, n.label]));
  for (const e of map.edges) {
    if (e.recent === 0) continue;
    lines.push(`${labels.get(e.from) ?? e.from} → ${labels.get(e.to) ?? e.to}: ${e.recent} ${e.kind} in ${map.windowMinutes} min`);
  }
  if (map.buildSlot) lines.push(map.buildSlot);
  if (map.freeDiskMb !== undefined) lines.push(`Free disk: ${map.freeDiskMb} MB`);
  return lines.length > 0 ? lines : ['The loop shows nothing on its map yet.'];
}

// What one of the card's controls answered: lines to show, or the program's sentence.
type Said = { lines: string[] } | { refused: string };

// Settings' orchestrator loop: whether it runs, and the switch, which this build cannot turn on
// (the reason is the program's own answer to the switch, shown beside it before anyone presses it);
// its live map; and handing a project over to it with the folder its records are kept in, in the
// person's name. Whatever the loop or the program answers is shown as written.
export function LoopCard() {
  const [state, setState] = useState<LoopState | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [why, setWhy] = useState<string | null>(null);
  const [map, setMap] = useState<Said | null>(null);
  const ask = (on: boolean) => call('loop_switch', { on }).then(() => setWhy(null), (e) => setWhy(errorText(e)));
  useEffect(() => {
    call('loop_state').then(setState, (e) => setProblem(errorText(e)));
    void ask(true);
  }, []);
  const showMap = () => {
    setMap(null);
    call('loop_call', { call: { call: 'liveMap' } }).then(
      (answer) => setMap(answer.result === 'liveMap'
        ? { lines: liveMapLines(answer.output as LiveMap) } : { refused: `The loop answered with ${answer.result}.` }),
      (e) => setMap({ refused: errorText(e) }));
  };
  return (
    <div class="card" data-testid="loop-settings">
      <div class="card-head"><h2 class="card-title">Orchestrator loop</h2></div>
      {problem && <p role="alert">{problem}</p>}
      {state && (
        <>
          <p data-testid="loop-state">{loopStateWords(state)}</p>
          <label class="toggle-row">
            <input type="checkbox" data-testid="loop-switch" checked={state.on} disabled={!state.canTurnOn}
              onChange={(e) => void ask((e.target as HTMLInputElement).checked)} />
            Run the orchestrator loop
          </label>
        </>
      )}
      {why && <p data-testid="loop-why" role="status">{why}</p>}
      <div class="button-row">
        <button class="btn" data-testid="loop-map" onClick={showMap}>Show the live map</button>
      </div>
      {map && <SaidLines said={map} testid="loop-map-said" />}
      <TalkApart />
      <TakeOver />
    </div>
  );
}

// Which orchestrator seats keep their talk apart from the work the loop routes: every seat the
// program lists (the main one, each project's, each running repository orchestrator's), each with
// the program's note when the loop could not be told that it stopped.
function TalkApart() {
  const split = useCommand('talk_split_list', 'sessions-changed');
  const [said, setSaid] = useState<string | null>(null);
  const choose = (seat: string, on: boolean) => {
    setSaid(null);
    const sent = split.sending();
    call('talk_split_set', { seat, on }).then((rows) => split.set(rows, sent), (e) => setSaid(errorText(e)));
  };
  const rows = split.value ?? [];
  return (
    <div class="loop-talk-apart" data-testid="talk-apart-seats">
      <h3 class="card-subtitle">Talk kept apart from the work</h3>
      {rows.map((row) => (
        <div key={row.seat}>
          <label class="toggle-row">
            <input type="checkbox" data-talk-seat={row.seat} checked={row.on}
              onChange={(e) => choose(row.seat, (e.target as HTMLInputElement).checked)} />
            {row.label}
          </label>
          {row.note && <p class="answer-error" role="status" data-talk-seat-note={row.seat}>{row.note}</p>}
        </div>
      ))}
      {(said ?? split.error) && <p class="answer-error" role="status" data-testid="talk-apart-said">{said ?? split.error}</p>}
    </div>
  );
}

function SaidLines(props: { said: Said; testid: string }) {
  const { said } = props;
  if ('refused' in said) return <p class="answer-error" role="status" data-testid={props.testid}>{said.refused}</p>;
  return (
    <ul class="plain-list" data-testid={props.testid}>
      {said.lines.map((line, i) => <li key={i}>{line}</li>)}
    </ul>
  );
}

// Hands a project to the loop with the folder the questions chat keeps its records in (the
// project's records folder, unless the person names another); the loop answers with what it took.
function TakeOver() {
  const list = useCommand('projects_list', 'projects-changed');
  const projects = list.value?.projects.map((p) => p.name) ?? [];
  const [picked, setPicked] = useState<string | null>(null);
  const project = picked !== null && projects.includes(picked) ? picked : projects[0] ?? null;
  const [records, setRecords] = useState('');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<Said | null>(null);
  useEffect(() => {
    if (project === null) return;
    let current = true;
    call('project_records', { name: project }).then((r) => current && setRecords(r.folder), () => current && setRecords(''));
    return () => { current = false; };
  }, [project]);
  if (project === null) return null;
  const hand = (e: Event) => {
    e.preventDefault();
    setBusy(true);
    setSaid(null);
    call('loop_take_over', { project, records })
      .then((taken) => setSaid({ lines: [taken.line] }), (error) => setSaid({ refused: errorText(error) }))
      .finally(() => setBusy(false));
  };
  return (
    <form class="loop-take-over" data-testid="loop-take-over" onSubmit={hand}>
      <h3 class="card-subtitle">Hand a project to the loop</h3>
      <label class="choice-row">
        <span class="choice-label">Project</span>
        <select data-testid="take-over-project" value={project} disabled={busy}
          onChange={(e) => setPicked((e.target as HTMLSelectElement).value)}>
          {projects.map((p) => <option key={p} value={p}>{p}</option>)}
        </select>
      </label>
      <label class="choice-row">
        <span class="choice-label">Its records</span>
        <input class="input mono" data-testid="take-over-records" value={records} disabled={busy}
          aria-label="The folder the questions chat keeps the project's records in"
          onInput={(e) => setRecords((e.target as HTMLInputElement).value)} />
      </label>
      <div class="button-row">
        <button class="btn" type="submit" data-testid="take-over-hand" disabled={busy}>
          {busy ? 'Handing it over…' : `Hand ${project} to the loop`}
        </button>
      </div>
      {said && <SaidLines said={said} testid="take-over-said" />}
    </form>
  );
}
