import { useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type ConductView, call } from '../../commands';
import { showingProject } from '../../navigation';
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
  const live = (sessions.value ?? [])
    .filter((s) => s.live && (s.project === props.project || (s.project === null && props.paths.includes(s.repoPath))));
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
    </div>
  );
}
