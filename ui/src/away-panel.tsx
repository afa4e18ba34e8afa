import { useState } from 'preact/hooks';
import { errorText } from './bridge';
import { type Away, type BackIn, call } from './commands';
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

// The step-away at the top of the stage: "Step away" opens the sheet that asks when the person will
// be back and how questions should reach them; while away, a calm line says since when, and "Back"
// ends it. Nobody is held either way.
export function AwayBar() {
  const read = useCommand('away_get', 'sessions-changed');
  const [open, setOpen] = useState(false);
  const [backIn, setBackIn] = useState<BackIn>('about-8-hours');
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const away = read.value?.away ?? null;
  // An agent asked, on the person's word, for the sheet to be opened: it opens until they say not yet.
  const [notYet, setNotYet] = useState<number | null>(null);
  const asked = read.value?.asked ?? null;
  const sheet = open || (asked !== null && asked !== notYet);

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
        <span class="away-reach">
          {(['main-chat', 'needs-you'] as const).map((r) => (
            <button key={r} type="button" class={away.reach === r ? 'chip is-on' : 'chip'} data-reach={r} disabled={busy}
              onClick={() => void act(call('away_reach', { reach: r }))}>
              {r === 'main-chat' ? 'Questions go to the main chat' : 'Questions wait in Needs you'}
            </button>
          ))}
        </span>
        <button type="button" class="btn btn-primary" data-testid="away-back" disabled={busy}
          onClick={() => void act(call('away_back'))}>Back</button>
        {problem && <p class="answer-error" role="alert" data-testid="away-problem">{problem}</p>}
      </div>
    );
  }
  return (
    <div class="away-bar is-here">
      {!sheet && (
        <button type="button" class="qbtn" data-testid="away-step" onClick={() => setOpen(true)}>Step away…</button>
      )}
      {sheet && (
        <form class="away-sheet" data-testid="away-sheet"
          onSubmit={(e) => { e.preventDefault(); void act(call('away_step', { backIn }), true); }}>
          <span class="dim">When will you be back?</span>
          {BACK_IN.map((b) => (
            <button key={b.value} type="button" class={backIn === b.value ? 'chip is-on' : 'chip'} data-back-in={b.value}
              onClick={() => setBackIn(b.value)}>{b.label}</button>
          ))}
          <button type="submit" class="btn btn-primary" data-testid="away-off" disabled={busy}>I'm off</button>
          <button type="button" class="qbtn" data-testid="away-not-yet"
            onClick={() => { setOpen(false); setNotYet(asked); }}>Not yet</button>
        </form>
      )}
      {problem && <p class="answer-error" role="alert" data-testid="away-problem">{problem}</p>}
    </div>
  );
}
