// A landing card's own part: what will land, the person's choice to set their uncommitted files
// aside, the Land button, the checks' results as they come, and how each repository's work ended.

import { useEffect, useState } from 'preact/hooks';
import { errorText, listen } from '../../bridge';
import { type LandingPlanEntry, type LandingProgress, type LandingResult, call } from '../../commands';
import type { InboxCard } from './inbox';
import { type OutcomeLine, allLanded, outcomeLines, planLine, stopNamed, trailOf } from './landing';
import { LandingTrail } from '../../landing/landing-trail';
import { useToldApart } from '../team/session-tell';

export function LandingPart(props: { card: InboxCard; onLanded: () => void }) {
  const { card } = props;
  const [plan, setPlan] = useState<LandingPlanEntry[] | null>(null);
  const [why, setWhy] = useState<string | null>(null);
  const [aside, setAside] = useState(false);
  const [landing, setLanding] = useState(false);
  const [progress, setProgress] = useState<LandingProgress[]>([]);
  const apart = useToldApart();
  const [outcome, setOutcome] = useState<{ lines: OutcomeLine[]; results: LandingResult[] | null } | null>(null);

  useEffect(() => {
    call('landing_card_plan', { project: card.about, item: card.id }).then(
      (entries) => { setPlan(entries); setWhy(null); },
      (e) => { setPlan(null); setWhy(errorText(e)); },
    );
  }, [card.id]);
  useEffect(() => listen<LandingProgress>('landing-progress', (p) => {
    if (plan?.some((e) => e.session === p.session)) setProgress((said) => [...said, p]);
  }), [plan]);

  const land = () => {
    if (!plan) return;
    setLanding(true);
    setProgress([]);
    setOutcome(null);
    call('landing_land', { project: card.about, sessions: plan.map((e) => e.session), item: card.id, aside }).then(
      (results: LandingResult[]) => setOutcome({ lines: outcomeLines(results, apart.sentence), results }),
      (e) => setOutcome({ lines: [{ said: errorText(e), output: null }], results: null }),
    ).finally(() => { setLanding(false); props.onLanded(); });
  };

  return (
    <div class="landing-part" data-testid="landing-part">
      {why && <p class="inbox-risk" data-testid="landing-why">{why}</p>}
      {!why && !outcome && card.landingProblem && (
        <p class="inbox-risk" data-testid="landing-problem">
          {stopNamed(card.landingProblem, plan, apart.sentence)}
          {(card.landingTheirFiles ?? []).length > 0 && ` (${(card.landingTheirFiles ?? []).join(', ')})`}
        </p>
      )}
      {plan && (
        <ul class="landing-plan" data-testid="landing-plan">
          {plan.map((e) => <li key={e.session} data-session={e.session}>{planLine(e)}</li>)}
        </ul>
      )}
      {plan && (
        <div class="button-row">
          <label class="dim">
            <input type="checkbox" data-testid="landing-aside" checked={aside} disabled={landing}
              onChange={(e) => setAside((e.target as HTMLInputElement).checked)} />
            {' '}Set my uncommitted files aside while it lands
          </label>
          <button class="qbtn" data-testid="landing-land" disabled={landing} onClick={land}>
            {landing ? 'Landing…' : 'Land'}
          </button>
        </div>
      )}
      <LandingTrail progress={outcome ? trailOf(progress, outcome.results) : progress.map((p) => p.said)}
        outcome={outcome?.lines ?? null}
        failed={outcome !== null && (outcome.results === null || !allLanded(outcome.results))} testid="landing" />
    </div>
  );
}
