import { useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type ListedAction, type RepositoryState, call } from '../../commands';
import { useCommand } from '../../store';
import { type AgentAdapter, type ExtensionEntry, handLine, programLine, samePath, skillsLine } from './extensions';

// What the last control answered: its sentence as the program wrote it, or its refusal.
interface Said { text: string; refused: boolean }

type Act = (label: string, asked: Promise<string>) => void;

// A project's Extensions room: for each installed extension, its actions to run by hand, its skills
// in each of the project's repositories with controls to add them and take them out, and its agents
// to start in one of those repositories, all in plain words. A control that waits says so until its
// answer, shown as the program wrote it.
export function ProjectExtensions(props: { project: string }) {
  const list = useCommand('extensions_list', 'extensions-changed', {});
  const actions = useCommand('actions_list', 'extensions-changed');
  const projects = useCommand('projects_list', 'projects-changed');
  const [busy, setBusy] = useState<string | null>(null);
  const [said, setSaid] = useState<Said | null>(null);

  const act: Act = (label, asked) => {
    setBusy(label);
    setSaid(null);
    asked.then((text) => setSaid({ text, refused: false }), (e) => setSaid({ text: errorText(e), refused: true }))
      .finally(() => {
        setBusy(null);
        list.refresh();
      });
  };

  const repositories = projects.value?.projects.find((p) => p.name === props.project)?.repositories ?? [];
  const entries = list.value ?? [];
  return (
    <div class="project-extensions" data-testid="project-extensions">
      {said && (
        <p class={said.refused ? 'answer-error' : 'answer-note'} role="status" data-testid="project-extensions-said">{said.text}</p>
      )}
      {list.error && <p class="answer-error">{list.error}</p>}
      {entries.length === 0 ? (
        <p class="dim" data-testid="project-extensions-none">No extension is installed.</p>
      ) : (
        <ul class="plain-list">
          {entries.map((e) => (
            <ExtensionInProject key={e.manifest.id} entry={e} repositories={repositories} busy={busy} act={act}
              actions={(actions.value ?? []).filter((a) => a.from === e.manifest.id)} />
          ))}
        </ul>
      )}
    </div>
  );
}

function ExtensionInProject(props: {
  entry: ExtensionEntry; repositories: RepositoryState[]; actions: ListedAction[]; busy: string | null; act: Act;
}) {
  const { entry, repositories, actions, busy, act } = props;
  const id = entry.manifest.id;
  const on = entry.choices.enabled;
  const skills = entry.manifest.contributes?.skills ?? [];
  const agents = entry.manifest.contributes?.agents ?? [];
  return (
    <li class="extension-row" data-extension={id} data-enabled={on ? 'true' : 'false'}>
      <div class="extension-text">
        <strong>{entry.manifest.name}</strong>
        <span class="mono dim"> {entry.manifest.version}</span>
        <div class="dim">{on ? programLine(entry) : 'It is off; turn it on in the Extensions room to use it here.'}</div>
        {actions.length > 0 && (
          <ul class="plain-list" data-testid="extension-actions">
            {actions.map((a) => (
              <li key={a.id} class="choice-row" data-action-id={a.id}>
                <span>{handLine(a)}</span>
                {a.hand.state === 'open' && (
                  <button class="btn" data-action="run-action" disabled={busy !== null}
                    onClick={() => act(`run ${a.id}`, call('actions_run', { id: a.id }))}>
                    {busy === `run ${a.id}` ? 'Running…' : 'Run'}
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
        {skills.length > 0 && (
          <ul class="plain-list" data-testid="extension-skills-here">
            {repositories.map((r) => {
              const added = entry.enrolled.some((e) => samePath(e.repository, r.path));
              const label = `${added ? 'take-out' : 'add'} ${id} ${r.path}`;
              return (
                <li key={r.path} class="choice-row" data-repository={r.path} data-added={added ? 'true' : 'false'}>
                  <span><span class="mono">{r.name}</span>: {skillsLine(entry, r.path)}</span>
                  {added ? (
                    <button class="btn" data-action="take-out-skills" disabled={busy !== null}
                      onClick={() => act(label, call('extensions_take_out_skills', { id, repository: r.path }))}>
                      {busy === label ? 'Taking out…' : 'Take them out'}
                    </button>
                  ) : (
                    <button class="btn" data-action="add-skills" disabled={busy !== null || !on}
                      onClick={() => act(label, call('extensions_add_skills', { id, repository: r.path }))}>
                      {busy === label ? 'Copying…' : 'Add its skills'}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        {agents.map((agent) => (
          <AgentHere key={agent.id} id={id} agent={agent} repositories={repositories} busy={busy} act={act} />
        ))}
      </div>
    </li>
  );
}

// Starts one of the extension's agents in a repository of the project, chosen by its name.
function AgentHere(props: { id: string; agent: AgentAdapter; repositories: RepositoryState[]; busy: string | null; act: Act }) {
  const { id, agent, repositories, busy, act } = props;
  const [picked, setPicked] = useState('');
  const repository = repositories.some((r) => r.path === picked) ? picked : repositories[0]?.path ?? '';
  const label = `agent ${id} ${agent.id}`;
  if (repositories.length === 0) return <div class="dim">{agent.name} starts in a repository; this project has none.</div>;
  return (
    <div class="choice-row" data-agent={agent.id}>
      <select class="mono" aria-label={`The repository to start ${agent.name} in`} value={repository}
        onChange={(e) => setPicked((e.target as HTMLSelectElement).value)}>
        {repositories.map((r) => <option key={r.path} value={r.path}>{r.name}</option>)}
      </select>
      <button class="btn" data-action="start-agent" disabled={busy !== null}
        onClick={() => act(label, call('extensions_start_agent', { id, agent: agent.id, repository })
          .then((session) => `${session.label} started.`))}>
        {busy === label ? 'Starting…' : `Start ${agent.name}`}
      </button>
    </div>
  );
}
