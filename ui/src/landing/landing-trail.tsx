// How a landing goes as it runs, step by step, and how each repository's work ended: the same on a
// landing card and in the Land sheet. `testid` names the two lists (`{testid}-progress`,
// `{testid}-outcome`).
export function LandingTrail(props: { progress: string[]; outcome: string[] | null; failed?: boolean; testid: string }) {
  return (
    <>
      {props.progress.length > 0 && (
        <ol class="landing-progress dim" data-testid={`${props.testid}-progress`} aria-live="polite">
          {props.progress.map((p, i) => <li key={i}>{p}</li>)}
        </ol>
      )}
      {props.outcome && (
        <ul class={props.failed ? 'landing-outcome answer-error' : 'landing-outcome'} data-testid={`${props.testid}-outcome`}
          role="status">
          {props.outcome.map((line, i) => <li key={i}>{line}</li>)}
        </ul>
      )}
    </>
  );
}
