import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { call } from '../../commands';
import { useRoomShown } from './shown';
import { EMPTY_THREAD, type Thread, mergeThread, sayOutcomeText, senderName, sinceOf } from './thread';

// How often an open thread asks for what its transcript gained.
const POLL_MS = 1500;

// A session's chat beside its terminal, read from its agent's own transcript, and a box to say
// something to it as the person.
export function ThreadView(props: { sessionId: string; agent: string; live: boolean }) {
  const [shownThread, setThread] = useState<Thread>(EMPTY_THREAD);
  const [problem, setProblem] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const stuckToEnd = useRef(true);
  // What the pane shows, kept while the room is out of sight: reading goes on from it once back.
  const thread = useRef(EMPTY_THREAD);
  const inSight = useRoomShown();

  useEffect(() => {
    if (!inSight) return;
    let shown = thread.current;
    let stopped = false;
    let timer: number | undefined;
    const read = async () => {
      try {
        const answer = await call('thread_read', { id: props.sessionId, since: sinceOf(shown) });
        if (stopped) return;
        shown = mergeThread(shown, answer);
        thread.current = shown;
        setThread(shown);
        setProblem(null);
      } catch (e) {
        if (!stopped) setProblem(errorText(e));
      }
      if (!stopped) timer = window.setTimeout(read, POLL_MS);
    };
    void read();
    return () => {
      stopped = true;
      window.clearTimeout(timer);
    };
  }, [props.sessionId, inSight]);

  // New messages keep the list at its end, unless the person scrolled up to read.
  useEffect(() => {
    const el = list.current;
    if (el && stuckToEnd.current) el.scrollTop = el.scrollHeight;
  }, [shownThread.messages.length]);

  return (
    <aside class="thread" aria-label="Thread" data-testid="thread">
      <div class="thread-list" ref={list} role="log" aria-live="polite"
        onScroll={(e) => {
          const el = e.currentTarget as HTMLDivElement;
          stuckToEnd.current = el.scrollTop + el.clientHeight >= el.scrollHeight - 8;
        }}>
        {shownThread.messages.length === 0 && (
          <p class="dim thread-note" data-testid="thread-note">{problem ?? shownThread.note ?? 'Nothing said yet.'}</p>
        )}
        {shownThread.messages.map((m) => (
          <div key={m.id} class={`thread-msg thread-${m.who}`} data-testid="thread-message" data-who={m.who}>
            <span class="thread-who">{senderName(m, props.agent)}</span>
            <p class={m.who === 'tool' ? 'thread-text mono' : 'thread-text'}>{m.text}</p>
            {m.waits && <span class="thread-waits">{m.waits.kind === 'plan' ? 'Waits for your approval' : 'Waits for your answer'}</span>}
          </div>
        ))}
      </div>
      {props.live && <SayBox sessionId={props.sessionId} />}
    </aside>
  );
}

function SayBox(props: { sessionId: string }) {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const say = () => {
    if (busy) return;
    setBusy(true);
    setSaid(null);
    call('session_say', { id: props.sessionId, text, typed: true })
      .then((outcome) => {
        setText('');
        setSaid(sayOutcomeText(outcome));
      })
      .catch((e) => setSaid(errorText(e)))
      .finally(() => setBusy(false));
  };
  return (
    <form class="thread-say" data-testid="thread-say" onSubmit={(e) => { e.preventDefault(); say(); }}>
      {said ? <p class="dim thread-said" role="status" data-testid="thread-said">{said}</p>
        : <p class="dim thread-said" data-testid="thread-say-note">Typed into it now, marked as from you.</p>}
      <textarea class="field" rows={2} aria-label="Say to this session" placeholder="Say something…" value={text}
        onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            say();
          }
        }} />
      <button class="btn" type="submit" disabled={busy} data-testid="thread-say-button">{busy ? 'Saying…' : 'Say'}</button>
    </form>
  );
}
