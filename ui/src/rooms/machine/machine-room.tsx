// The Machine room's read side: the crash the program offers once (with "Save" and "Send"), the
// diagnostics notes with their counts, the sessions' process trees with their memory, and the
// compile slot with whether a heavy build fits now, and the care look: what the program holds on the
// machine and what it costs.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { call } from '../../commands';
import { useSheet } from '../../focus';
import { useCommand } from '../../store';
import { SessionTell, useSessionTasks } from '../team/session-tell';
import {
  type CareLook, careJobLine, careLines, type CareOffer, careOffers, toThePerson, type LogLine, loopFactLines, type MachineSnapshotAnswer,
  type MemoryUsage, noteSource, noteTime, notesNewestFirst, outcomeText, SCREENS_OFFER, sessionTrees, sizeText, slotLines,
  versionLine,
} from './machine';

// Reads one command when the room opens: its answer (once `answered`), or the program's sentence.
function useReading<T>(read: () => Promise<T>): { value: T | null; answered: boolean; problem: string | null } {
  const [value, setValue] = useState<T | null>(null);
  const [answered, setAnswered] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    read().then((v) => { setValue(v); setAnswered(true); }, (e) => setProblem(errorText(e)));
  }, []);
  return { value, answered, problem };
}

// The crash: asked once when the room opens; the program offers each crash only once, so the card
// stays until the person leaves the room. Sending shows first, word for word, what would go.
function CrashCard() {
  const crash = useReading(() => call('diagnostics_crash'));
  const [note, setNote] = useState('');
  const [shown, setShown] = useState<string | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (!crash.value) return null;
  const c: LogLine = crash.value;
  const run = (work: () => Promise<string | null>) => {
    setBusy(true);
    setSaid(null);
    work().then(setSaid, (e) => setSaid(errorText(e))).finally(() => setBusy(false));
  };
  const save = () => run(() => call('diagnostics_prepare')
    .then(() => call('diagnostics_save', { note }))
    .then((path) => (path === null ? null : `Saved as ${path}.`)));
  const show = () => run(() => call('diagnostics_prepare')
    .then(() => call('diagnostics_text', { note }))
    .then((text) => { setShown(text); return null; }));
  const send = () => run(() => call('diagnostics_send', { note }).then((o) => {
    if (o.kind === 'sent') setShown(null);
    return outcomeText(o);
  }));
  return (
    <div class="card" data-testid="machine-crash">
      <div class="card-head"><h2 class="card-title">Morvik stopped unexpectedly</h2></div>
      <p data-testid="crash-message">{c.message}</p>
      <p class="dim mono">{noteTime(c.at)} · {c.part}</p>
      <label class="dim">A note for the maker (optional)
        <textarea class="note-input" value={note} disabled={shown !== null}
          onInput={(e) => setNote((e.target as HTMLTextAreaElement).value)} />
      </label>
      {shown === null ? (
        <div class="button-row">
          <button class="qbtn" data-testid="crash-save" disabled={busy} onClick={save}>Save</button>
          <button class="qbtn" data-testid="crash-send" disabled={busy} onClick={show}>Send</button>
        </div>
      ) : (
        <>
          <p class="dim">This is everything that would be sent:</p>
          <pre class="answer mono report-text" data-testid="crash-report-text">{shown}</pre>
          <div class="button-row">
            <button class="qbtn" data-testid="crash-send-shown" disabled={busy} onClick={send}>Send this</button>
            <button class="qbtn" disabled={busy} onClick={() => setShown(null)}>Not now</button>
          </div>
        </>
      )}
      {said && <p role="status" data-testid="crash-said">{said}</p>}
    </div>
  );
}

// The notes that have not been sent yet, newest first, each with how often it came.
function NotesCard() {
  const report = useReading(() => call('diagnostics_prepare'));
  const facts = useReading(() => call('diagnostics_state'));
  const version = useReading(() => call('plugin:app|version'));
  const lines = report.value ? notesNewestFirst(report.value.lines) : [];
  return (
    <div class="card" data-testid="machine-notes">
      <div class="card-head"><h2 class="card-title">Diagnostics notes</h2></div>
      {facts.value && (
        <p class="dim">{facts.value.unsent} not sent yet · kept in <span class="mono">{facts.value.file}</span></p>
      )}
      {version.value && <p class="dim" data-testid="system-version">{versionLine(version.value)}</p>}
      {report.value && lines.length === 0 && <p class="dim">Nothing has gone wrong since the last report.</p>}
      <ul class="plain-list">
        {lines.map((l) => (
          <li key={`${l.at}-${l.part}`} data-testid="note-row" data-kind={l.kind}>
            <span class="mono dim">{noteTime(l.at)}</span> <strong>{l.kind}</strong>
            {noteSource(l) !== null && ` · ${noteSource(l)}`}: {l.message}
            {l.count > 1 && <> <span class="chip" data-testid="note-count">×{l.count}</span></>}
          </li>
        ))}
      </ul>
      {(report.problem ?? facts.problem ?? version.problem) && (
        <p class="answer-error" role="status">{report.problem ?? facts.problem ?? version.problem}</p>
      )}
    </div>
  );
}

