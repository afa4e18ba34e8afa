import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from './bridge';
import {
  type Away, type AwayGrant, type BackIn, type BeforeYouGo, type BriefLine, type MorningBrief, type SessionView,
  type WorkLine, call,
} from './commands';
import { escapeCloses, returnFocusNextFrame, useFocusReturn, useSheet } from './focus';
import { useCommand } from './store';

const BACK_IN: { value: BackIn; label: string }[] = [
  { value: 'a-few-hours', label: 'In a few hours' },
  { value: 'about-8-hours', label: 'In about 8 hours' },
  { value: 'about-a-day', label: 'In about a day' },
  { value: 'a-few-days', label: 'In a few days' },
  { value: 'about-a-week', label: 'In about a week' },
  { value: 'not-sure', label: 'Not sure' },
];

// "13:46 UTC", as the program tells times of a step-away.
export function utcClock(seconds: number): string {
  const ofDay = seconds % 86400;
  const two = (n: number) => String(Math.floor(n)).padStart(2, '0');
  return `${two(ofDay / 3600)}:${two((ofDay % 3600) / 60)} UTC`;
}

const isAway = (a: Away | null | undefined): a is Away => !!a && a.back === null;

// The words of a way questions may reach the person while away. The main chat is the main
// orchestrator's session: while none runs, a question only waits in Needs you and is filed in the
// main chat once one does, so the chip says that instead. Until the sessions are first read it keeps
// its plain words.
export function reachWords(reach: Away['reach'], sessions: readonly SessionView[] | null): string {
  if (reach === 'needs-you') return 'Questions wait in Needs you';
  const mainRuns = sessions === null ||
    sessions.some((s) => s.live && s.role === 'orchestrator' && s.level === 'main');
  return mainRuns
    ? 'Questions go to the main chat'
    : "The main orchestrator isn't running, so questions wait in Needs you until it runs";
}

// The technical details behind a line, folded away until asked for.
function Why({ why }: { why: string[] }) {
  if (why.length === 0) return null;
  return (
    <details class="away-why">
      <summary>Details</summary>
      <ul>{why.map((w, i) => <li key={i}>{w}</li>)}</ul>
    </details>
  );
}

function Lines({ title, lines, testid }: { title: string; lines: BriefLine[]; testid: string }) {
  if (lines.length === 0) return null;
  return (
    <section data-testid={testid}>
      <h4>{title}</h4>
      <ul>{lines.map((l, i) => <li key={i}>{l.project && <span class="dim">{l.project} · </span>}{l.words}<Why why={l.why} /></li>)}</ul>
    </section>
  );
}

function Work({ title, lines, testid }: { title: string; lines: WorkLine[]; testid: string }) {
  if (lines.length === 0) return null;
  return (
    <section data-testid={testid}>
      <h4>{title}</h4>
      <ul>{lines.map((l, i) => <li key={i}>{l.title} <span class="dim">— {l.state}{l.who ? `, ${l.who}` : ''}</span><Why why={l.why} /></li>)}</ul>
    </section>
  );
}

function Problems({ problems }: { problems: string[] }) {
  if (problems.length === 0) return null;
  return <ul class="away-problems" role="alert">{problems.map((p, i) => <li key={i}>{p}</li>)}</ul>;
}

// What the person should know before leaving: read afresh each time the sheet opens.
function BeforeSheet() {
  const [sheet, setSheet] = useState<BeforeYouGo | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    call('away_before').then(setSheet, (e) => setProblem(errorText(e)));
  }, []);
  if (problem) return <p class="answer-error" role="alert">{problem}</p>;
  if (!sheet) return <p class="dim">Gathering what is going on…</p>;
  return (
    <div class="away-before" data-testid="away-before">
      <section data-testid="away-before-needs">
        <h4>Still needs you</h4>
        {sheet.questions.length + sheet.approvals.length === 0
          ? <p class="dim">Nothing waits for your answer.</p>
          : <ul>{[...sheet.questions, ...sheet.approvals].map((c) => <li key={c.id}>{c.fromLabel}: {c.question}{c.cost ? <span class="dim"> ({c.cost})</span> : null}</li>)}</ul>}
        {sheet.canWait > 0 && <p class="dim">{sheet.canWait === 1 ? '1 approval without a cost can wait.' : `${sheet.canWait} approvals without a cost can wait.`}</p>}
      </section>
      <Work title="Goes on while you're away" lines={sheet.plan} testid="away-before-plan" />
      <Work title="Won't move tonight" lines={sheet.notTonight} testid="away-before-not-tonight" />
      <section data-testid="away-before-spend">
        <h4>Room and plans</h4>
        <p>{sheet.spend.memory}. {sheet.spend.disk}.</p>
        {sheet.spend.accounts.length > 0 && <ul>{sheet.spend.accounts.map((a, i) => <li key={i}>{a.name}: {a.says}</li>)}</ul>}
        <Why why={sheet.spend.why} />
      </section>
      {sheet.setAside.length > 0 && <p class="dim">Set aside, running plain: {sheet.setAside.join(', ')}.</p>}
      <Problems problems={sheet.problems} />
    </div>
  );
}

