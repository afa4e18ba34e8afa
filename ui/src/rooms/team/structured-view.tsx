import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { isNative, listen } from '../../bridge';
import { keyboardOnNothing } from '../../focus';
import { call } from '../../commands';
import { useCommand } from '../../store';
import {
  type C2Answer, type C2Event, type C2Summary, type PermissionRequest, engineLine, mergeEvents, openPrompts, pauseWords,
  routeErrorText, stepWords, structuredState,
} from './structured';

type Autonomy = 'everyStep' | 'whenItMatters' | 'withinBudget' | 'dontAsk';
const AUTONOMIES: [Autonomy, string][] = [
  ['everyStep', 'Asks before every step'],
  ['whenItMatters', 'Asks when it matters'],
  ['withinBudget', 'Judges for itself'],
  ['dontAsk', 'Never asks'],
];

// The short form in the side that starts a structured session in a folder; the sessions themselves
// are in the room's list with the others. Claude Code runs there without a terminal: its steps are
// shown as the program reads them. A session started from the form opens with the keyboard in its
// pane (`onOpen`'s `takeKeyboard`).
export function StructuredSessions(props: { onOpen: (id: string, takeKeyboard?: boolean) => void; formHidden?: boolean }) {
  const listed = useCommand('c2_list', 'c2-event');
  // What the route knows of Claude Code, read when the part is first shown.
  const capabilities = useCommand('c2_capabilities', null);
  const engine = capabilities.value?.engines[0];
  const [label, setLabel] = useState('');
  const [path, setPath] = useState('');
  const [autonomy, setAutonomy] = useState<Autonomy>('everyStep');
  const [said, setSaid] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const start = async (e: Event) => {
    e.preventDefault();
    setSaid(null);
    setStarting(true);
    try {
      const summary = await call('c2_start', {
        request: { vendor: 'claude', autonomy, place: { folder: { path: path.trim() } }, role: 'agent', label: label.trim() },
      });
      listed.refresh();
      setLabel('');
      setPath('');
      props.onOpen(summary.id, true);
    } catch (error) {
      setSaid(routeErrorText(error));
    } finally {
      setStarting(false);
    }
  };
  // With the start forms folded away there is nothing to show.
  if (props.formHidden) return null;
  return (
    <div class="structured-sessions" data-testid="structured-sessions">
      <h2 class="side-title">Step by step</h2>
      {!props.formHidden && engine && <p class="dim c2-engine" data-testid="c2-engine">{engineLine(engine)}</p>}
      {capabilities.error && <p class="answer-error" role="status">{routeErrorText(capabilities.error)}</p>}
      {listed.error && <p class="answer-error" role="status">{routeErrorText(listed.error)}</p>}
      <form class="structured-start" onSubmit={start} data-testid="c2-start-form">
        <input type="text" class="field" placeholder="Name" aria-label="Name" value={label} data-testid="c2-start-label"
          onInput={(e) => setLabel((e.target as HTMLInputElement).value)} />
        <input type="text" class="field mono" placeholder="Folder it works in" aria-label="Folder" value={path}
          data-testid="c2-start-path" onInput={(e) => setPath((e.target as HTMLInputElement).value)} />
        <select class="field" aria-label="What it may do unasked" value={autonomy} data-testid="c2-start-autonomy"
          onChange={(e) => setAutonomy((e.target as HTMLSelectElement).value as Autonomy)}>
          {AUTONOMIES.map(([value, words]) => <option key={value} value={value}>{words}</option>)}
        </select>
        <button class="btn" type="submit" data-testid="c2-start-button"
          disabled={!isNative() || starting || label.trim() === '' || path.trim() === ''}>
          {starting ? 'Starting…' : 'Start Claude Code step by step'}
        </button>
        {said && <p class="answer-error" role="status" data-testid="c2-start-said">{said}</p>}
      </form>
    </div>
  );
}

