// The Look room's design side: open a design session on a repository (its own worktree and branch,
// so nothing here touches the checkout), see its page at every frame size side by side, pick or
// name an element and read its styles with where each is written, change one value where it is
// written, and send the element to an agent. Everything the page says is shown as text.

import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, listen } from '../../bridge';
import {
  call, type DesignFrame, type DesignRoomView, type LookReport, type LookShot, type PreviewPick, type PreviewView,
  type SessionView, type StyleInspection, type StyleRow, type TokensView,
} from '../../commands';
import {
  firstControl, handKeyboardTo, keyboardOnNothing, keyboardToStateLine, useHandOver, useKeyboardFromStateLine,
} from '../../focus';
import { usePageBoxes } from '../../page-place';
import { sendTargets, stateLine } from '../preview/preview';
import { PickPlace, usePresentRepositories } from '../preview/preview-room';
import { Pointing } from '../preview/pointing';
import { useSessionTasks } from '../team/session-tell';
import { distinctNames } from '../team/sessions';
import { frameBox, framesScale, rowDeclared, rowPlace, shotLabel, shotPicture, shotState, shownValue } from './design';

// The space between frames in their row, as the stylesheet sets it (.design-frames).
const FRAME_GAP = 12;

function OpenForm(props: { onOpened: (room: DesignRoomView) => void }) {
  const [repository, setRepository] = useState('');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const repositories = usePresentRepositories(setSaid);
  const chosen = repository || repositories[0]?.path || '';
  const button = useRef<HTMLButtonElement>(null);
  const open = () => {
    setBusy(true);
    setSaid(null);
    const pressed = button.current;
    call('design_open', { repository: chosen }).then((room) => {
      props.onOpened(room);
      // The keyboard follows the session to its state line, and on to the styles once its frames are in.
      keyboardToStateLine(() => document.querySelector('[data-testid=design-preview-state]'), pressed);
    }, (e) => {
      setSaid(errorText(e));
      handKeyboardTo(() => button.current, pressed);
    }).finally(() => setBusy(false));
  };
  return (
    <div class="card" data-testid="design-open-form">
      <div class="card-head"><h2 class="card-title">Open a design session</h2></div>
      {repositories.length === 0 ? <p class="dim">Add a repository to a project to design it here.</p> : (
        <div class="button-row">
          <select data-testid="design-repository" value={chosen}
            onChange={(e) => setRepository((e.target as HTMLSelectElement).value)}>
            {repositories.map((r) => <option key={r.path} value={r.path}>{r.name}</option>)}
          </select>
          <button class="qbtn" data-testid="design-open" ref={button} disabled={busy || chosen === ''} onClick={open}>
            {busy ? 'Opening…' : 'Open'}
          </button>
        </div>
      )}
      {said && <p class="answer-error" role="status" data-testid="design-open-said">{said}</p>}
    </div>
  );
}

