// Ideas about the program itself, jotted down wherever the person is: something broken, something
// confusing, or an idea, about Morvik, the brain or not sure which, with the room they were in.
// They wait until a diagnostics report takes them; the sent ones stay listed a while.

import { useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type Idea, type Ideas, call } from './commands';
import { useSheet } from './focus';
import { useCommand } from './store';
import { useCoverPages } from './page-place';

const KINDS: { value: Idea['kind']; label: string }[] = [
  { value: 'idea', label: 'An idea' },
  { value: 'broken', label: 'Something broken' },
  { value: 'confusing', label: 'Something confusing' },
];
const ABOUTS: { value: Idea['about']; label: string }[] = [
  { value: 'ide', label: 'Morvik' },
  { value: 'brain', label: 'the brain' },
  { value: 'unsure', label: 'not sure' },
];

// The status bar's "Idea…": the sheet opens above it, with the room the person is in.
export function IdeasButton(props: { room: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button class="qbtn" data-testid="ideas-open" aria-expanded={open} onClick={() => setOpen((o) => !o)}>Idea…</button>
      {open && <IdeasSheet room={props.room} onClose={() => setOpen(false)} />}
    </>
  );
}

function IdeaRow(props: { idea: Idea; onRemove?: () => void; busy: boolean }) {
  const { idea } = props;
  return (
    <li data-idea={idea.id}>
      <span class="dim">{KINDS.find((k) => k.value === idea.kind)?.label ?? idea.kind}
        {idea.room ? `, in ${idea.room}` : ''}:</span> {idea.text}
      {props.onRemove && (
        <button class="qbtn" data-testid="idea-remove" disabled={props.busy} onClick={props.onRemove}
          aria-label={`Take back the idea ${idea.text.slice(0, 40)}`}>Take back</button>
      )}
    </li>
  );
}

function IdeasSheet(props: { room: string; onClose: () => void }) {
  const ideas = useCommand('ideas_list', null);
  const [kind, setKind] = useState<Idea['kind']>('idea');
  const [about, setAbout] = useState<Idea['about']>('ide');
  const [text, setText] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const sheet = useSheet<HTMLTextAreaElement>(props.onClose, {
    busy, opener: () => document.querySelector<HTMLElement>('[data-testid=ideas-open]'),
  });
  useCoverPages();

  const act = (p: Promise<Ideas>, after?: () => void) => {
    setBusy(true);
    setProblem(null);
    const sent = ideas.sending();
    p.then((answer) => { ideas.set(answer, sent); after?.(); }, (e) => setProblem(errorText(e)))
      .finally(() => setBusy(false));
  };
  const add = () => act(call('ideas_add', { kind, about, room: props.room, text }), () => setText(''));
  const waiting = ideas.value?.waiting ?? [];
  const sent = ideas.value?.sent ?? [];

  return (
    <form class="ideas-sheet" data-testid="ideas-sheet" role="dialog" aria-label="An idea about Morvik"
      onKeyDown={sheet.onKeyDown} onSubmit={(e) => { e.preventDefault(); add(); }}>
      <div class="button-row" role="group" aria-label="What it is">
        {KINDS.map((k) => (
          <button key={k.value} type="button" class={kind === k.value ? 'chip is-on' : 'chip'} data-idea-kind={k.value}
            aria-pressed={kind === k.value} onClick={() => setKind(k.value)}>{k.label}</button>
        ))}
        <span class="dim">about</span>
        {ABOUTS.map((a) => (
          <button key={a.value} type="button" class={about === a.value ? 'chip is-on' : 'chip'} data-idea-about={a.value}
            aria-pressed={about === a.value} onClick={() => setAbout(a.value)}>{a.label}</button>
        ))}
      </div>
      <textarea ref={sheet.first} data-testid="idea-text" rows={3} aria-label="The idea, in your words" value={text}
        placeholder={`In ${props.room}…`} onInput={(e) => setText((e.target as HTMLTextAreaElement).value)}
        onKeyDown={(e) => { if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); add(); } }} />
      <div class="button-row">
        <button type="submit" class="btn btn-primary" data-testid="idea-keep" disabled={busy}>Keep it</button>
        <button type="button" class="qbtn" data-testid="ideas-close" onClick={props.onClose}>Close</button>
        <span class="dim">They go with the next diagnostics report you send.</span>
      </div>
      {problem && <p class="answer-error" role="alert" data-testid="ideas-problem">{problem}</p>}
      {ideas.error && <p class="answer-error" role="status">{ideas.error}</p>}
      {waiting.length > 0 && (
        <section data-testid="ideas-waiting">
          <h4>Waiting ({waiting.length})</h4>
          <ul>{waiting.map((i) => (
            <IdeaRow key={i.id} idea={i} busy={busy} onRemove={() => act(call('ideas_remove', { id: i.id }))} />
          ))}</ul>
        </section>
      )}
      {sent.length > 0 && (
        <details data-testid="ideas-sent">
          <summary>Sent ({sent.length})</summary>
          <ul>{sent.map((i) => <IdeaRow key={i.id} idea={i} busy={busy} />)}</ul>
        </details>
      )}
    </form>
  );
}
