import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { errorText } from '../../bridge';
import { type Attachment, call } from '../../commands';
import { useRoomShown } from './shown';
import { addAttachments, pastedName, pathsOfUriList, typingTeller, withMentions } from './talk-box';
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

// The box to say something to the session as the person, with what is attached to the message:
// files chosen with Attach…, dropped on the box or pasted into it (a paste is kept in the session's
// folder first), each mentioned in the message as the agent reads it. Voice asks the system for its
// own voice typing into the box. The program is told the person is typing here, at most every 2 s.
// What the person had written to each session and not yet said: the box is drawn anew when its
// room comes back (from the Inbox a refusal sent them to, say), and finds it there.
const drafts = new Map<string, string>();

function SayBox(props: { sessionId: string }) {
  const [text, setShownText] = useState(() => drafts.get(props.sessionId) ?? '');
  const setText = (t: string) => {
    if (t === '') drafts.delete(props.sessionId);
    else drafts.set(props.sessionId, t);
    setShownText(t);
  };
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<string | null>(null);
  const [attached, setAttached] = useState<Attachment[]>([]);
  const box = useRef<HTMLTextAreaElement>(null);
  const typing = useMemo(() => typingTeller(() => void call('session_typing', { id: props.sessionId }).catch(() => {})),
    [props.sessionId]);
  const attach = (run: () => Promise<Attachment[]>) => {
    setSaid(null);
    run().then((added) => setAttached((shown) => addAttachments(shown, added)), (e) => setSaid(errorText(e)));
  };
  const describe = (paths: string[]) => {
    if (paths.length > 0) attach(() => call('attachment_describe', { session: props.sessionId, paths }));
  };
  const choose = () => {
    // Several may be chosen: the answer is then a list (a single path from an older window shell).
    call('plugin:dialog|open', { title: 'Attach to the message', multiple: true }).then(
      (chosen) => {
        const paths = chosen as unknown as string[] | string | null;
        describe(paths === null ? [] : Array.isArray(paths) ? paths : [paths]);
      },
      (e) => setSaid(errorText(e)),
    );
  };
  // A pasted file or picture is kept in the session's folder, then attached; pasted text is text.
  const onPaste = (e: ClipboardEvent) => {
    const files = [...(e.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    e.preventDefault();
    for (const file of files) {
      attach(() => dataUrlOf(file).then((data) =>
        call('attachment_save', { session: props.sessionId, name: pastedName(file.name, file.type), data })
          .then((a) => [a])));
    }
  };
  const onDrop = (e: DragEvent) => {
    const paths = pathsOfUriList(e.dataTransfer?.getData('text/uri-list') ?? '');
    if (paths.length === 0) return;
    e.preventDefault();
    describe(paths);
  };
  const voice = () => {
    setSaid(null);
    box.current?.focus();
    call('voice_typing').catch((e) => setSaid(errorText(e)));
  };
  const say = () => {
    if (busy) return;
    setBusy(true);
    setSaid(null);
    call('session_say', { id: props.sessionId, text: withMentions(text, attached), typed: true })
      .then((outcome) => {
        setText('');
        setAttached([]);
        setSaid(sayOutcomeText(outcome));
      })
      .catch((e) => setSaid(errorText(e)))
      .finally(() => setBusy(false));
  };
  return (
    <form class="thread-say" data-testid="thread-say" onSubmit={(e) => { e.preventDefault(); say(); }}
      onDragOver={(e) => { if (e.dataTransfer?.types.includes('text/uri-list')) e.preventDefault(); }} onDrop={onDrop}>
      {said ? <p class="dim thread-said" role="status" data-testid="thread-said">{said}</p>
        : <p class="dim thread-said" data-testid="thread-say-note">Typed into it now, marked as from you.</p>}
      {attached.length > 0 && (
        <ul class="attachments" data-testid="attachments">
          {attached.map((a) => (
            <li key={a.path} class="attachment" data-testid="attachment" data-kind={a.kind} title={a.path}>
              {a.preview && <img src={a.preview} alt="" />}
              <span class="attachment-name">{a.name}</span>
              <button type="button" class="btn btn-small" aria-label={`Take ${a.name} off the message`}
                onClick={() => setAttached((shown) => shown.filter((b) => b.path !== a.path))}>×</button>
            </li>
          ))}
        </ul>
      )}
      <textarea class="field" rows={2} aria-label="Say to this session" placeholder="Say something…" value={text}
        ref={box} onPaste={onPaste}
        onInput={(e) => {
          setText((e.currentTarget as HTMLTextAreaElement).value);
          typing();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            say();
          }
        }} />
      <div class="thread-say-acts">
        <button class="btn" type="button" data-testid="attach-button" title="Files or folders to go with the message"
          onClick={choose}>Attach…</button>
        <button class="btn" type="button" data-testid="voice-button" title="Your system's own voice typing, into this box"
          onClick={voice}>Voice</button>
        {/* Busy, it keeps the keyboard rather than drop it; the box says nothing twice meanwhile. */}
        <button class="btn" type="submit" aria-disabled={busy} data-testid="thread-say-button">{busy ? 'Saying…' : 'Say'}</button>
      </div>
    </form>
  );
}

// A file's bytes as a data address, as the program takes a paste.
function dataUrlOf(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error?.message ?? 'The pasted item could not be read.');
    reader.readAsDataURL(file);
  });
}
