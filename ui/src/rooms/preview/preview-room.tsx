// The Preview room: start a repository's application (its build, its development server or a
// plain index.html), see its page in a page window laid over this room, read its console, reload
// it, go to another of its pages from the address line, pick an element by mouse or by keys (the
// card shows its selector, where it is written in the code and its picture, and sends it to an
// agent) and stop it. Everything the page says is shown as text, never as markup.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, listen } from '../../bridge';
import { call, type CodePlace, type PreviewPick, type PreviewView, type ProjectState, type SessionView } from '../../commands';
import { firstControl, handKeyboardTo, keyboardOnNothing, keyboardToStateLine, useKeyboardFromStateLine } from '../../focus';
import { usePageBoxes } from '../../page-place';
import { Pointing } from './pointing';
import { addressOf, pickMessage, placeText, sendTargets, startChoices, stateLine } from './preview';
import { useSessionTasks } from '../team/session-tell';
import { distinctNames } from '../team/sessions';

const KEPT_LINES = 200;

// The repositories of every project that are on this machine, in the projects' order, read once;
// a refusal goes to `onError`.
export function usePresentRepositories(onError: (said: string) => void): ProjectState['repositories'] {
  const [projects, setProjects] = useState<ProjectState[]>([]);
  useEffect(() => {
    call('projects_list').then((a) => setProjects(a.projects), (e) => onError(errorText(e)));
  }, []);
  return projects.flatMap((p) => p.repositories.filter((r) => r.present));
}

function StartForm(props: { sessions: SessionView[]; onStarted: (p: PreviewView) => void }) {
  const [repository, setRepository] = useState('');
  const [session, setSession] = useState('');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const repositories = usePresentRepositories(setSaid);
  const chosen = repository || repositories[0]?.path || '';
  const choices = startChoices(props.sessions, chosen, useSessionTasks());
  const button = useRef<HTMLButtonElement>(null);
  const start = () => {
    setBusy(true);
    setSaid(null);
    const pressed = button.current;
    call('preview_start', { repository: chosen, session: session === '' ? null : session })
      .then((p) => {
        props.onStarted(p);
        // The keyboard follows the application to its state line, and on to its address once it is ready.
        keyboardToStateLine(() => document.querySelector(
          `[data-testid=preview-item][data-preview="${CSS.escape(p.id)}"] [data-state-line]`), pressed);
      }, (e) => {
        setSaid(errorText(e));
        handKeyboardTo(() => button.current, pressed);
      })
      .finally(() => setBusy(false));
  };
  return (
    <div class="card" data-testid="preview-start-form">
      <div class="card-head"><h2 class="card-title">Show an application</h2></div>
      {repositories.length === 0 ? <p class="dim">Add a repository to a project to preview it here.</p> : (
        <div class="button-row">
          <select data-testid="preview-repository" value={chosen}
            onChange={(e) => { setRepository((e.target as HTMLSelectElement).value); setSession(''); }}>
            {repositories.map((r) => <option key={r.path} value={r.path}>{r.name}</option>)}
          </select>
          <select data-testid="preview-session" value={session}
            onChange={(e) => setSession((e.target as HTMLSelectElement).value)}>
            {choices.map((c) => <option key={c.session ?? ''} value={c.session ?? ''}>{c.label}</option>)}
          </select>
          <button class="qbtn" data-testid="preview-start" ref={button} disabled={busy || chosen === ''}
            onClick={start}>Start</button>
        </div>
      )}
      {said && <p class="answer-error" role="status" data-testid="preview-start-said">{said}</p>}
    </div>
  );
}

// The place the page window is laid over: its box and the part of it in view go to the program
// whenever they change.
function PageArea(props: { id: string }) {
  const [said, setSaid] = useState<string | null>(null);
  const boxes = usePageBoxes(props.id, 1,
    (_, box, visible) => call('preview_place', { id: props.id, bounds: box, visible }),
    () => call('preview_show', { id: props.id }), () => call('preview_show', {}), setSaid);
  // What the program says of the page goes below its box: the page window covers the box.
  return (
    <>
      <div class="preview-page" ref={(el) => { boxes.current[0] = el; }} data-testid="preview-page" />
      {said && <p class="answer-error" role="status">{said}</p>}
    </>
  );
}

