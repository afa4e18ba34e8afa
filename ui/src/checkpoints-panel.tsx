import { useEffect, useRef, useState } from 'preact/hooks';
import { takeRewindWish, watchRewindWish } from './landing/land-wish';
import { LandSheet } from './landing/land-sheet';
import { nothingWaiting, runningSentence } from './landing/land';
import { planLine } from './rooms/inbox/landing';
import { errorText } from './bridge';
import { type Checkpoint, type CheckpointPlace, type RewindAnswer, call } from './commands';
import { groupByRepository, placeLine, rewoundSentence, worktreesNote } from './checkpoints';
import { useHandOver } from './focus';
import { useCommand } from './store';
import { useToldApart } from './rooms/team/session-tell';
import { clockTime } from './when';


interface Rewound {
  label: string;
  // Whether the checkpoint gone back to was the undo point of an earlier going back.
  undoPoint: boolean;
  answer: RewindAnswer;
}

// A project's checkpoints, per repository, newest first: take one now, go back to one, and undo the
// last going back (which goes back to the moment checkpointed just before it).
export function CheckpointsPanel(props: { project: string; goingBack?: boolean }) {
  const { project } = props;
  const list = useCommand('checkpoints_list', null, { project });
  const projects = useCommand('projects_list', 'projects-changed');
  const [label, setLabel] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [rewound, setRewound] = useState<Rewound | null>(null);
  // The checkpoint compared with the present, and what each of its folders came to.
  const [compared, setCompared] = useState<{ id: string; places: CheckpointPlace[] | null; said: string | null } | null>(null);
  // The comparison open now, and the number of the latest asking: only its answer is shown.
  const comparedId = useRef<string | null>(null);
  comparedId.current = compared?.id ?? null;
  const comparing = useRef(0);
  const ask = (id: string) => {
    const asked = ++comparing.current;
    setCompared({ id, places: null, said: null });
    const settle = (next: { places: CheckpointPlace[] | null; said: string | null }) =>
      setCompared((was) => (was?.id === id && asked === comparing.current ? { id, ...next } : was));
    call('checkpoint_versus_now', { project, id }).then(
      (places) => settle({ places, said: null }), (e) => settle({ places: null, said: errorText(e) }));
  };
  const compare = (c: Checkpoint) => {
    if (compared?.id === c.id) return setCompared(null);
    ask(c.id);
  };

  const repositories = projects.value?.projects.find((p) => p.name === project)?.repositories ?? [];
  const groups = groupByRepository(list.value ?? [], repositories);
  // Opened to go back (the palette's Rewind), the keyboard is on the newest checkpoint's Go back.
  const panel = useRef<HTMLDivElement>(null);
  const listed = list.loaded && list.value !== null;
  useEffect(() => {
    if (props.goingBack && listed) panel.current?.querySelector<HTMLElement>('[data-action=go-back]')?.focus();
  }, [props.goingBack, listed]);

  const handOver = useHandOver();
  // The buttons keep the keyboard while their work goes (a press meanwhile does nothing): going
  // back hands it to "Undo going back", and undoing leaves it there.
  const work = <T,>(p: Promise<T>, then: (value: T) => void) => {
    if (busy) return;
    setBusy(true);
    p.then((v) => { then(v); setProblem(null); }, (e) => setProblem(errorText(e)))
      .finally(() => { setBusy(false); list.refresh(); });
  };
  const take = (e: Event) => {
    e.preventDefault();
    work(call('checkpoint_create', { project, label }), () => setLabel(''));
  };
  // Going back (or undoing it) changes the folders, so a comparison left open is asked again.
  const goBack = (c: { id: string; label: string; automatic: boolean }, pressed: Element | null) =>
    work(call('checkpoint_rewind', { project, id: c.id }), (answer) => {
      handOver(() => panel.current?.querySelector('[data-testid=rewound] [data-action=undo]'), pressed);
      setRewound({ label: c.label, undoPoint: c.automatic, answer });
      if (comparedId.current !== null) ask(comparedId.current);
    });
  const undo = (pressed: Element | null) => {
    if (!rewound) return;
    const undoPoint = (list.value ?? []).find((c) => c.id === rewound.answer.undo);
    goBack({ id: rewound.answer.undo, label: undoPoint?.label ?? rewound.answer.undo, automatic: true }, pressed);
  };

  return (
    <div class="checkpoints" data-testid="checkpoints" ref={panel}>
      <form class="checkpoint-take" onSubmit={take}>
        <label>Name this moment
          <input class="field" name="label" value={label} placeholder="Checkpoint" onInput={(e) => setLabel(e.currentTarget.value)} />
        </label>
        <button class="btn" type="submit" disabled={busy}>Checkpoint now</button>
      </form>
      {rewound && (
        <div class="rewound" role="status" data-testid="rewound">
          <p>{rewoundSentence(rewound.label, rewound.answer.restored.length, rewound.answer.skipped.length, rewound.undoPoint)}</p>
          {rewound.answer.skipped.length > 0 && (
            <ul class="rewound-skipped">{rewound.answer.skipped.map((s) => <li key={s}>{s}</li>)}</ul>
          )}
          <button type="button" data-action="undo" aria-disabled={busy} onClick={(e) => undo(e.currentTarget)}>Undo going back</button>
        </div>
      )}
      {problem && <p class="problem" role="alert">{problem}</p>}
      {list.error && <p class="problem" role="alert">{list.error}</p>}
      {list.loaded && (list.value ?? []).length === 0 && <p class="dim empty-note">No checkpoints yet.</p>}
      {groups.filter((g) => g.checkpoints.length > 0).map((g) => (
        <section key={g.path ?? ''} class="checkpoint-group" data-repository={g.name}>
          <h3 class="checkpoint-repository">{g.name}</h3>
          <ul class="checkpoint-list">
            {g.checkpoints.map((c) => (
              <li key={c.id} class="checkpoint-row" data-checkpoint={c.id}>
                <span class="checkpoint-label">{c.label}</span>
                <span class="dim">{clockTime(c.at)}{c.automatic ? ' · taken by Morvik' : ''} {worktreesNote(c)}</span>
                <button type="button" data-action="go-back" aria-disabled={busy} onClick={(e) => goBack(c, e.currentTarget)}
                  title="Every folder of this checkpoint returns to it; the present is checkpointed first, so this can be undone.">
                  Go back
                </button>
                <button type="button" data-action="compare" aria-expanded={compared?.id === c.id} onClick={() => compare(c)}
                  title="What differs in each of its folders between this checkpoint and now">
                  Compare with now
                </button>
                {compared?.id === c.id && (
                  <div class="checkpoint-compared" data-testid="checkpoint-compared">
                    {compared.places === null && compared.said === null && <p class="dim">Comparing…</p>}
                    {compared.said && <p class="problem" role="status">{compared.said}</p>}
                    {compared.places?.length === 0 && <p class="dim">This checkpoint holds no folder.</p>}
                    {compared.places?.map((p) => (
                      <div key={p.path} data-place={p.path}>
                        <p>{placeLine(p)}</p>
                        {p.files.length > 0 && (
                          <ul class="checkpoint-files mono dim">
                            {p.files.map((f) => <li key={f.path}>{f.status} {f.path}</li>)}
                          </ul>
                        )}
                      </div>
                    ))}
                  </div>
                )}
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

// The Landing room: one project at a time, the project picked here: the helpers' finished work
// waiting to land (and landing it), then the project's checkpoints.
export function LandingRoom() {
  const projects = useCommand('projects_list', 'projects-changed');
  const names = projects.value?.projects.map((p) => p.name) ?? [];
  const [picked, setPicked] = useState<string | null>(null);
  const [landing, setLanding] = useState(false);
  const landButton = useRef<HTMLButtonElement>(null);
  // The palette's "Rewind {project}…" shows that project's checkpoints.
  const [goingBack, setGoingBack] = useState(0);
  // Each landing takes a checkpoint before it changes anything: the list is read again after one.
  const [landings, setLandings] = useState(0);
  useEffect(() => {
    const take = () => {
      const wished = takeRewindWish();
      if (wished === null) return;
      setPicked(wished);
      setGoingBack((n) => n + 1);
    };
    take();
    return watchRewindWish(take);
  }, []);
  const project = picked !== null && names.includes(picked) ? picked : names[0] ?? null;
  if (project === null) return projects.loaded ? <p class="dim empty-note">No projects yet.</p> : null;
  return (
    <div data-testid="landing-room">
      <div class="card" data-testid="landing-waiting">
        <div class="card-head">
          <h2 class="card-title">Waiting to land</h2>
          <select class="mono" value={project} aria-label="Project"
            onChange={(e) => { setPicked((e.target as HTMLSelectElement).value); setLanding(false); }}>
            {names.map((name) => <option key={name} value={name}>{name}</option>)}
          </select>
          <button class="btn" ref={landButton} data-testid="landing-room-land" aria-expanded={landing}
            onClick={() => setLanding(!landing)} title="Land the helpers' finished work: what would land and its checks first">
            Land {project}'s work…
          </button>
        </div>
        {landing ? (
          <LandSheet key={project} scope={{ project }} onClose={() => setLanding(false)} opener={() => landButton.current}
            onLanded={() => setLandings((n) => n + 1)} />
        ) : <WaitingWork key={project} project={project} />}
      </div>
      <div class="card">
        <div class="card-head"><h2 class="card-title">Checkpoints</h2></div>
        <CheckpointsPanel key={`${project} ${goingBack} ${landings}`} project={project} goingBack={goingBack > 0} />
      </div>
    </div>
  );
}

// The helpers' work that the project's landing would take, as the Land sheet names it (a helper
// still running said to be so); read again whenever a session changes (one ends, one's work lands).
function WaitingWork(props: { project: string }) {
  const plan = useCommand('landing_plan', 'sessions-changed', { project: props.project });
  const apart = useToldApart();
  if (plan.error) return <p class="answer-error" role="status" data-testid="landing-waiting-said">{plan.error}</p>;
  if (!plan.loaded) return <p class="dim">Reading what would land…</p>;
  const entries = plan.value ?? [];
  if (entries.length === 0) {
    return <p class="dim" data-testid="landing-waiting-none">{nothingWaiting({ project: props.project }, null)}</p>;
  }
  return (
    <ul class="landing-plan" data-testid="landing-waiting-list">
      {entries.map((e) => (
        <li key={e.session} data-session={e.session}>
          {planLine(e)}
          {e.live && <>{' '}<span class="dim" data-testid="landing-waiting-running">{apart.sentence(runningSentence(e), e.session)}</span></>}
        </li>
      ))}
    </ul>
  );
}
