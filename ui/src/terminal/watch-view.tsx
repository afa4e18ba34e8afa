import '@xterm/xterm/css/xterm.css';
import './terminal.css';
import { Terminal } from '@xterm/xterm';
import { useEffect, useRef, useState } from 'preact/hooks';
import { channel, errorText } from '../bridge';
import { call } from '../commands';
import { TerminalStream } from './stream';
import { TERMINAL_FONT, THEME } from './terminal-view';

// A session's terminal watched without taking it over: what it keeps and what it shows from now on,
// at the session's own size, with no keys going to it and no size asked of it.
export function WatchView(props: { sessionId: string; label: string }) {
  const host = useRef<HTMLDivElement>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);

  useEffect(() => {
    const session = props.sessionId;
    let gone = false;
    let watch: number | null = null;
    setSaid(null);
    setEnded(false);
    const term = new Terminal({
      fontFamily: TERMINAL_FONT.family,
      fontSize: TERMINAL_FONT.size,
      lineHeight: TERMINAL_FONT.lineHeight,
      theme: THEME,
      cursorBlink: false,
      disableStdin: true,
      scrollback: 5000,
    });
    const stream = new TerminalStream({
      reset: () => term.reset(),
      write: (data, parsed) => term.write(data, parsed),
      exited: () => !gone && setEnded(true),
    });
    const events = channel((m) => stream.receive(m));
    if (host.current) {
      term.open(host.current);
      // Asked for, it comes into view (a terminal out of view is not drawn).
      host.current.scrollIntoView({ block: 'nearest' });
    }
    term.textarea?.setAttribute('aria-label', `${props.label}'s terminal, watched`);
    if (events) {
      call('terminal_watch', { session, onEvent: events }).then(
        (answer) => {
          if (gone) {
            void call('terminal_unwatch', { session, watch: answer.watch }).catch(() => {});
            return;
          }
          watch = answer.watch;
          if (answer.cols > 0 && answer.rows > 0) term.resize(answer.cols, answer.rows);
        },
        (e) => !gone && setSaid(errorText(e)),
      );
    }
    return () => {
      gone = true;
      if (watch !== null) void call('terminal_unwatch', { session, watch }).catch(() => {});
      events?.close();
      term.dispose();
    };
  }, [props.sessionId]);

  return (
    <div class="watch-view" data-testid="watch-view" data-session={props.sessionId}>
      <div class="watch-host" ref={host} data-testid="watched-terminal" />
      {said && <p class="answer-error" role="status" data-testid="watch-said">{said}</p>}
      {ended && !said && <p class="dim" role="status" data-testid="watch-ended">Its program has ended; this is its last screen.</p>}
    </div>
  );
}