function ConsoleView(props: { id: string }) {
  const [lines, setLines] = useState<string[]>([]);
  const [said, setSaid] = useState<string | null>(null);
  useEffect(() => {
    let upto: number | null = null;
    let stopped = false;
    const read = () => call('preview_console', { id: props.id, since: upto }).then((a) => {
      if (stopped) return;
      upto = a.upto;
      setSaid(null);
      if (a.lines.length > 0) setLines((old) => (a.whole ? a.lines : [...old, ...a.lines]).slice(-KEPT_LINES));
    }, (e) => { if (!stopped) setSaid(errorText(e)); });
    void read();
    const timer = window.setInterval(read, 1000);
    return () => { stopped = true; window.clearInterval(timer); };
  }, [props.id]);
  return (
    <div class="card">
      <div class="card-head"><h2 class="card-title">Console</h2></div>
      {said && <p class="dim" role="status">{said}</p>}
      <pre class="answer mono preview-console" data-testid="preview-console">{lines.join('\n')}</pre>
    </div>
  );
}

// Where the picked element is written in the code, as the program finds it.
export function PickPlace(props: { pick: PreviewPick }) {
  const [place, setPlace] = useState<CodePlace | null | undefined>(undefined);
  const [said, setSaid] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    setPlace(undefined);
    setSaid(null);
    call('pick_where', { pick: props.pick.id }).then((p) => current && setPlace(p), (e) => current && setSaid(errorText(e)));
    return () => { current = false; };
  }, [props.pick.id]);
  const { where, how } = placeText(props.pick, place);
  return (
    <>
      {where && <p class="mono" data-testid="pick-source">{where}</p>}
      {how && <p class="dim" data-testid="pick-source-how">{how}</p>}
      {said && <p class="answer-error" role="status" data-testid="pick-source-said">{said}</p>}
    </>
  );
}

// The address line: the page goes to what is typed, a path read against the preview's address.
function AddressLine(props: { preview: PreviewView; onSaid: (said: string | null) => void }) {
  const [typed, setTyped] = useState(props.preview.url ?? '');
  useEffect(() => setTyped(props.preview.url ?? ''), [props.preview.id, props.preview.url]);
  const field = useKeyboardFromStateLine<HTMLInputElement>();
  const go = () => call('preview_navigate', { id: props.preview.id, url: addressOf(typed, props.preview.url) })
    .then(() => props.onSaid(null), (e) => props.onSaid(errorText(e)));
  return (
    <form class="button-row preview-address" onSubmit={(e) => { e.preventDefault(); void go(); }}>
      <input class="mono" data-testid="preview-address" aria-label="Address of the page" value={typed} ref={field}
        onInput={(e) => setTyped((e.target as HTMLInputElement).value)} />
      <button class="qbtn" type="submit" data-testid="preview-go">Go</button>
    </form>
  );
}

// A pick's card comes into view as it comes, below the page, and takes the keyboard that pointing
// left (on its pointing keys, now gone) or that was on nothing, before the frame is drawn.
function PickCard(props: { pick: PreviewPick; sessions: SessionView[]; onClose: () => void }) {
  const pick = props.pick;
  const card = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    card.current?.scrollIntoView({ block: 'nearest' });
    if (keyboardOnNothing()) (card.current?.querySelector<HTMLElement>('[data-testid=pick-send-to]') ?? firstControl(card.current))?.focus();
  }, []);
  const targets = sendTargets(props.sessions, pick);
  // Helpers of one repository carry one label: each is named by what tells it apart.
  const names = distinctNames(targets, useSessionTasks());
  const [to, setTo] = useState(targets[0]?.id ?? '');
  const [note, setNote] = useState('');
  const [said, setSaid] = useState<string | null>(null);
  const send = () => call('session_queue', { id: to, text: pickMessage(pick, note) })
    .then(() => setSaid(`Sent to ${names.get(to) ?? to}.`), (e) => setSaid(errorText(e)));
  return (
    <div class="card" data-testid="pick-card" ref={card}>
      <div class="card-head">
        <h2 class="card-title mono" data-testid="pick-selector">{pick.selector || pick.tag}</h2>
        <button class="qbtn" onClick={props.onClose}>Close</button>
      </div>
      <PickPlace pick={pick} />
      {pick.text.trim() !== '' && <p class="dim" data-testid="pick-text">{pick.text}</p>}
      {pick.pictureData && <img class="pick-picture" data-testid="pick-picture" src={pick.pictureData} alt="" />}
      {targets.length === 0 ? <p class="dim">No agent works in this repository to send it to.</p> : (
        <div class="button-row">
          <select data-testid="pick-send-to" value={to} onChange={(e) => setTo((e.target as HTMLSelectElement).value)}>
            {targets.map((t) => <option key={t.id} value={t.id}>Send to {names.get(t.id)}</option>)}
          </select>
          <input class="note-input" placeholder="What to do with it (optional)" value={note}
            onInput={(e) => setNote((e.target as HTMLInputElement).value)} />
          <button class="qbtn" data-testid="pick-send" disabled={to === ''} onClick={send}>Send</button>
        </div>
      )}
      {said && <p role="status" data-testid="pick-said">{said}</p>}
    </div>
  );
}

