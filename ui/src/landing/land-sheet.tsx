// Landing by hand: what would land and what follows each merge (the checks, the look check, the
// push, which the person may switch off per repository), whether the person's own uncommitted
// files stand in the way (and setting them aside), then Land, with the landing's progress as it
// comes and how each repository's work ended. A helper still running cannot land: it is offered
// Stop (asked first, as in its pane), and its work is offered to land once it has ended. The
// keyboard is on Land once the plan and the check are in (on the first Stop when only running work
// waits), stays there while the landing runs, and is on Close once the landing has ended; Escape
// closes unless a landing is under way.

import './landing.css';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { errorText, listen } from '../bridge';
import { type LandingPlanEntry, type LandingProgress, type LandingResult, type SessionView, call } from '../commands';
import { keyboardOnNothing, useFocusReturn } from '../focus';
import { useCommand } from '../store';
import { useSessionTasks, useToldApart } from '../rooms/team/session-tell';
import { stopForYou, toldApartName } from '../rooms/team/sessions';
import { StopQuestion } from '../rooms/team/stop-question';
import { LandingTrail } from './landing-trail';
import { type OutcomeLine, allLanded, outcomeLines, planLine, trailOf } from '../rooms/inbox/landing';
import {
  type LandScope, blocked, checkLines, entriesInScope, filesUnnamed, nothingWaiting, projectOfFolder, pushLine,
  repositoriesOf, runningSentence,
} from './land';