function SessionsCard() {
  const usage = useReading<MemoryUsage>(() => call('memory_usage'));
  const trees = usage.value ? sessionTrees(usage.value) : [];
  // Helpers of one repository carry one label: each tree says what tells its session apart.
  const sessions = useCommand('sessions_list', 'sessions-changed');
  const tasks = useSessionTasks();
  const sessionOf = (id: string | null) => (id === null ? null : sessions.value?.find((s) => s.id === id) ?? null);
  return (
    <div class="card" data-testid="machine-sessions">
      <div class="card-head"><h2 class="card-title">Sessions and their processes</h2></div>
      {usage.value && (
        <p class="dim" data-testid="ide-memory">Morvik and what it started hold {sizeText(usage.value.ideBytes)}.</p>
      )}
      {usage.value && trees.length === 0 && <p class="dim">No session is running.</p>}
      <ul class="plain-list">
        {trees.map((t) => (
          <li key={t.session ?? t.label} data-testid="session-tree">
            {t.label}{t.project && <span class="dim"> ({t.project})</span>}: {t.processes}{' '}
            {t.processes === 1 ? 'process' : 'processes'}, {sizeText(t.bytes)}
            {sessionOf(t.session) && <SessionTell session={sessionOf(t.session)!} task={tasks.get(t.session!) ?? null} />}
          </li>
        ))}
      </ul>
      {usage.problem && <p class="answer-error" role="status">{usage.problem}</p>}
      <MemoryTable />
    </div>
  );
}

// Every process's memory as the program writes it for reading or pasting: asked when opened, and
// again each time it is opened.
function MemoryTable() {
  const [table, setTable] = useState<string | null>(null);
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);
  const read = (e: Event) => {
    if (!(e.currentTarget as HTMLDetailsElement).open) return;
    setSaid(null);
    call('memory_audit_table').then(setTable, (error) => setSaid({ text: errorText(error), failed: true }));
  };
  const copy = () => {
    if (table === null) return;
    if (!navigator.clipboard) {
      setSaid({ text: 'This window cannot reach the clipboard: select the table and copy it.', failed: true });
      return;
    }
    navigator.clipboard.writeText(table).then(() => setSaid({ text: 'Copied.', failed: false }),
      (error) => setSaid({ text: errorText(error), failed: true }));
  };
  return (
    <details class="details" data-testid="memory-table" onToggle={read}>
      <summary>Every process's memory, as a table</summary>
      {table === null && said === null && <p class="dim">Sampling…</p>}
      {table !== null && <pre class="answer mono" data-testid="memory-table-text">{table}</pre>}
      {table !== null && <button class="qbtn" data-testid="memory-table-copy" onClick={copy}>Copy</button>}
      {said && <p class={said.failed ? 'answer-error' : 'dim'} role="status">{said.text}</p>}
    </details>
  );
}

// The machine as the orchestrator loop sees it, or the program's sentence for why it cannot.
function LoopSeesCard() {
  const facts = useReading(() => call('operations_machine'));
  return (
    <div class="card" data-testid="machine-loop">
      <div class="card-head"><h2 class="card-title">What the orchestrator loop sees</h2></div>
      {facts.value && (
        <ul class="plain-list">
          {loopFactLines(facts.value).map((line) => <li key={line} data-testid="loop-fact">{line}</li>)}
        </ul>
      )}
      {facts.problem && <p class="answer-error" role="status" data-testid="loop-facts-refused">{facts.problem}</p>}
    </div>
  );
}

function SlotCard() {
  const snapshot = useReading<MachineSnapshotAnswer>(() => call('machine_snapshot'));
  const lines = snapshot.value ? slotLines(snapshot.value) : null;
  return (
    <div class="card" data-testid="machine-slot">
      <div class="card-head"><h2 class="card-title">The compile slot</h2></div>
      {lines && <p data-testid="slot-line">{lines.slot}</p>}
      {lines && <p class="dim" data-testid="fit-line">{lines.fit}</p>}
      {snapshot.problem && <p class="answer-error" role="status">{snapshot.problem}</p>}
    </div>
  );
}

