import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, isNative } from './bridge';
import { type RecentStep, type RecipeEntry, type RecipeRun, call } from './commands';
import { useSheet } from './focus';
import { takeRecipesWish } from './navigation';
import { firstLine, runHeadline } from './recipes';
import { useCommand } from './store';

// What the last act of the card answered: the program's own words.
type Said = { words: string; bad: boolean } | null;

// The recipes of one project, its own and those its repositories share: run one, follow a run step
// by step, answer the card a waiting run holds, carry a stopped run on, keep a finished run as a
// recipe of its own, pick steps from what was just done and keep them as a recipe, write a recipe,
// and start a new project from any runnable recipe.
export function RecipesPanel() {
  const list = useCommand('projects_list', 'projects-changed');
  const names = (list.value?.projects ?? []).map((p) => p.name);
  const [picked, setPicked] = useState<string | null>(null);
  const project = picked !== null && names.includes(picked) ? picked : names[0] ?? null;
  const [recipes, setRecipes] = useState<RecipeEntry[] | null>(null);
  const [said, setSaid] = useState<Said>(null);
  const card = useRef<HTMLDivElement>(null);
  // Opened from the palette: the card comes into view once its recipes are in.
  const wanted = useRef(takeRecipesWish());
  useEffect(() => {
    if (!wanted.current || recipes === null) return;
    wanted.current = false;
    card.current?.scrollIntoView({ block: 'start' });
  }, [recipes]);

  const readRecipes = () => {
    if (!isNative() || project === null) return;
    call('recipes_list', { project }).then(setRecipes, (e) => setSaid({ words: errorText(e), bad: true }));
  };
  useEffect(readRecipes, [project]);

  const answer = (work: Promise<unknown>, done?: string) =>
    work.then(() => { if (done) setSaid({ words: done, bad: false }); readRecipes(); },
      (e) => setSaid({ words: errorText(e), bad: true }));

  return (
    <div class="card recipes" data-testid="recipes-panel" ref={card}>
      <div class="card-head">
        <h2 class="card-title">Recipes</h2>
        <button class="btn" onClick={readRecipes} disabled={!isNative() || project === null}>Read again</button>
      </div>
      {project === null ? (
        <p class="dim">{isNative() ? 'Recipes belong to a project: make one first.' : 'The Morvik program is not running behind this page.'}</p>
      ) : (
        <>
          <label class="choice-row">
            <span class="choice-label">Project</span>
            <select data-testid="recipes-project" value={project} onChange={(e) => setPicked((e.target as HTMLSelectElement).value)}>
              {names.map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </label>
          {said && <p class={said.bad ? 'answer-error' : 'answer-note'} role="status" data-testid="recipes-said">{said.words}</p>}
          <RecipeList project={project} recipes={recipes}
            onRun={(file) => answer(call('recipes_run', { project, file }))} />
          <JustDone project={project} answer={answer} />
          <RecipeWriter onSave={(text) => answer(call('recipes_save_text', { project, text }), 'Kept.')} />
          <RunList project={project} answer={answer} />
          <Templates onStarted={(run) => setSaid({ words: runHeadline(run), bad: false })}
            onError={(words) => setSaid({ words, bad: true })} />
        </>
      )}
    </div>
  );
}

function RecipeList(props: { project: string; recipes: RecipeEntry[] | null; onRun: (file: string) => void }) {
  if (props.recipes === null) return null;
  if (props.recipes.length === 0) return <p class="dim" data-testid="recipes-none">{props.project} keeps no recipes yet.</p>;
  return (
    <ul class="recipe-list" data-testid="recipes-list">
      {props.recipes.map((r) => (
        <li key={r.file} class="recipe" data-recipe={r.name}>
          <div class="recipe-head">
            <strong>{r.name}</strong>
            <span class="dim"> · {r.steps.length} {r.steps.length === 1 ? 'step' : 'steps'}{r.repository ? ` · shared in ${r.repository}` : ''}</span>
            <button class="btn" data-testid="recipe-run" disabled={r.problems.length > 0} onClick={() => props.onRun(r.file)}>Run</button>
          </div>
          {r.about && <p class="dim">{r.about}</p>}
          <ol class="recipe-steps">
            {r.steps.map((s) => <li key={s.n}>{s.words}{s.how === 'byHand' && <span class="dim"> · by your hand</span>}</li>)}
          </ol>
          {r.problems.map((p) => <p key={p} class="answer-error">{p}</p>)}
        </li>
      ))}
    </ul>
  );
}

// What was just done in the project, each act already a recipe step: the person picks some, in
// their order, and keeps them as a recipe.
function JustDone(props: { project: string; answer: (work: Promise<unknown>, done?: string) => void }) {
  const recent = useCommand('recipes_recent', 'events-changed', { project: props.project });
  const [picked, setPicked] = useState<ReadonlySet<number>>(new Set());
  const [name, setName] = useState('');
  const steps: RecentStep[] = recent.value ?? [];
  if (recent.error !== null) return <p class="answer-error">{recent.error}</p>;
  if (steps.length === 0) return null;
  const flip = (i: number) => setPicked((was) => {
    const now = new Set(was);
    if (!now.delete(i)) now.add(i);
    return now;
  });
  const keep = () => props.answer(call('recipes_save', {
    project: props.project,
    recipe: { name, steps: steps.filter((_, i) => picked.has(i)).map((s) => s.step) },
  }).then(() => setPicked(new Set())), `Kept as “${name.trim()}”.`);
  return (
    <div class="recipe-recent" data-testid="recipe-recent">
      <h3 class="recipe-runs-title">What was just done</h3>
      <ul class="recipe-list">
        {steps.map((s, i) => (
          <li key={`${s.at}-${i}`}>
            <label class="choice-row">
              <input type="checkbox" data-testid="recent-step" data-action={s.step.action} checked={picked.has(i)}
                onChange={() => flip(i)} />
              <span>{s.who}: {s.step.words}<span class="dim"> · {s.outcome}{s.yours ? '' : ' · by an agent'}</span></span>
            </label>
          </li>
        ))}
      </ul>
      <div class="choice-row">
        <input data-testid="recent-keep-name" placeholder="Keep the picked steps as a recipe called…" value={name}
          onInput={(e) => setName((e.target as HTMLInputElement).value)} />
        <button class="btn" data-testid="recent-keep" disabled={!name.trim() || picked.size === 0} onClick={keep}>
          Save as recipe
        </button>
      </div>
    </div>
  );
}

// "Write a recipe…" opens a box to write one in; Close or Escape folds it back to the button.
function RecipeWriter(props: { onSave: (text: string) => void }) {
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  if (!open)
    return <button class="qbtn" data-testid="recipe-write" ref={button} onClick={() => setOpen(true)}>Write a recipe…</button>;
  return <RecipeBox text={text} onText={setText} onSave={props.onSave} onClose={() => setOpen(false)}
    opener={() => button.current} />;
}

function RecipeBox(props: {
  text: string; onText: (text: string) => void; onSave: (text: string) => void; onClose: () => void;
  opener: () => HTMLElement | null;
}) {
  const sheet = useSheet<HTMLTextAreaElement>(props.onClose, { opener: props.opener });
  return (
    <div class="recipe-writer" onKeyDown={sheet.onKeyDown}>
      <textarea data-testid="recipe-text" rows={6} value={props.text} ref={sheet.first}
        placeholder={'# Start the website\u2019s helper\n\n1. Checkpoint the project — `checkpoint.create`'}
        onInput={(e) => props.onText((e.target as HTMLTextAreaElement).value)} />
      <div class="choice-row">
        <button class="btn btn-primary" data-testid="recipe-keep" onClick={() => props.onSave(props.text)}>Keep it</button>
        <button class="btn" data-testid="recipe-close" onClick={props.onClose}>Close</button>
      </div>
    </div>
  );
}

function RunList(props: { project: string; answer: (work: Promise<unknown>, done?: string) => void }) {
  const runs = useCommand('recipes_runs', 'events-changed', { project: props.project });
  if (runs.error !== null) return <p class="answer-error">{runs.error}</p>;
  const list = runs.value ?? [];
  if (list.length === 0) return null;
  return (
    <div class="recipe-runs" data-testid="recipe-runs">
      <h3 class="recipe-runs-title">Runs</h3>
      {list.map((run) => <RunView key={run.id} run={run} answer={props.answer} />)}
    </div>
  );
}

function RunView(props: { run: RecipeRun; answer: (work: Promise<unknown>, done?: string) => void }) {
  const { run } = props;
  const [name, setName] = useState('');
  const resume = () => props.answer(call('recipes_resume', { id: run.id }));
  const keep = () => props.answer(call('recipes_save', {
    project: run.project,
    recipe: { name, about: run.recipe.about, steps: run.recipe.steps },
  }), `Kept as “${name.trim()}”.`);
  return (
    <div class="recipe-run" data-run={run.id} data-state={run.state}>
      <p class="recipe-run-head" data-testid="run-headline">{runHeadline(run)}</p>
      {run.said && <p class="dim" data-testid="run-said">{run.said}</p>}
      <ol class="recipe-run-steps">
        {run.outcomes.map((o, i) => <li key={i} value={o.n} data-outcome={o.outcome}>{o.outcome} — {firstLine(o.said)}</li>)}
      </ol>
      {run.state === 'waiting' && run.waitingOn && <WaitingCard id={run.waitingOn} answer={props.answer} />}
      {(run.state === 'stopped' || run.state === 'byHand') &&
        <button class="btn" data-testid="run-resume" onClick={resume}>{run.state === 'byHand' ? 'Done: carry on' : 'Resume'}</button>}
      {run.state === 'done' && (
        <div class="choice-row">
          <input data-testid="run-keep-name" placeholder="Keep it as a recipe called…" value={name}
            onInput={(e) => setName((e.target as HTMLInputElement).value)} />
          <button class="btn" data-testid="run-keep" disabled={!name.trim()} onClick={keep}>Save as recipe</button>
        </div>
      )}
    </div>
  );
}

// The Needs-you card a waiting run holds, answered here as in the inbox.
function WaitingCard(props: { id: string; answer: (work: Promise<unknown>, done?: string) => void }) {
  const inbox = useCommand('inbox_list', 'inbox-changed');
  const card = (inbox.value ?? []).find((c) => c.id === props.id);
  const [words, setWords] = useState('');
  if (!card) return <p class="dim">It waits on {props.id} in Needs you.</p>;
  const asks = card.kind === 'question' || card.kind === 'choice';
  return (
    <div class="recipe-card" data-testid="run-card" data-card={card.id}>
      <p><strong>{card.question}</strong></p>
      {card.detail && <p class="dim">{card.detail}</p>}
      {asks ? (
        <div class="choice-row">
          {card.choices.map((c) => <button key={c} class="btn" onClick={() => props.answer(call('inbox_answer', { id: card.id, answer: c }))}>{c}</button>)}
          <input data-testid="run-card-words" value={words} placeholder="Your answer"
            onInput={(e) => setWords((e.target as HTMLInputElement).value)} />
          <button class="btn btn-primary" data-testid="run-card-answer" disabled={!words.trim()}
            onClick={() => props.answer(call('inbox_answer', { id: card.id, answer: words.trim() }))}>Answer</button>
        </div>
      ) : (
        <div class="choice-row">
          <button class="btn btn-primary" data-testid="run-card-approve"
            onClick={() => props.answer(call('inbox_answer', { id: card.id, answer: 'Approved' }))}>Approve</button>
          <button class="btn" data-testid="run-card-decline"
            onClick={() => props.answer(call('inbox_decline', { id: card.id, reason: 'Not now' }))}>Decline</button>
        </div>
      )}
    </div>
  );
}

function Templates(props: { onStarted: (run: RecipeRun) => void; onError: (words: string) => void }) {
  const templates = useCommand('templates_list', null);
  const [name, setName] = useState('');
  const [chosen, setChosen] = useState(0);
  const list = templates.value ?? [];
  if (list.length === 0) return null;
  const start = () => {
    const t = list[chosen];
    if (!t) return;
    call('template_use', { name, keep: 'private', from: t.project, file: t.kept.file })
      .then((a) => props.onStarted(a.run), (e) => props.onError(errorText(e)));
  };
  return (
    <div class="recipe-templates" data-testid="recipe-templates">
      <h3 class="recipe-runs-title">Start a new project from a recipe</h3>
      <div class="choice-row">
        <select value={String(chosen)} onChange={(e) => setChosen(Number((e.target as HTMLSelectElement).value))}>
          {list.map((t, i) => <option key={t.kept.file} value={String(i)}>{t.kept.name} ({t.project})</option>)}
        </select>
        <input placeholder="The new project's name" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
        <button class="btn" disabled={!name.trim()} onClick={start}>Start</button>
      </div>
    </div>
  );
}