// What changed in a set-aside project meanwhile, the overlaps with the person's own edits among it,
// read afresh when the brief shows.
function CatchUp({ project }: { project: string }) {
  const [lines, setLines] = useState<string[] | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  useEffect(() => {
    call('catch_up_get', { project }).then((a) => setLines(a.digest), (e) => setProblem(errorText(e)));
  }, [project]);
  return (
    <section data-testid="away-brief-catch-up" data-project={project}>
      <h4>Set aside: {project}</h4>
      {problem && <p class="answer-error" role="alert">{problem}</p>}
      {!problem && lines === null && <p class="dim">Reading what changed…</p>}
      {lines && <ul>{lines.map((l, i) => <li key={i}>{l}</li>)}</ul>}
    </section>
  );
}

// What happened while the person was away, shown when they come back and from the chip meanwhile.
// Escape closes it, and the keyboard goes back to the bar.
// Read while the person is still away, it says so: what happened so far, since they left. A brief
// with nothing in it says that nothing happened, rather than show an empty box.
function Brief({ brief, onClose, stillAway = false }: { brief: MorningBrief; onClose: () => void; stillAway?: boolean }) {
  useFocusReturn(awayNext);
  const cards = (title: string, list: MorningBrief['waiting'], testid: string) => list.length === 0 ? null : (
    <section data-testid={testid}>
      <h4>{title}</h4>
      <ul>{list.map((c) => <li key={c.id}>{c.fromLabel}: {c.question}</li>)}</ul>
    </section>
  );
  return (
    <div class="away-brief" data-testid="away-brief" role="region" aria-label="Morning brief"
      onKeyDown={escapeCloses(onClose)}>
      <header>
        {stillAway
          ? <h3>So far while you are away <span class="dim">(since {utcClock(brief.away.at)})</span></h3>
          : <h3>While you were away <span class="dim">({utcClock(brief.away.at)} to {utcClock(brief.until)})</span></h3>}
        <button type="button" class="qbtn" data-testid="away-brief-close" onClick={onClose}>Close</button>
      </header>
      {briefIsEmpty(brief) && (
        <p class="dim" data-testid="away-brief-nothing">
          {stillAway ? 'Nothing has happened yet.' : 'Nothing happened while you were away.'}
        </p>
      )}
      {brief.built.length > 0 && (
        <section data-testid="away-brief-built">
          <h4>Built</h4>
          <ul>{brief.built.map((b, i) => <li key={i}>{b.title} <span class="dim">— {b.words}</span><Why why={b.why} /></li>)}</ul>
        </section>
      )}
      <Lines title="Checks" lines={brief.checks} testid="away-brief-checks" />
      <Lines title="Landed" lines={brief.landed} testid="away-brief-landed" />
      {cards('Waiting for you', brief.waiting, 'away-brief-waiting')}
      {cards('To install', brief.toInstall, 'away-brief-install')}
      <Lines title="Held back" lines={brief.blockers} testid="away-brief-blockers" />
      <Lines title="Recorded" lines={brief.recorded} testid="away-brief-recorded" />
      <Lines title="Noticed" lines={brief.noticed} testid="away-brief-noticed" />
      <Lines title="Commits" lines={brief.commits} testid="away-brief-commits" />
      {brief.helpers.length > 0 && (
        <section data-testid="away-brief-helpers">
          <h4>Agents</h4>
          <ul>{brief.helpers.map((h, i) => <li key={i}>{h.label} <span class="dim">— {h.state}</span></li>)}</ul>
        </section>
      )}
      {brief.setAside.map((project) => <CatchUp key={project} project={project} />)}
      {brief.recordFrom !== null && <p class="dim">The history reaches back only to {utcClock(brief.recordFrom)}.</p>}
      <Lines title="Through the night" lines={brief.night} testid="away-brief-night" />
      <Problems problems={brief.problems} />
    </div>
  );
}

// Whether a brief tells nothing at all.
function briefIsEmpty(b: MorningBrief): boolean {
  const lists = [b.built, b.checks, b.landed, b.toInstall, b.blockers, b.waiting, b.recorded, b.noticed, b.commits,
    b.helpers, b.night, b.setAside, b.problems];
  return lists.every((l) => l.length === 0) && b.recordFrom === null;
}