// One structured session: its steps as they come (messages, tool calls and results, reasoning,
// each turn's use), the permission prompt it waits on, answered by key, and a box to say something.
// With `takeKeyboard` (just started from the form, which gives way to it) the box takes the
// keyboard as the pane comes, unless the person has put it somewhere since.
export function StructuredPane(props: { summary: C2Summary; takeKeyboard?: boolean }) {
  const s = props.summary;
  const [events, setEvents] = useState<C2Event[]>([]);
  const [said, setSaid] = useState<string | null>(null);
  const [text, setText] = useState('');
  const list = useRef<HTMLOListElement>(null);
  const sayBox = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let shown: C2Event[] = [];
    const take = (more: C2Event[]) => {
      const merged = mergeEvents(shown, more);
      if (merged !== shown) {
        shown = merged;
        setEvents(merged);
      }
    };
    // Heard before the journal is read, an event waits for it; read after, it is passed over.
    let pending: C2Event[] | null = [];
    const stop = listen<C2Event>('c2-event', (e) => {
      if (e.session !== s.id) return;
      if (pending) pending.push(e);
      else if (e.seq === (shown.length > 0 ? shown[shown.length - 1].seq : 0) + 1) take([e]);
      else read();
    });
    const read = () => {
      call('c2_events', { id: s.id, since: shown.length > 0 ? shown[shown.length - 1].seq : 0 }).then((page) => {
        take(page.events);
        if (pending) take(pending);
        pending = null;
      }, (e) => setSaid(routeErrorText(e)));
    };
    read();
    return stop;
  }, [s.id]);

  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [events.length]);

  useLayoutEffect(() => {
    if (!props.takeKeyboard) return;
    const at = document.activeElement;
    if (keyboardOnNothing() || at?.closest('[data-testid=c2-start-form]')) sayBox.current?.focus();
  }, []);

  const prompts = openPrompts(events);
  // Once the prompt that held the keyboard has been answered and has gone, the keyboard goes on, in
  // the frame it goes in: to the next prompt, which takes it as it comes, else to the box to say the
  // next thing, else (the session has ended) to the session's line in the list.
  const shownPrompt = prompts[0]?.id ?? null;
  const lastPrompt = useRef<string | null>(null);
  useLayoutEffect(() => {
    const had = lastPrompt.current;
    lastPrompt.current = shownPrompt;
    if (had === null || had === shownPrompt || !keyboardOnNothing()) return;
    const line = document.querySelector<HTMLElement>(`[data-c2-session="${CSS.escape(s.id)}"]`);
    (sayBox.current?.isConnected ? sayBox.current : line)?.focus();
  }, [shownPrompt]);
  const send = async (e: Event) => {
    e.preventDefault();
    if (text.trim() === '') return;
    setSaid(null);
    try {
      const answer = await call('c2_send', { id: s.id, send: { text, from: 'person', mode: 'queue' } });
      if (answer.state === 'refused') setSaid(answer.reason ?? 'Claude Code did not take it.');
      else setText('');
    } catch (error) {
      setSaid(routeErrorText(error));
    }
  };
  const stop = () => {
    setSaid(null);
    call('c2_stop', { id: s.id, reason: 'stopped by the person' }).catch((e) => setSaid(routeErrorText(e)));
  };
  // What Pause came back with: the route's answer in words, not a fault.
  const [paused, setPaused] = useState<string | null>(null);
  const pause = () => {
    setSaid(null);
    setPaused(null);
    call('c2_pause', { id: s.id }).then((answer) => setPaused(pauseWords(answer)), (e) => setSaid(routeErrorText(e)));
  };
  return (
    <div class="term-frame structured-pane" data-testid="c2-pane">
      <div class="term-bar">
        <span class={s.ended ? 'dot' : 'dot dot-ok'} aria-hidden="true" />
        <span class="term-title" title={s.label}>{s.label}</span>
        <span class="dim term-part">Claude Code {s.route.cliVersion.split(/\s/)[0]}, step by step</span>
        <span class="mono dim term-cwd" title={s.path}>{s.path}</span>
        <span class="spacer" />
        <span class="dim term-state" data-testid="c2-state">{structuredState(s, events)}</span>
        {!s.ended && <button class="btn" data-testid="c2-pause" onClick={pause}>Pause</button>}
        {!s.ended && <button class="btn" data-testid="c2-stop" onClick={stop}>Stop</button>}
      </div>
      {said && <p class="answer-error term-bar-said" role="status" data-testid="c2-said">{said}</p>}
      {paused && <p class="answer-note term-bar-said" role="status" data-testid="c2-paused">{paused}</p>}
      <ol class="c2-steps" ref={list} role="log" aria-live="polite" data-testid="c2-steps">
        {events.map((e) => {
          const words = stepWords(e);
          return (
            <li key={e.seq} class={`c2-step c2-${e.kind}`} data-kind={e.kind} data-seq={e.seq}>
              <span class="c2-who">{words.who}</span>
              <span class={e.kind === 'tool-call' || e.kind === 'tool-result' ? 'c2-text mono' : 'c2-text'}>{words.text}</span>
            </li>
          );
        })}
      </ol>
      {prompts.length > 0 && (
        <PromptCard key={prompts[0].id} prompt={prompts[0]} more={prompts.length - 1} onSaid={setSaid} />
      )}
      {!s.ended && (
        <form class="c2-say" onSubmit={send}>
          <input type="text" ref={sayBox} aria-label={`Say to ${s.label}`} placeholder="Say something to Claude Code"
            value={text} data-testid="c2-say" onInput={(e) => setText((e.target as HTMLInputElement).value)} />
          <button class="btn" type="submit" disabled={text.trim() === ''}>Send</button>
        </form>
      )}
    </div>
  );
}

