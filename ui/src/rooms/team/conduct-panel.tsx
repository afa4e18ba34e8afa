import { useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type ConductView, type SessionView, call } from '../../commands';
import { showingProject } from '../../navigation';
import { SessionTell, useSessionTasks } from './session-tell';
import { useCommand } from '../../store';

// A project's team as a whole: pausing it (its helpers are held and no new work goes out until it
// resumes), whether its orchestrator is woken when its helpers finish, and stepping in with a word
// for its orchestrator.
export function ConductPanel() {
  const listed = useCommand('projects_list', 'projects-changed');
  const projects = listed.value?.projects.map((p) => p.name) ?? [];
  const [picked, setPicked] = useState<string | null>(null);
  const project = picked !== null && projects.includes(picked) ? picked : projects[0] ?? null;
  if (project === null) return null;
  return (
    <div class="team-conduct" data-testid="team-conduct">
      <h2 class="side-title">Teams</h2>
      <select class="field" aria-label="Project" data-testid="conduct-project" value={project}
        onChange={(e) => {
          const name = (e.target as HTMLSelectElement).value;
          setPicked(name);
          showingProject(name);
        }}>
        {projects.map((p) => <option key={p} value={p}>{p}</option>)}
      </select>
      <ProjectConduct key={project} project={project}
        paths={listed.value?.projects.find((p) => p.name === project)?.repositories.map((r) => r.path) ?? []} />
    </div>
  );
}

// `paths`: the project's repositories, where its helpers work.
function ProjectConduct(props: { project: string; paths: string[] }) {
  const [view, setView] = useState<ConductView | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [words, setWords] = useState('');
  const read = useCommand('conduct_view', 'events-changed', { project: props.project });
  // Waking and stepping in speak to the project's orchestrator: offered only while one runs.
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const live = (sessions.value ?? []).filter((s) => s.live && inProject(s, props.project, props.paths));
  const leading = live.some((s) => s.role === 'orchestrator');
  const shown = view ?? read.value;
  const change = async (run: () => Promise<ConductView>) => {
    setSaid(null);
    try {
      setView(await run());
    } catch (e) {
      setSaid(errorText(e));
    }
  };
  const stepIn = async () => {
    setSaid(null);
    try {
      await call('team_step_in', { project: props.project, text: words, typed: true });
      setWords('');
    } catch (e) {
      setSaid(errorText(e));
    }
  };
  if (!shown) return null;
  return (
    <div class="conduct-body">
      <p class="dim" data-testid="conduct-state">
        {shown.paused ? `Paused by ${shown.paused.by}` : 'Working'}
      </p>
      {/* Pausing holds the team's running agents: offered while some run, and resuming while paused. */}
      {(live.length > 0 || shown.paused) && <button class="btn" data-testid="pause-button"
        onClick={() => change(() => call('team_pause', { project: props.project, on: !shown.paused }))}>
        {shown.paused ? 'Resume the team' : 'Pause the team'}
      </button>}
      {!leading && (
        <p class="dim" data-testid="conduct-no-lead">
          Waking and stepping in speak to {props.project}'s orchestrator; they are offered once it runs.
        </p>
      )}
      {leading && <label class="conduct-waking">
        <input type="checkbox" data-testid="waking-box" checked={shown.waking}
          onChange={(e) => change(() => call('conduct_set_waking', {
            project: props.project, on: (e.target as HTMLInputElement).checked,
          }))} />
        Wake its orchestrator when a helper finishes
      </label>}
      {leading && <div class="queue-line">
        <input class="field" aria-label="Step in" placeholder="Step in: a word for its orchestrator…" value={words}
          data-testid="step-in-text" onInput={(e) => setWords((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            void stepIn();
          }} />
        <button class="btn" data-testid="step-in-button" onClick={stepIn}>Step in</button>
      </div>}
      {said && <p class="answer-error" role="status" data-testid="conduct-said">{said}</p>}
      <HeldHelpers sessions={(sessions.value ?? []).filter((s) => inProject(s, props.project, props.paths))}
        known={new Set((sessions.value ?? []).map((s) => s.id))} />
      <GoalsHandedDown project={props.project} sessions={sessions.value ?? []} />
    </div>
  );
}

const inProject = (s: SessionView, project: string, paths: string[]) =>
  s.project === project || (s.project === null && paths.includes(s.repoPath));

// A count of messages in words.
function messagesText(n: number): string {
  return n === 0 ? 'nothing waits for it' : n === 1 ? 'one message waits for it' : `${n} messages wait for it`;
}

// The project's helpers held back while its team is paused or its orchestrator set aside, and the
// messages from others that wait for each, to be handed over in order once it is let go. A held
// helper whose session is gone is still shown, under its id.
function HeldHelpers(props: { sessions: SessionView[]; known: Set<string> }) {
  const held = useCommand('held_list', 'events-changed');
  const tasks = useSessionTasks();
  const sessionOf = (id: string) => props.sessions.find((s) => s.id === id) ?? null;
  const mine = (held.value ?? []).filter((h) => props.sessions.some((s) => s.id === h.session) || !props.known.has(h.session));
  if (held.error !== null) return <p class="answer-error" data-testid="held-said">{held.error}</p>;
  if (mine.length === 0) return null;
  return (
    <div class="conduct-list" data-testid="held-list">
      <h3 class="conduct-sub">Held</h3>
      <ul>
        {mine.map((h) => (
          <li key={h.session} data-testid="held-helper">
            <span class="conduct-name">{h.label}</span> <span class="dim">{messagesText(h.queued.length)}</span>
            {sessionOf(h.session) && <SessionTell session={sessionOf(h.session)!} task={tasks.get(h.session) ?? null} />}
            {h.queued.length > 0 && (
              <ol class="conduct-words">
                {h.queued.map((w, i) => <li key={`${i}-${w.at}`}><span class="dim">{w.from}:</span> {w.text}</li>)}
              </ol>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}

// The work handed down to the project's orchestrators, newest first: what it is, when it counts as
// done, who handed it down, and whether it has reached its orchestrator yet.
function GoalsHandedDown(props: { project: string; sessions: SessionView[] }) {
  const goals = useCommand('goals_list', 'events-changed', { project: props.project });
  if (goals.error !== null) return <p class="answer-error" data-testid="goals-said">{goals.error}</p>;
  const list = goals.value ?? [];
  if (list.length === 0) return null;
  const labelOf = (id: string) => props.sessions.find((s) => s.id === id)?.label ?? id;
  return (
    <div class="conduct-list" data-testid="goals">
      <h3 class="conduct-sub">Goals handed down</h3>
      <ul>
        {list.map((g) => (
          <li key={g.id} data-testid="goal">
            <span class="conduct-name">{g.title}</span>
            {g.repository && <span class="dim"> · {g.repository.split(/[\\/]/).filter(Boolean).pop()}</span>}
            <span class="conduct-line dim">Done when {g.doneWhen}</span>
            <span class="conduct-line dim">
              From {g.fromSigned} · {g.deliveredTo ? `given to ${labelOf(g.deliveredTo)}` : 'waits for its orchestrator to run'}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
