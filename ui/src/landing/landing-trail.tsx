import './landing.css';
import type { OutcomeLine } from '../rooms/inbox/landing';

// How a landing goes as it runs, step by step, and how each repository's work ended, with what a
// failed check printed last under its line: the same on a landing card and in the Land sheet.
// `testid` names the two lists (`{testid}-progress`, `{testid}-outcome`).
export function LandingTrail(props: { progress: string[]; outcome: OutcomeLine[] | null; failed?: boolean; testid: string }) {
  return (
    <>
      {props.progress.length > 0 && (
        <ol class="landing-progress dim" data-testid={`${props.testid}-progress`} aria-live="polite">
          {props.progress.map((p, i) => <li key={i}>{p}</li>)}
        </ol>
      )}
      {props.outcome && (
        <ul class={props.failed ? 'landing-outcome is-failed' : 'landing-outcome'} data-testid={`${props.testid}-outcome`}
          role="status">
          {props.outcome.map((line, i) => (
            <li key={i}>
              <span data-testid={`${props.testid}-said`}>{line.said}</span>
              {line.output && (
                <pre class="landing-check-output mono" data-testid={`${props.testid}-check-output`}>{line.output}</pre>
              )}
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