// The frames side by side; each box and the part of it in view go to the program whenever they
// change, and only these pages are shown while the room is open.
export function Frames(props: { frames: DesignFrame[] }) {
  const [said, setSaid] = useState<string | null>(null);
  // The row's width: the frames are drawn to fill it side by side, so the widest is not cut.
  const row = useRef<HTMLDivElement>(null);
  const [available, setAvailable] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = row.current;
    if (!el) return;
    const measure = () => setAvailable(el.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const scale = framesScale(props.frames, available, FRAME_GAP);
  const keys = props.frames.map((f) => f.key);
  const boxes = usePageBoxes(keys.join(' '), keys.length,
    (i, box, visible) => call('frame_place', { key: keys[i], bounds: box, visible }),
    () => call('pages_show', { keys }), () => call('pages_show', { keys: [] }), setSaid);
  return (
    <div>
      <div class="design-frames" data-testid="design-frames" ref={row}>
        {props.frames.map((f, i) => {
          const box = frameBox(f, scale);
          return (
            <figure key={f.key} class="design-frame" data-testid="design-frame" data-key={f.key}>
              <div class="design-frame-page" ref={(el) => { boxes.current[i] = el; }}
                style={{ width: `${box.width}px`, height: `${box.height}px` }} />
              <figcaption class="dim mono">{f.size.name} ({f.size.width}×{f.size.height})</figcaption>
            </figure>
          );
        })}
      </div>
      {said && <p class="answer-error" role="status">{said}</p>}
    </div>
  );
}

function RowView(props: { row: StyleRow; onChange: (value: string) => Promise<void> }) {
  const { row } = props;
  const [value, setValue] = useState(row.declaredValue ?? '');
  useEffect(() => setValue(row.declaredValue ?? ''), [row.declaredValue]);
  return (
    <tr data-testid="style-row" data-property={row.property} data-exact={row.exact ? 'true' : 'false'}>
      <th scope="row" class="mono">{row.property}</th>
      <td class="mono" data-testid="style-value">{shownValue(row.value)}</td>
      <td class="mono" data-testid="style-declared">{rowDeclared(row)}{row.token && <span class="dim"> token {row.token}</span>}</td>
      <td class={row.exact ? 'mono' : 'dim'} data-testid="style-place">{rowPlace(row)}</td>
      <td>
        {row.exact && (
          <form class="button-row" onSubmit={(e) => { e.preventDefault(); void props.onChange(value); }}>
            <input class="note-input mono" data-testid="style-edit" aria-label={`New value of ${row.property}`}
              value={value} onInput={(e) => setValue((e.target as HTMLInputElement).value)} />
            <button class="qbtn" type="submit" data-testid="style-change">Change</button>
          </form>
        )}
      </td>
    </tr>
  );
}

function Inspector(props: { room: DesignRoomView; frames: DesignFrame[]; selector: string; onSelector: (s: string) => void }) {
  const [frame, setFrame] = useState(props.frames[props.frames.length - 1]?.key ?? '');
  const [inspection, setInspection] = useState<StyleInspection | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [changed, setChanged] = useState<string | null>(null);
  const chosen = props.frames.some((f) => f.key === frame) ? frame : props.frames[props.frames.length - 1]?.key ?? '';
  const inspect = (selector: string) => {
    setChanged(null);
    if (selector.trim() === '') return;
    void call('design_mark', { preview: props.room.preview, selector }).catch(() => {});
    call('design_inspect', { frame: chosen, selector }).then((i) => { setInspection(i); setSaid(null); },
      (e) => { setInspection(null); setSaid(errorText(e)); });
  };
  useEffect(() => { if (props.selector !== '') inspect(props.selector); }, [props.selector, chosen]);
  const [typed, setTyped] = useState(props.selector);
  useEffect(() => setTyped(props.selector), [props.selector]);
  // The frames are in: the keyboard that waited on the session's state line comes to the element to inspect.
  const selectorField = useKeyboardFromStateLine<HTMLInputElement>();
  const change = (row: StyleRow, value: string) =>
    call('design_style', { frame: chosen, selector: inspection?.selector ?? typed, property: row.property, value })
      .then((a) => {
        setInspection(a.inspection);
        setSaid(null);
        // A value typed as it already stood changes nothing, and is said so.
        setChanged(a.before === a.after ? `Nothing changed: ${a.file}:${a.line} already reads ${a.after}`
          : `Changed ${a.file}:${a.line}: ${a.before} became ${a.after}`);
      }, (e) => { setChanged(null); setSaid(errorText(e)); });
  return (
    <div class="card" data-testid="design-inspector">
      <div class="card-head"><h2 class="card-title">Styles</h2></div>
      <form class="button-row" onSubmit={(e) => { e.preventDefault(); props.onSelector(typed); inspect(typed); }}>
        <input class="note-input mono" data-testid="design-selector" aria-label="Element to inspect (a CSS selector)"
          ref={selectorField}
          placeholder="a CSS selector, or pick an element" value={typed}
          onInput={(e) => setTyped((e.target as HTMLInputElement).value)} />
        <select data-testid="design-frame-choice" aria-label="Frame" value={chosen}
          onChange={(e) => setFrame((e.target as HTMLSelectElement).value)}>
          {props.frames.map((f) => <option key={f.key} value={f.key}>{f.size.name}</option>)}
        </select>
        <button class="qbtn" type="submit" data-testid="design-inspect">Inspect</button>
        <Pointing key={chosen} id={chosen} testid="design-pick" onSaid={setSaid} />
      </form>
      {said && <p class="answer-error" role="status" data-testid="design-inspect-said">{said}</p>}
      {changed && <p role="status" class="mono" data-testid="design-changed">{changed}</p>}
      {inspection && (
        <table class="style-table" data-testid="style-table">
          <caption class="dim mono">&lt;{inspection.tag}&gt; {inspection.selector} at {inspection.size.name}</caption>
          <tbody>
            {inspection.rows.map((row) => (
              <RowView key={row.property} row={row} onChange={(value) => change(row, value)} />
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function SendPick(props: { pick: PreviewPick; sessions: SessionView[] }) {
  const targets = sendTargets(props.sessions, props.pick);
  // Helpers of one repository carry one label: each is named by what tells it apart.
  const names = distinctNames(targets, useSessionTasks());
  const [to, setTo] = useState(targets[0]?.id ?? '');
  const [request, setRequest] = useState('');
  const [said, setSaid] = useState<string | null>(null);
  const target = to || targets[0]?.id || '';
  const [why, setWhy] = useState<{ ok: boolean; text: string } | null>(null);
  const explain = () => call('why_pick', { pick: props.pick.id })
    .then((e) => setWhy({ ok: true, text: `${e.file}${e.line === null ? '' : `:${e.line}`}: ${e.says}` }),
      (e) => setWhy({ ok: false, text: errorText(e) }));
  const send = () => call('pick_send', { pick: props.pick.id, to: target, request })
    .then(() => setSaid(`Sent to ${names.get(target) ?? target}.`), (e) => setSaid(errorText(e)));
  return (
    <div class="card" data-testid="design-pick-card">
      <div class="card-head">
        <h2 class="card-title mono">{props.pick.selector || props.pick.tag}</h2>
        <button class="qbtn" data-testid="design-why" onClick={() => void explain()}>Why is it so</button>
      </div>
      <PickPlace pick={props.pick} />
      {why && <p class={why.ok ? 'mono' : 'answer-error'} data-testid="design-why-said" data-ok={why.ok ? 'true' : 'false'}>{why.text}</p>}
      {targets.length === 0 ? <p class="dim">No agent works in this repository to send it to.</p> : (
        <form class="button-row" onSubmit={(e) => { e.preventDefault(); void send(); }}>
          <select data-testid="design-send-to" value={target} onChange={(e) => setTo((e.target as HTMLSelectElement).value)}>
            {targets.map((t) => <option key={t.id} value={t.id}>Send to {names.get(t.id)}</option>)}
          </select>
          <input class="note-input" data-testid="design-request" placeholder="What should change"
            value={request} onInput={(e) => setRequest((e.target as HTMLInputElement).value)} />
          <button class="qbtn" type="submit" data-testid="design-send">Send</button>
        </form>
      )}
      {said && <p role="status" data-testid="design-send-said">{said}</p>}
    </div>
  );
}

function ShotView(props: { shot: LookShot; approved: boolean }) {
  const [picture, setPicture] = useState<string | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const path = shotPicture(props.shot);
  const state = props.approved && props.shot.state !== 'same' ? 'approved now' : shotState(props.shot);
  useEffect(() => {
    call('picture_read', { path }).then(setPicture, (e) => setSaid(errorText(e)));
  }, [path]);
  return (
    <figure class="look-shot" data-testid="look-shot" data-state={props.shot.state}>
      <figcaption><span class="mono">{shotLabel(props.shot)}</span> <span class="dim" data-testid="look-shot-state">
        {state}</span></figcaption>
      {picture && <img class="look-picture" data-testid="look-picture" src={picture}
        alt={`${shotLabel(props.shot)}: ${state}`} />}
      {said && <p class="answer-error" role="status">{said}</p>}
    </figure>
  );
}

// The look check: every page at every size beside the approved picture, and approving the fresh ones.
// "Check the look" keeps the keyboard while the check runs (a press meanwhile does nothing); a
// check that finds pictures to approve hands it to Approve, and approving hands it back to "Check
// the look", to see the approved pictures hold. Once approved, what the check said of the pictures
// before is no longer shown as standing.
function LookCheck(props: { room: DesignRoomView }) {
  const [report, setReport] = useState<LookReport | null>(null);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const [approved, setApproved] = useState<string | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const handOver = useHandOver();
  const check = (pressed: Element | null) => {
    if (busy) return;
    setBusy(true);
    setSaid(null);
    setApproved(null);
    call('look_check', { repository: props.room.repositoryPath }).then((r) => {
      if (!r.passes) handOver(() => card.current?.querySelector('[data-testid=look-approve]'), pressed);
      setReport(r);
    }, (e) => setSaid(errorText(e)))
      .finally(() => setBusy(false));
  };
  const approve = (r: LookReport, pressed: Element | null) => call('look_approve', { repository: r.repository, report: r.id })
    .then((kept) => {
      handOver(() => card.current?.querySelector('[data-testid=look-check-run]'), pressed);
      setApproved(kept.length === 0 ? 'Nothing new to approve.' : `Approved ${kept.join(', ')}.`);
    }, (e) => setSaid(errorText(e)));
  return (
    <div class="card" data-testid="look-check" ref={card}>
      <div class="card-head">
        <h2 class="card-title">Look check</h2>
        <div class="button-row">
          <button class="qbtn" data-testid="look-check-run" aria-disabled={busy} onClick={(e) => check(e.currentTarget)}>
            {busy ? 'Checking…' : 'Check the look'}</button>
          {report && !report.passes && !approved && (
            <button class="qbtn" data-testid="look-approve" onClick={(e) => void approve(report, e.currentTarget)}>Approve</button>
          )}
        </div>
      </div>
      {said && <p class="answer-error" role="status" data-testid="look-said">{said}</p>}
      {report && !approved && <p data-testid="look-summary">{report.summary}</p>}
      {approved && <p role="status" data-testid="look-approved">{approved}</p>}
      {report && (
        <div class="look-shots">
          {report.shots.map((shot) => (
            <ShotView key={`${shot.page} ${shot.size.name}`} shot={shot} approved={approved !== null} />
          ))}
        </div>
      )}
    </div>
  );
}

function TokenRow(props: { token: TokensView['tokens'][number]; onChange: (value: string) => Promise<void> }) {
  const [value, setValue] = useState(props.token.css);
  useEffect(() => setValue(props.token.css), [props.token.css]);
  return (
    <tr data-testid="token-row" data-name={props.token.name}>
      <th scope="row" class="mono">{props.token.name}</th>
      <td class="mono dim">{props.token.var}</td>
      <td>
        <form class="button-row" onSubmit={(e) => { e.preventDefault(); void props.onChange(value); }}>
          <input class="note-input mono" data-testid="token-edit" aria-label={`New value of ${props.token.name}`}
            value={value} onInput={(e) => setValue((e.target as HTMLInputElement).value)} />
          <button class="qbtn" type="submit">Change</button>
        </form>
      </td>
    </tr>
  );
}

// How each stylesheet copy of the tokens stands, in words.
const COPY_WORDS = { 'in-step': 'in step', 'out-of-step': 'out of step with the tokens', missing: 'no copy yet' } as const;

// The project's design tokens, where they are kept, and whether each stylesheet copy is in step.
function Tokens(props: { project: string }) {
  const [view, setView] = useState<TokensView | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const handOver = useHandOver();
  useEffect(() => {
    call('tokens_view', { project: props.project }).then(setView, (e) => setSaid(errorText(e)));
  }, [props.project]);
  const change = (name: string, value: string) => call('design_token', { project: props.project, name, value })
    .then((a) => {
      setView(a.view);
      setSaid(null);
      setDone(a.before === a.after ? `Nothing changed: ${a.name} already is ${a.after}.`
        : `${a.name}: ${a.before} became ${a.after}; wrote ${a.written.join(', ')}.`);
    },
      (e) => { setDone(null); setSaid(errorText(e)); });
  // In step, the button goes: the keyboard goes on to the first token's value, else the card's first control.
  const bring = (pressed: Element | null) => call('tokens_write', { project: props.project })
    .then((v) => {
      handOver(() => card.current?.querySelector('[data-testid=token-edit]') ?? firstControl(card.current), pressed);
      setView(v);
      setSaid(null);
      setDone('Every copy is in step.');
    }, (e) => setSaid(errorText(e)));
  return (
    <div class="card" data-testid="design-tokens" ref={card}>
      <div class="card-head">
        <h2 class="card-title">Tokens</h2>
        {view && view.copies.some((c) => c.state !== 'in-step') && (
          <button class="qbtn" data-testid="tokens-write" onClick={(e) => void bring(e.currentTarget)}>Bring the copies in step</button>
        )}
      </div>
      {view && view.problem && <p class="answer-error" data-testid="tokens-problem">{view.problem}</p>}
      {view && !view.problem && view.provider === null && (
        <p class="dim">No repository of {view.project} keeps a design/tokens.json.</p>
      )}
      {view && view.provider && <p class="dim mono">Kept in {view.provider}'s design/tokens.json.</p>}
      {said && <p class="answer-error" role="status" data-testid="tokens-said">{said}</p>}
      {done && <p role="status" class="mono" data-testid="tokens-done">{done}</p>}
      {view && view.tokens.length > 0 && (
        <table class="style-table"><tbody>
          {view.tokens.map((t) => <TokenRow key={t.name} token={t} onChange={(v) => change(t.name, v)} />)}
        </tbody></table>
      )}
      {view && view.copies.length > 0 && (
        <ul class="dim mono" data-testid="token-copies">
          {view.copies.map((c) => <li key={c.repository} data-state={c.state}>{c.repository}: {COPY_WORDS[c.state]}</li>)}
        </ul>
      )}
    </div>
  );
}

// The design session runs until it is stopped here; its work lands only once it has stopped, from
// the Landing room. Stop keeps the keyboard while the session stops (a press meanwhile does
// nothing). The line that says it has stopped takes Stop's place, and the keyboard with it, as it
// is drawn: the session is listed as ended when it ends, which can be before the stop's answer
// comes, and the keyboard must not rest on nothing in between.
function DesignStop(props: { room: DesignRoomView; sessions: SessionView[] }) {
  const session = props.sessions.find((s) => s.id === props.room.session);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const line = useRef<HTMLParagraphElement>(null);
  const live = session?.live;
  const wasLive = useRef(false);
  useLayoutEffect(() => {
    // Only as the session goes from running to ended: a room opened on a stopped one leaves the
    // keyboard where the room puts it.
    if (live === false && wasLive.current && keyboardOnNothing()) line.current?.focus();
    wasLive.current = live === true;
  }, [live]);
  const stop = () => {
    if (busy) return;
    setBusy(true);
    call('session_stop', { id: props.room.session }).then(() => setSaid(null), (e) => setSaid(errorText(e)))
      .finally(() => setBusy(false));
  };
  const label = session?.label ?? `Design \u00b7 ${props.room.repository}`;
  return (
    <div class="button-row">
      {live !== false ? (
        <button class="qbtn" data-testid="design-stop" aria-disabled={busy} onClick={stop}
          title="Its work lands once it has stopped, from the Landing room">Stop the design session</button>
      ) : (
        <p class="dim" data-testid="design-stopped" ref={line} tabIndex={-1}>
          {label} has stopped: its work waits to land in the Landing room.
        </p>
      )}
      {said && <p class="answer-error" role="status" data-testid="design-stop-said">{said}</p>}
    </div>
  );
}

export function DesignRoom() {
  const [room, setRoom] = useState<DesignRoomView | null>(null);
  const [preview, setPreview] = useState<PreviewView | null>(null);
  const [frames, setFrames] = useState<DesignFrame[]>([]);
  const [sessions, setSessions] = useState<SessionView[]>([]);
  const [selector, setSelector] = useState('');
  const [pick, setPick] = useState<PreviewPick | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  useEffect(() => {
    if (!room) return;
    const read = () => call('previews_list').then((all) => setPreview(all.find((p) => p.id === room.preview) ?? null),
      (e) => setSaid(errorText(e)));
    const readSessions = () => call('sessions_list').then(setSessions, () => {});
    void read();
    void readSessions();
    const offs = [
      listen('previews-changed', () => void read()),
      listen('sessions-changed', () => void readSessions()),
      listen<PreviewPick>('preview-picked', (p) => {
        if (p.preview !== room.preview || p.cancelled || p.command !== null) return;
        setPick(p);
        setSelector(p.selector);
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [room?.preview]);
  const ready = preview?.state === 'ready';
  useEffect(() => {
    if (!room || !ready) return;
    call('design_frames', { preview: room.preview, sizes: room.sizes }).then((f) => { setFrames(f); setSaid(null); },
      (e) => setSaid(errorText(e)));
  }, [room?.preview, ready]);
  return (
    <div class="design-room" data-testid="design-room">
      <OpenForm onOpened={(r) => { setRoom(r); setFrames([]); setPick(null); }} />
      {room && (
        <div class="card" data-testid="design-session" data-state={preview?.state ?? 'starting'}>
          <div class="card-head">
            <h2 class="card-title">{room.repository}</h2>
            <span class="dim mono" data-testid="design-branch">{room.branch ?? ''}</span>
          </div>
          <p class="dim mono" data-testid="design-worktree">Writes go to {room.worktree}, never to the checkout.</p>
          <DesignStop room={room} sessions={sessions} />
          <p class={preview?.state === 'failed' ? 'answer-error mono' : 'dim mono'} data-testid="design-preview-state"
            data-state-line tabIndex={-1}>
            {preview ? stateLine(preview) : 'Starting…'}
          </p>
          {said && <p class="answer-error" role="status" data-testid="design-said">{said}</p>}
          {frames.length > 0 && <Frames frames={frames} />}
        </div>
      )}
      {room && frames.length > 0 && (
        <Inspector room={room} frames={frames} selector={selector} onSelector={setSelector} />
      )}
      {pick && <SendPick pick={pick} sessions={sessions} />}
      {room && room.project !== null && <Tokens project={room.project} />}
      {room && <LookCheck room={room} />}
    </div>
  );
}