// One clearing or stop the person may start: the offer, then its consent in words, then the act's answer
// (what was cleared, what stayed and why, and the freed space) while the look is read again.
function CareClear({ offer, busy, onClear }: { offer: CareOffer; busy: boolean; onClear: (o: CareOffer) => void }) {
  const [asking, setAsking] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  if (!asking) {
    return (
      <div class="button-row">
        <button class="qbtn" data-testid="care-clear" data-what={offer.what} disabled={busy} ref={button}
          onClick={() => setAsking(true)}>{offer.offer}…</button>
      </div>
    );
  }
  return <CareConsent offer={offer} busy={busy} opener={() => button.current}
    onYes={() => { setAsking(false); onClear(offer); }} onNo={() => setAsking(false)} />;
}

// The consent to one act, the keyboard on its cancel. Cancelled (or Escape), the keyboard is back
// on the offer; given, it follows the act to the line that says it is under way, then its answer.
function CareConsent(props: {
  offer: CareOffer; busy: boolean; opener: () => HTMLElement | null; onYes: () => void; onNo: () => void;
}) {
  const given = useRef(false);
  const sheet = useSheet<HTMLButtonElement>(props.onNo, {
    opener: () => given.current ? document.querySelector<HTMLElement>('[data-testid=care-busy]') : props.opener(),
  });
  const { offer } = props;
  return (
    <div class="button-row" data-testid="care-consent" data-what={offer.what} onKeyDown={sheet.onKeyDown}>
      <span>{offer.consent}</span>
      <button class="qbtn" data-testid="care-consent-clear" disabled={props.busy}
        onClick={() => { given.current = true; props.onYes(); }}>
        {offer.act === 'stop' ? 'Stop' : offer.act === 'unload' ? 'Let go' : 'Clear'}
      </button>
      <button class="qbtn" data-testid="care-consent-cancel" ref={sheet.first} onClick={props.onNo}>Cancel</button>
    </div>
  );
}

// What the program's own work holds on the machine, and what it could not read, each as the
// program says it; what is the program's own can be cleared with the person's consent.
function CareCard() {
  const [look, setLook] = useState<CareLook | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<{ text: string; failed: boolean } | null>(null);
  // The keyboard that followed an act to its "Working…" line goes on to its answer.
  const working = useRef<HTMLParagraphElement>(null);
  const answered = useRef<HTMLPreElement>(null);
  useEffect(() => {
    const at = document.activeElement;
    if (answer && (at === working.current || at === null || at === document.body)) answered.current?.focus();
  }, [answer]);
  const read = () => call('care_look').then((l) => { setLook(l); setProblem(null); }, (e) => setProblem(errorText(e)));
  useEffect(() => { void read(); }, []);
  const clear = (o: CareOffer) => {
    setBusy(true);
    setAnswer(null);
    call('care_act', { act: o.act, what: o.what, ids: [] })
      .then((text) => setAnswer({ text: toThePerson(text), failed: false }), (e) => setAnswer({ text: errorText(e), failed: true }))
      .then(read)
      .finally(() => setBusy(false));
  };
  const l = look;
  const job = l && careJobLine(l);
  return (
    <div class="card" data-testid="machine-care">
      <div class="card-head"><h2 class="card-title">What Morvik holds on this machine</h2></div>
      {!l && !problem && <p class="dim">Looking…</p>}
      {l && (
        <ul class="plain-list">
          {careLines(l).map((line) => <li key={line} data-testid="care-line">{line}</li>)}
          {[...l.worktreesKept, ...l.kept, ...l.runningKept].map((note) => (
            <li key={note} class="dim" data-testid="care-kept">{note}</li>
          ))}
        </ul>
      )}
      {l && [...(l.runningUnread === null ? [] : [l.runningUnread]), ...l.unread].map((u) => (
        <p key={u} class="dim" data-testid="care-unread">{u}</p>
      ))}
      {l && [...careOffers(l), SCREENS_OFFER].map((o) => <CareClear key={o.what} offer={o} busy={busy} onClear={clear} />)}
      {busy && (
        <p class="dim" role="status" data-testid="care-busy" tabIndex={-1} ref={working}>
          Working… each one is checked again just before it goes.
        </p>
      )}
      {answer && (
        <pre class={answer.failed ? 'answer-error' : 'mono'} role="status" data-testid="care-answer" tabIndex={-1}
          ref={answered}>{answer.text}</pre>
      )}
      {job && !answer && <p class="dim" data-testid="care-job">{job}</p>}
      {problem && <p class="answer-error" role="status">{problem}</p>}
    </div>
  );
}

export function MachineRoom() {
  return (
    <div data-testid="machine-room" class="machine-room">
      <CrashCard />
      <SessionsCard />
      <SlotCard />
      <LoopSeesCard />
      <CareCard />
      <NotesCard />
    </div>
  );
}
