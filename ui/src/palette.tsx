import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import { call } from './commands';
import { useFocusReturn } from './focus';
import { openRecipes, projectInView } from './navigation';
import { landIn, rewindIn } from './landing/land-wish';
import { paletteBindings } from './palette-fill';
import { gateWords, paletteLines, pickOf } from './recipes';
import { useCommand } from './store';
import { useSessionTasks } from './rooms/team/session-tell';
import { useCoverPages } from './page-place';

// The palette: every action the program and its extensions offer, by its phrasings, with its gate.
// Typing narrows the lines; Up and Down move, Enter picks, Escape closes. What a pick answers stays
// on the palette until the next one. Once it closes, the keyboard is back where it was.
export function Palette(props: { onClose: () => void }) {
  useFocusReturn();
  const actions = useCommand('actions_list', 'actions-changed');
  const projects = useCommand('projects_list', 'projects-changed');
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const tasks = useSessionTasks();
  const bindings = useMemo(
    () => paletteBindings(projects.value?.projects ?? [], sessions.value ?? [], projectInView(), tasks),
    [projects.value, sessions.value, tasks]);
  const [typed, setTyped] = useState('');
  const [at, setAt] = useState(0);
  const [said, setSaid] = useState<{ words: string; bad: boolean } | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const lines = useMemo(() => paletteLines(actions.value ?? [], typed, bindings), [actions.value, typed, bindings]);
  const current = Math.min(at, Math.max(lines.length - 1, 0));

  useEffect(() => { input.current?.focus(); }, []);
  useCoverPages();

  const pick = (i: number) => {
    const line = lines[i];
    if (!line) return;
    const what = pickOf(line.action, line.values);
    if (what.kind === 'recipes') {
      props.onClose();
      openRecipes();
    } else if (what.kind === 'land') {
      props.onClose();
      landIn(what.project);
    } else if (what.kind === 'rewind') {
      props.onClose();
      rewindIn(what.project);
    } else if (what.kind === 'checkpoint') {
      setSaid({ words: `${line.phrase}…`, bad: false });
      call('checkpoint_create', { project: what.project, label: '' }).then(
        (c) => setSaid({ words: `Checkpointed ${what.project}: \u201c${c.label}\u201d.`, bad: false }),
        (e) => setSaid({ words: errorText(e), bad: true }));
    } else if (what.kind === 'say') {
      setSaid({ words: what.words, bad: line.action.hand.state !== 'open' });
    } else {
      setSaid({ words: `${line.phrase}…`, bad: false });
      call('actions_run', { id: what.id })
        .then((words) => setSaid({ words, bad: false }), (e) => setSaid({ words: errorText(e), bad: true }));
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') props.onClose();
    else if (e.key === 'ArrowDown') setAt((current + 1) % Math.max(lines.length, 1));
    else if (e.key === 'ArrowUp') setAt((current + Math.max(lines.length, 1) - 1) % Math.max(lines.length, 1));
    else if (e.key === 'Enter') pick(current);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  return (
    <div class="palette-shade" onMouseDown={(e) => { if (e.target === e.currentTarget) props.onClose(); }}>
      <div class="palette" role="dialog" aria-label="Palette" data-testid="palette" onKeyDown={onKeyDown}>
        <input ref={input} class="palette-input" data-testid="palette-input" placeholder="What do you want to do?"
          value={typed} onInput={(e) => { setTyped((e.target as HTMLInputElement).value); setAt(0); }} />
        {actions.error !== null && <p class="answer-error">{actions.error}</p>}
        {said && <p class={said.bad ? 'answer-error' : 'answer-note'} role="status" data-testid="palette-said">{said.words}</p>}
        <ul class="palette-lines" role="listbox">
          {lines.map((line, i) => (
            <li key={`${line.action.id} ${line.phrase}`} role="option" aria-selected={i === current}
              class={i === current ? 'palette-line is-current' : 'palette-line'} data-action={line.action.id}
              onMouseEnter={() => setAt(i)} onClick={() => pick(i)}>
              <span class="palette-phrase">{line.phrase}</span>
              {line.action.from !== undefined && <span class="dim"> · {line.action.from}</span>}
              <span class="palette-gate" data-gate={line.action.gate}>{gateWords(line.action.gate)}</span>
            </li>
          ))}
          {lines.length === 0 && actions.value !== null && <li class="dim">No action says that.</li>}
        </ul>
      </div>
    </div>
  );
}