export function PreviewRoom() {
  const [previews, setPreviews] = useState<PreviewView[]>([]);
  const [sessions, setSessions] = useState<SessionView[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [picks, setPicks] = useState<PreviewPick[]>([]);
  const [said, setSaid] = useState<string | null>(null);
  useEffect(() => {
    const read = () => call('previews_list').then(setPreviews, (e) => setSaid(errorText(e)));
    const readSessions = () => call('sessions_list').then(setSessions, () => {});
    void read();
    void readSessions();
    const offs = [
      listen('previews-changed', () => void read()),
      listen('sessions-changed', () => void readSessions()),
      listen<PreviewPick>('preview-picked', (pick) => {
        if (pick.cancelled || pick.command !== null) return;
        setPicks((old) => [pick, ...old.filter((p) => p.id !== pick.id)].slice(0, 3));
      }),
    ];
    return () => offs.forEach((off) => off());
  }, []);
  const current = previews.find((p) => p.id === chosen) ?? previews[0] ?? null;
  const act = (work: Promise<unknown>) => work.then(() => setSaid(null), (e) => setSaid(errorText(e)));
  return (
    <div class="preview-room" data-testid="preview-room">
      <StartForm sessions={sessions} onStarted={(p) => { setChosen(p.id); setPreviews((old) =>
        old.some((o) => o.id === p.id) ? old : [...old, p]); }} />
      {previews.length > 1 && (
        <div class="button-row" role="tablist">
          {previews.map((p) => (
            <button key={p.id} class="qbtn" role="tab" aria-selected={p.id === current?.id} data-testid="preview-tab"
              onClick={() => setChosen(p.id)}>{p.label}</button>
          ))}
        </div>
      )}
      {current && (
        <div class="card" data-testid="preview-item" data-preview={current.id} data-state={current.state}>
          <div class="card-head">
            <h2 class="card-title">{current.label}</h2>
            <div class="button-row">
              <button class="qbtn" data-testid="preview-reload" disabled={current.state !== 'ready'}
                onClick={() => act(call('preview_reload', { id: current.id }))}>Reload</button>
              <Pointing key={current.id} id={current.id} testid="preview-pick" disabled={current.state !== 'ready'} onSaid={setSaid} />
              <button class="qbtn" data-testid="preview-stop"
                onClick={() => act(call('preview_stop', { id: current.id }))}>Stop</button>
            </div>
          </div>
          <p class={current.state === 'failed' ? 'answer-error mono' : 'dim mono'} data-testid="preview-state"
            data-state-line tabIndex={-1}>
            {stateLine(current)}
          </p>
          {current.state === 'ready' && <AddressLine preview={current} onSaid={setSaid} />}
          {said && <p class="answer-error" role="status" data-testid="preview-said">{said}</p>}
          {current.state === 'ready' && <PageArea id={current.id} />}
        </div>
      )}
      {picks.map((pick) => (
        <PickCard key={pick.id} pick={pick} sessions={sessions}
          onClose={() => setPicks((old) => old.filter((p) => p.id !== pick.id))} />
      ))}
      {current && current.state === 'ready' && <ConsoleView id={current.id} />}
    </div>
  );
}
