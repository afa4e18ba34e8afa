import { useCallback, useEffect, useState } from 'preact/hooks';
import { errorText, invoke, isNative, listen } from '../../bridge';
import { AddRepository } from './add-repository';
import { NewProject } from './new-project';

interface RepositoryState {
  name: string;
  path: string;
  present: boolean;
  branch: string | null;
  history: string;
}

interface ProjectState {
  name: string;
  repositories: RepositoryState[];
  archived?: unknown;
}

interface ProjectsAnswer {
  file: string;
  projects: ProjectState[];
  problem: string | null;
}

type Open = { flow: 'none' } | { flow: 'new' } | { flow: 'add'; project: string };

// The projects room: the projects with their repositories, and the flows that start a project and
// add a repository. It reads the list afresh whenever the list changes.
export function ProjectsRoom() {
  const [answer, setAnswer] = useState<ProjectsAnswer | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [open, setOpen] = useState<Open>({ flow: 'none' });

  const load = useCallback(() => {
    invoke<ProjectsAnswer>('projects_list')
      .then((a) => {
        setAnswer(a);
        setFailure(null);
      })
      .catch((e) => setFailure(errorText(e)));
  }, []);
  useEffect(() => {
    if (!isNative()) return;
    load();
    return listen('projects-changed', load);
  }, [load]);

  return (
    <div class="projects-room" data-testid="projects-room">
      <div class="flow-actions">
        <button class="btn btn-primary" onClick={() => setOpen({ flow: 'new' })}>New project</button>
      </div>
      {open.flow === 'new' && <NewProject onClose={() => setOpen({ flow: 'none' })} />}
      {failure && <p class="answer-error" role="status">{failure}</p>}
      {answer?.problem && <p class="answer-error" role="status">{answer.problem}</p>}
      {answer?.projects.map((p) => (
        <div class="card" key={p.name}>
          <div class="card-head">
            <strong>{p.name}{p.archived ? ' (put away)' : ''}</strong>
            <button class="btn" onClick={() => setOpen({ flow: 'add', project: p.name })}>Add repository</button>
          </div>
          {p.repositories.length === 0 && <p class="dim">No repositories yet.</p>}
          <ul class="repositories">
            {p.repositories.map((r) => (
              <li key={r.path}>
                <span>{r.name}</span>
                <span class="mono dim"> {r.path}</span>
                <span class="dim"> · {r.present ? (r.branch ?? r.history) : 'missing'}{r.history === 'private' ? ' · private history' : ''}</span>
              </li>
            ))}
          </ul>
          {open.flow === 'add' && open.project === p.name && (
            <AddRepository project={p.name} onClose={() => setOpen({ flow: 'none' })} />
          )}
        </div>
      ))}
    </div>
  );
}
