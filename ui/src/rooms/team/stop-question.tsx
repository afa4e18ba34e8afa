import './stop-question.css';
import { useSheet } from '../../focus';
import type { SessionView } from '../../commands';

// Stopping ends whatever the session is doing: the question comes first, and keeping it running
// is the answer the keyboard is on.
export function StopQuestion(props: {
  session: SessionView; onYes: () => void; onNo: () => void; opener: () => HTMLElement | null;
}) {
  const sheet = useSheet<HTMLButtonElement>(props.onNo, { opener: props.opener });
  return (
    <div class="term-question" role="alertdialog" aria-label={`Stop ${props.session.label}?`} data-testid="stop-question"
      onKeyDown={sheet.onKeyDown}>
      <p>Stop {props.session.label}? Whatever it is doing now ends, and its program with it.</p>
      <button class="btn btn-danger" onClick={props.onYes} data-testid="stop-yes">Stop it</button>
      <button class="btn" ref={sheet.first} onClick={props.onNo}>Keep it running</button>
    </div>
  );
}