// The prompt Claude Code waits on. A: allow once, S: allow for this session, D: deny with a reason
// (Enter sends it, Escape goes back). The card takes the keyboard when it comes. While an answer
// goes, its buttons say they are busy and ignore presses, but keep the keyboard (a disabled one would
// hand it to nothing); a refusal leaves it where it was, with the reason said.
function PromptCard(props: { prompt: PermissionRequest; more: number; onSaid: (said: string | null) => void }) {
  const p = props.prompt;
  const card = useRef<HTMLDivElement>(null);
  const reasonBox = useRef<HTMLInputElement>(null);
  const [denying, setDenying] = useState(false);
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const answering = useRef(false);
  // In the frame it comes in, so the keyboard handed on from the prompt before never rests on nothing.
  useLayoutEffect(() => card.current?.focus(), []);
  useEffect(() => {
    if (denying) reasonBox.current?.focus();
  }, [denying]);
  const answer = async (given: C2Answer) => {
    if (answering.current) return;
    answering.current = true;
    setBusy(true);
    props.onSaid(null);
    try {
      await call('c2_answer', { permission: p.id, answer: given, by: 'person' });
    } catch (e) {
      props.onSaid(routeErrorText(e));
      answering.current = false;
      setBusy(false);
    }
  };
  const deny = () => answer({ no: { reason: reason.trim() || 'The person said no.' } });
  // A button pressed (a click does not give it the keyboard) holds the keyboard while its act runs;
  // pressed while an answer goes, it does nothing.
  const pressed = (act: () => void) => (e: MouseEvent) => {
    if (answering.current) return;
    (e.currentTarget as HTMLElement).focus();
    act();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (answering.current || e.ctrlKey || e.metaKey || e.altKey) return;
    if (denying) {
      if (e.key === 'Escape') {
        e.preventDefault();
        setDenying(false);
        card.current?.focus();
      }
      return;
    }
    const key = e.key.toLowerCase();
    if (key === 'a') void answer('allowOnce');
    else if (key === 's') void answer('forThisHelper');
    else if (key === 'd') setDenying(true);
    else return;
    e.preventDefault();
  };
  return (
    <div class="c2-prompt" role="alertdialog" tabIndex={-1} ref={card} onKeyDown={onKeyDown}
      aria-label={`Claude Code asks to use ${p.tool}`} data-testid="c2-prompt" data-permission={p.id}>
      <p class="c2-prompt-ask">
        Claude Code asks to use <strong>{p.tool}</strong>: <span class="mono">{p.summary}</span>
        {props.more > 0 && <span class="dim"> ({props.more} more waiting)</span>}
      </p>
      {p.why && <p class="dim">{p.why}</p>}
      {denying ? (
        <form class="c2-deny" onSubmit={(e) => { e.preventDefault(); void deny(); }}>
          <input type="text" ref={reasonBox} aria-label="Why not" placeholder="Why not (Claude Code is told)"
            value={reason} data-testid="c2-deny-reason" onInput={(e) => setReason((e.target as HTMLInputElement).value)} />
          <button class="btn btn-danger" type="submit" aria-disabled={busy}>Deny</button>
        </form>
      ) : (
        <div class="c2-prompt-answers">
          <button class="btn" data-answer="allowOnce" aria-disabled={busy} onClick={pressed(() => answer('allowOnce'))}>
            Allow once <kbd>A</kbd>
          </button>
          <button class="btn" data-answer="forThisHelper" aria-disabled={busy}
            onClick={pressed(() => answer('forThisHelper'))}>
            Allow for this session <kbd>S</kbd>
          </button>
          <button class="btn" data-answer="no" aria-disabled={busy} onClick={pressed(() => setDenying(true))}>
            Deny <kbd>D</kbd>
          </button>
        </div>
      )}
    </div>
  );
}