export function LandSheet(props: {
  scope: LandScope;
  // The helper's name when the sheet lands one session's work.
  label?: string;
  onClose: () => void;
  opener?: () => HTMLElement | null;
  onLanded?: () => void;
}) {
  const { scope } = props;
  const [plan, setPlan] = useState<LandingPlanEntry[] | null>(null);
  const [found, setFound] = useState<LandingResult[] | null | undefined>(undefined);
  const [problem, setProblem] = useState<string | null>(null);
  const [aside, setAside] = useState(false);
  const [landing, setLanding] = useState(false);
  const [progress, setProgress] = useState<LandingProgress[]>([]);
  // How the last landing ended, with its results (none when it was refused as a whole).
  const [outcome, setOutcome] = useState<{ lines: OutcomeLine[]; landed: boolean; results: LandingResult[] | null } | null>(null);
  const apart = useToldApart();
  const landButton = useRef<HTMLButtonElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useFocusReturn(props.opener);

  // What can land now, and the helpers still running, whose work lands only once they have ended.
  const landable = (plan ?? []).filter((e) => !e.live);
  const running = (plan ?? []).filter((e) => e.live);
  const sessions = landable.map((e) => e.session);
  const readPlan = () => call('landing_plan', { project: scope.project }).then(
    (entries) => { setPlan(entriesInScope(entries, scope)); setProblem(null); return entriesInScope(entries, scope); },
    (e) => { setPlan(null); setProblem(errorText(e)); return null; },
  );
  // Only the latest check's answer is shown: ticking the box twice quickly asks twice.
  const checks = useRef(0);
  const [checkSaid, setCheckSaid] = useState<string | null>(null);
  const check = (entries: LandingPlanEntry[], setAsideToo: boolean) => {
    const asked = ++checks.current;
    setFound(undefined);
    setCheckSaid(null);
    if (entries.length === 0) return;
    call('landing_check', { project: scope.project, sessions: entries.map((e) => e.session), aside: setAsideToo }).then(
      (answer) => { if (asked === checks.current) setFound(answer); },
      // A check that could not be made says why; the landing itself still checks before it merges.
      (e) => { if (asked === checks.current) { setFound(null); setCheckSaid(errorText(e)); } },
    ).finally(() => setCheckedOnce(true));
  };
  useEffect(() => { void readPlan().then((entries) => entries && check(entries.filter((e) => !e.live), false)); },
    [scope.project]);
  // Land waits for the first check only. Ticking the box asks again, and Land stays ready meanwhile:
  // the landing checks once more before it merges, and a person who ticks and goes straight on to
  // Land would otherwise find it disabled, pass it by and press Close.
  const [checkedOnce, setCheckedOnce] = useState(false);
  const ready = landable.length > 0 && (found !== undefined || checkedOnce);
  // Once what would land and what stands in the way are in, Land is one key away; once the landing
  // has ended, when nothing waits, or when what would land cannot be read, Close is. Each is given
  // the keyboard once, not at every reading; the aside box, once ticked, keeps it until Land is
  // pressed (a reading drawn before the tick must not move it on either).
  const placed = useRef<'land' | 'close' | 'box' | 'stop' | null>(null);
  const asideBox = useRef<HTMLInputElement>(null);
  const sheet = useRef<HTMLDivElement>(null);
  const stopButton = (session?: string) => sheet.current?.querySelector<HTMLElement>(
    session === undefined ? '[data-testid=land-stop]' : `[data-testid=land-stop][data-session="${CSS.escape(session)}"]`);
  const unread = plan === null && problem !== null;
  useEffect(() => {
    if (landing || (plan === null && !unread)) return;
    if (placed.current === 'box' && asideBox.current?.isConnected) return;
    const want = outcome || unread || plan?.length === 0 ? 'close'
      : landable.length === 0 ? 'stop' : found !== undefined ? 'land' : null;
    if (want === null || want === placed.current) return;
    placed.current = want;
    (want === 'stop' ? stopButton() : (want === 'close' ? closeButton : landButton).current)?.focus();
  });

  // The helper being stopped from here: its row (and its Stop, saying "Stopping…", with the keyboard)
  // stays until what it leaves to land has been checked, and Land takes the keyboard from it then.
  const listed = useCommand('sessions_list', 'sessions-changed');
  const [asking, setAsking] = useState<string | null>(null);
  const [stopping, setStopping] = useState<string | null>(null);
  const stop = (session: string) => {
    // The keyboard waits on the helper's Stop, not on the question's button that goes.
    stopButton(session)?.focus();
    setAsking(null);
    setStopping(session);
    stopForYou(session).catch((e) => {
      setStopping(null);
      setProblem(errorText(e));
    });
  };
  // A running helper that has ended: what would land is read again, and checked.
  useEffect(() => {
    if (landing || running.length === 0 || listed.value === null) return;
    if (running.some((e) => !listed.value!.some((s) => s.id === e.session && s.live)))
      void readPlan().then((entries) => entries && check(entries.filter((e) => !e.live), aside));
  }, [listed.value]);
  useLayoutEffect(() => {
    if (stopping === null || running.some((e) => e.session === stopping) || found === undefined) return;
    setStopping(null);
    if (keyboardOnNothing()) (landButton.current ?? closeButton.current)?.focus();
  }, [stopping, plan, found]);
  // The sessions of the landing under way: its progress is heard from the moment it is asked for.
  const landingFor = useRef<string[] | null>(null);
  useEffect(() => listen<LandingProgress>('landing-progress', (p) => {
    if (landingFor.current?.includes(p.session)) setProgress((said) => [...said, p]);
  }), []);

  const flipAside = (on: boolean) => {
    // The person is at the box: the keyboard stays there, as before a first landing, rather than
    // going on to Land once the new check is in (the next Tab reaches Land).
    placed.current = 'box';
    setAside(on);
    // Another way of landing is being prepared: how the last one ended no longer stands.
    setOutcome(null);
    setProgress([]);
    if (plan) check(landable, on);
  };
  const setPush = (e: LandingPlanEntry, on: boolean) => {
    call('landing_push_set', { path: e.repositoryPath, on }).then(() => readPlan(), (err) => setProblem(errorText(err)));
  };
  const land = () => {
    if (sessions.length === 0 || landing) return;
    setLanding(true);
    placed.current = null;
    setProgress([]);
    setOutcome(null);
    setProblem(null);
    landingFor.current = sessions;
    call('landing_land', { project: scope.project, sessions, aside }).then(
      (results) => setOutcome({ lines: outcomeLines(results, apart.sentence), landed: allLanded(results), results }),
      (e) => setOutcome({ lines: [{ said: errorText(e), output: null }], landed: false, results: null }),
    ).finally(() => {
      landingFor.current = null;
      setLanding(false);
      // What landed is no longer waiting: the plan is read again, and what is left stays offered.
      void readPlan();
      props.onLanded?.();
    });
  };

  const title = props.label ? `Land ${props.label}'s work` : `Land ${scope.project}'s work`;
  return (
    <div class="inline-panel land-sheet" role="dialog" aria-label={title} data-testid="land-sheet" ref={sheet}
      aria-busy={plan === null || landing}
      onKeyDown={(e) => {
        if (e.key !== 'Escape' || landing) return;
        e.preventDefault();
        e.stopPropagation();
        props.onClose();
      }}>
      <h3 class="side-title">{title}</h3>
      {problem && <p class="answer-error" role="status" data-testid="land-problem">{problem}</p>}
      {plan === null && !problem && <p class="dim">Reading what would land…</p>}
      {plan !== null && plan.length === 0 && !outcome && (
        <p class="dim" data-testid="land-nothing">{nothingWaiting(scope, props.label ?? null)}</p>
      )}
      {plan !== null && plan.length > 0 && (
        <>
          <ul class="landing-plan" data-testid="land-plan">
            {plan.map((e) => {
              const listedAs = listed.value?.find((s) => s.id === e.session) ?? null;
              const shownRunning = e.live || (stopping === e.session && found === undefined);
              return (
                <li key={e.session} data-session={e.session}>
                  {planLine(e)}
                  {shownRunning && (
                    <div class="land-running" data-testid="land-running">
                      <span>{apart.sentence(runningSentence(e), e.session)}</span>
                      {/* Busy, it keeps the keyboard rather than drop it: a disabled button would hand it to nothing. */}
                      <button class="qbtn" data-testid="land-stop" data-session={e.session}
                        aria-disabled={stopping !== null || asking !== null}
                        onClick={() => { if (stopping === null && asking === null && listedAs?.live) setAsking(e.session); }}>
                        {stopping === e.session ? 'Stopping…' : 'Stop'}
                      </button>
                    </div>
                  )}
                  {asking === e.session && listedAs?.live && (
                    <StopQuestion session={listedAs} onYes={() => stop(e.session)} onNo={() => setAsking(null)}
                      opener={() => stopButton(e.session) ?? null} />
                  )}
                </li>
              );
            })}
          </ul>
          <ul class="land-push" data-testid="land-push">
            {repositoriesOf(plan).map((e) => (
              <li key={e.repositoryPath} data-repository={e.repositoryPath}>
                <span>{pushLine(e)}</span>
                {e.origin && (
                  <label class="check dim">
                    <input type="checkbox" data-testid="land-push-on" checked={e.push} disabled={landing}
                      onChange={(ev) => setPush(e, (ev.target as HTMLInputElement).checked)} />
                    {' '}Push {e.repository} after landing
                  </label>
                )}
              </li>
            ))}
          </ul>
          {/* What stands in the way is told until a landing has been tried: then how it ended does. */}
          {checkSaid && !outcome && <p class="answer-error" role="status" data-testid="land-check">{checkSaid}</p>}
          {found !== undefined && checkSaid === null && !outcome && (
            <ul class={blocked(found) && !aside ? 'land-check inbox-risk' : 'land-check dim'} data-testid="land-check">
              {checkLines(found, aside).map((line) => <li key={line}>{line}</li>)}
              {filesUnnamed(found).length > 0 && (
                <li data-testid="land-check-more">Also in the way, of yours: <span class="mono">{filesUnnamed(found).join(', ')}</span></li>
              )}
            </ul>
          )}
        </>
      )}
      <LandingTrail progress={outcome ? trailOf(progress, outcome.results) : progress.map((p) => p.said)}
        outcome={outcome?.lines ?? null}
        failed={outcome !== null && !outcome.landed}
        testid="land" />
      {/* Close stays when what would land cannot be read (again, after a landing), with the keyboard. */}
      {(plan !== null || unread) && (
        <div class="button-row">
          {landable.length > 0 && (
            <label class="check dim">
              <input type="checkbox" ref={asideBox} data-testid="land-aside" checked={aside} disabled={landing}
                onChange={(e) => flipAside((e.target as HTMLInputElement).checked)} />
              {' '}Set my uncommitted files aside while it lands
            </label>
          )}
          {landable.length > 0 && (
            // While it lands, Land keeps the keyboard (a disabled button would hand it to nothing)
            // until Close takes it with the result.
            <button class="btn btn-primary" ref={landButton} data-testid="land-go" disabled={!landing && !ready}
              aria-disabled={landing} onClick={land}>
              {landing ? 'Landing…' : 'Land'}
            </button>
          )}
          <button class="qbtn" ref={closeButton} data-testid="land-close" disabled={landing} onClick={props.onClose}>
            Close
          </button>
        </div>
      )}
    </div>
  );
}

// The Land of one helper's session: its project is the one the program names, else the one whose
// repository the session works for.
export function SessionLandSheet(props: { session: SessionView; onClose: () => void; opener?: () => HTMLElement | null }) {
  const s = props.session;
  const projects = useCommand('projects_list', 'projects-changed');
  const name = toldApartName(s, useSessionTasks().get(s.id) ?? null);
  const project = s.project ?? projectOfFolder(projects.value?.projects ?? [], s.repoPath);
  if (project === null) {
    return projects.loaded ? (
      <p class="answer-error" role="status" data-testid="land-problem">
        {`${name} works for ${s.repoPath}, which is in none of your projects, so its work has nowhere to land.`}
      </p>
    ) : null;
  }
  return <LandSheet scope={{ project, sessions: [s.id] }} label={name} onClose={props.onClose} opener={props.opener} />;
}