const LEAVE: { kind: AwayGrant['kind']; label: string }[] = [
  { kind: 'land', label: 'may land finished work' },
  { kind: 'stop', label: 'may stop an agent' },
];

// The leave the person gives agents while away, per project: to land finished work as if they had
// tapped it, and to stop an agent. A leave limited to one card is listed with its card.
function AwayLeave(props: { away: Away; busy: boolean; onChange: (p: Promise<Away>) => void }) {
  const projects = useCommand('projects_list', 'projects-changed');
  const names = projects.value?.projects.map((p) => p.name) ?? [];
  const { grants } = props.away;
  const whole = (kind: AwayGrant['kind'], project: string) => grants.some((g) => g.kind === kind && g.project === project && !g.card);
  const limited = grants.filter((g) => g.card);
  if (names.length === 0 && limited.length === 0) return null;
  return (
    <div class="away-leave" data-testid="away-leave">
      <span class="dim">While you're away, agents</span>
      {names.map((project) => (
        <span key={project} class="away-leave-project" data-project={project}>
          <span class="dim">in {project}</span>
          {LEAVE.map((l) => {
            const on = whole(l.kind, project);
            return (
              // Not disabled while the change is on its way: the keyboard stays on the chip.
              <button key={l.kind} type="button" class={on ? 'chip is-on' : 'chip'} data-leave={l.kind} aria-pressed={on}
                aria-busy={props.busy} onClick={() => {
                  if (!props.busy) props.onChange(call(on ? 'away_withdraw' : 'away_grant', { kind: l.kind, project }));
                }}>
                {l.label}
              </button>
            );
          })}
        </span>
      ))}
      {limited.map((g) => (
        <span key={`${g.kind}/${g.project}/${g.card}`} class="away-leave-project">
          <span class="dim">{g.project}, card {g.card}: {g.kind === 'land' ? 'may land' : 'may stop'}</span>
          <button type="button" class="qbtn" data-leave-withdraw={`${g.kind}/${g.card}`} disabled={props.busy}
            onClick={() => props.onChange(call('away_withdraw', { kind: g.kind, project: g.project, card: g.card }))}>
            Take back
          </button>
        </span>
      ))}
    </div>
  );
}

// How questions reach the person while away. The sessions are read only while away, where their
// words depend on whether the main orchestrator runs.
function ReachChips(props: { reach: Away['reach']; busy: boolean; onChoose: (reach: Away['reach']) => void }) {
  const sessions = useCommand('sessions_list', 'sessions-changed');
  return (
    <span class="away-reach">
      {(['main-chat', 'needs-you'] as const).map((r) => (
        <button key={r} type="button" class={props.reach === r ? 'chip is-on' : 'chip'} data-reach={r}
          disabled={props.busy} onClick={() => props.onChoose(r)}>
          {reachWords(r, sessions.value)}
        </button>
      ))}
    </span>
  );
}

// The brief as it shows itself once per step-away, else as the chip reads it.
async function readBrief(): Promise<MorningBrief> {
  try {
    return await call('away_brief', { popping: true });
  } catch {
    return call('away_brief', { popping: false });
  }
}

// Where the keyboard goes on in the bar once a part of it closes: the brief's Close while the brief
// shows, else "What happened so far" while away, else "Step away…".
const awayNext = () =>
  ['away-brief-close', 'away-brief-open', 'away-step']
    .map((t) => document.querySelector<HTMLElement>(`[data-testid=${t}]`)).find((e) => e !== null) ?? null;

// The sheet "Step away…" opens: when the person will be back, what still needs them first. The
// keyboard is on the chosen time as it opens; Escape is "Not yet"; once it closes the keyboard is
// on Back (they stepped away) or on "Step away…".
function StepAwaySheet(props: {
  busy: boolean; onOff: (backIn: BackIn) => void; onNotYet: () => void; leaving: () => boolean;
}) {
  const [backIn, setBackIn] = useState<BackIn>('about-8-hours');
  const sheet = useSheet<HTMLButtonElement>(props.onNotYet, {
    busy: props.busy,
    // Closed because the person went to another room: the keyboard stays where that took it.
    opener: () => props.leaving()
      ? false : document.querySelector<HTMLElement>('[data-testid=away-back]') ?? awayNext(),
  });
  return (
    <form class="away-sheet" data-testid="away-sheet" onKeyDown={sheet.onKeyDown}
      onSubmit={(e) => { e.preventDefault(); props.onOff(backIn); }}>
      <span class="dim">When will you be back?</span>
      {BACK_IN.map((b) => (
        <button key={b.value} type="button" class={backIn === b.value ? 'chip is-on' : 'chip'} data-back-in={b.value}
          ref={backIn === b.value ? sheet.first : undefined} onClick={() => setBackIn(b.value)}>{b.label}</button>
      ))}
      {/* Its two answers wrap together, so neither is left on a line of its own. */}
      <span class="away-sheet-acts">
        <button type="submit" class="btn btn-primary" data-testid="away-off" disabled={props.busy}>I'm off</button>
        <button type="button" class="qbtn" data-testid="away-not-yet" onClick={props.onNotYet}>Not yet</button>
      </span>
      <BeforeSheet />
    </form>
  );
}

