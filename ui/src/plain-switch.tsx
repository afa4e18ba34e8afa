import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { call } from './commands';
import { projectInView, setPlainToggle, watchProjectInView } from './navigation';
import { isSetAside, plainProject, plainTitle } from './plain';
import { useCommand } from './store';
import { ComingBack } from './coming-back';

// The ◐ at the foot of the rail: filled while the orchestrator of the project in view is set aside
// (a plain IDE), hollow while it is orchestrated. A press, or its key, sets it aside or brings it
// back. Bringing it back shows the lines of what happened meanwhile; a refusal shows the program's
// sentence. Setting aside through an agent on the person's word announces the change too, so the ◐
// follows it.
export function PlainSwitch(props: { chord: string | null }) {
  const list = useCommand('projects_list', 'projects-changed');
  const [inView, setInView] = useState(projectInView);
  useEffect(() => watchProjectInView(setInView), []);
  const project = plainProject(list.value?.projects.map((p) => p.name) ?? [], inView);
  if (project === null) return null;
  return <ProjectPlainSwitch key={project} project={project} chord={props.chord} />;
}

function ProjectPlainSwitch(props: { project: string; chord: string | null }) {
  const { project } = props;
  const read = useCommand('plain_get', 'sessions-changed', { project });
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<{ lines: string[]; refusal: boolean } | null>(null);
  const aside = isSetAside(read.value);

  const press = async () => {
    if (busy || !read.loaded) return;
    const on = !aside;
    setBusy(true);
    setSaid(null);
    const sent = read.sending();
    try {
      const answer = await call('plain_set', { project, on });
      read.set(answer, sent);
      if (!on && answer.digest.length > 0) setSaid({ lines: answer.digest, refusal: false });
    } catch (e) {
      setSaid({ lines: [errorText(e)], refusal: true });
      // Bringing back can fail after the set-aside has already ended: read where it stands now.
      read.refresh();
    } finally {
      setBusy(false);
    }
  };
  // The key presses what is on screen now.
  const pressRef = useRef(press);
  pressRef.current = press;
  useEffect(() => {
    return setPlainToggle(() => void pressRef.current());
  }, []);

  return (
    <div class="plain-switch" data-testid="plain-switch" data-project={project} data-mode={aside ? 'plain' : 'orchestrated'}>
      <button class={aside ? 'rail-item plain-button is-aside' : 'rail-item plain-button'} aria-pressed={aside}
        disabled={busy} title={plainTitle(project, read.value, props.chord)} onClick={() => void press()}
        data-testid="plain-button">
        <span class="rail-glyph plain-glyph" aria-hidden="true">◐</span>
        <span class="rail-name">{aside ? 'Set aside' : 'Orchestrated'}</span>
        <span class="plain-project">{project}</span>
      </button>
      {aside && <ComingBack project={project} />}
      {read.error && <p class="answer-error" role="status">{read.error}</p>}
      {said && (
        <div class={said.refusal ? 'plain-said answer-error' : 'plain-said'} role="status" data-testid="plain-said">
          {said.lines.map((line, i) => <p key={i}>{line}</p>)}
        </div>
      )}
    </div>
  );
}