// The step-away at the top of the stage: "Step away" opens the sheet that asks when the person will
// be back and how questions should reach them; while away, a calm line says since when, and "Back"
// ends it. Nobody is held either way. The sheet belongs to the room it was opened in: going to
// another room closes it.
export function AwayBar(props: { room: string }) {
  const read = useCommand('away_get', 'sessions-changed');
  const [open, setOpen] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [brief, setBrief] = useState<MorningBrief | null>(null);
  const away = read.value?.away ?? null;
  // An agent asked, on the person's word, for the sheet to be opened: it opens until they say not yet.
  const [notYet, setNotYet] = useState<number | null>(null);
  const asked = read.value?.asked ?? null;
  // Gathering the sheet meets the request, so the sheet stays open by itself once it has opened.
  useEffect(() => {
    if (asked !== null && asked !== notYet) setOpen(true);
  }, [asked, notYet]);
  const sheet = open;
  const room = useRef(props.room);
  const leaving = useRef(false);
  useEffect(() => {
    if (room.current === props.room) return;
    room.current = props.room;
    leaving.current = true;
    setOpen(false);
  }, [props.room]);
  useEffect(() => { if (open) leaving.current = false; }, [open]);

  // Coming back to the window after a while away shows the brief once.
  useEffect(() => {
    if (!isAway(away) || away.popped) return;
    const look = () => {
      if (document.visibilityState !== 'visible' || Date.now() / 1000 - away.at < 600) return;
      call('away_brief', { popping: true }).then(setBrief, () => undefined);
    };
    window.addEventListener('focus', look);
    document.addEventListener('visibilitychange', look);
    return () => {
      window.removeEventListener('focus', look);
      document.removeEventListener('visibilitychange', look);
    };
  }, [away?.at, away?.popped, away?.back]);

  // Stepping away also meets an agent's request for the sheet; nothing else changes it.
  const act = async (p: Promise<Away>, meetsAsked = false) => {
    setBusy(true);
    setProblem(null);
    try {
      const written = await p;
      if (read.value) read.set({ ...read.value, away: written, asked: meetsAsked ? null : read.value.asked });
      setOpen(false);
    } catch (e) {
      setProblem(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  if (isAway(away)) {
    return (
      <div class="away-bar" data-testid="away-bar" role="status">
        <span data-testid="away-since">
          You stepped away at {utcClock(away.at)}{away.backAt !== null ? `, back about ${utcClock(away.backAt)}` : ''}.
        </span>
        <ReachChips reach={away.reach} busy={busy} onChoose={(r) => void act(call('away_reach', { reach: r }))} />
        <AwayLeave away={away} busy={busy} onChange={(p) => void act(p)} />
        <button type="button" class="chip" data-testid="away-brief-open"
          onClick={() => call('away_brief', { popping: false }).then(setBrief, (e) => setProblem(errorText(e)))}>
          What happened so far
        </button>
        <button type="button" class="btn btn-primary" data-testid="away-back" disabled={busy}
          onClick={() => void act(readBrief().then(setBrief, () => undefined).then(() => call('away_back')))
            .then(() => returnFocusNextFrame(awayNext))}>Back</button>
        {problem && <p class="answer-error" role="alert" data-testid="away-problem">{problem}</p>}
        {brief && <Brief brief={brief} onClose={() => setBrief(null)} stillAway={!busy} />}
      </div>
    );
  }
  return (
    <div class="away-bar is-here">
      {!sheet && (
        <button type="button" class="qbtn" data-testid="away-step" onClick={() => setOpen(true)}>Step away…</button>
      )}
      {sheet && (
        <StepAwaySheet busy={busy} leaving={() => leaving.current}
          onOff={(backIn) => void act(call('away_step', { backIn }), true)}
          onNotYet={() => { setOpen(false); setNotYet(asked); }} />
      )}
      {problem && <p class="answer-error" role="alert" data-testid="away-problem">{problem}</p>}
      {brief && <Brief brief={brief} onClose={() => setBrief(null)} />}
    </div>
  );
}
