import '@xterm/xterm/css/xterm.css';
import './terminal.css';
import { FitAddon } from '@xterm/addon-fit';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { type ITheme, Terminal } from '@xterm/xterm';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { channel, errorText } from '../bridge';
import { keyboardOnNothing } from '../focus';
import { call } from '../commands';
import type { SessionEnd } from '../commands';
import { endedSentence } from './ended';
import { keepScreen } from './kept-screens';
import { InputQueue, ResizeSender, TerminalStream, answerOnlyLiveQueries } from './stream';

// The terminal's face, then the system faces that cover what agents draw beyond it: box drawing and
// symbols (⎿ ⏵ ⏺, the corner pieces at the text's size), CJK (two cells wide) and emoji. Symbols
// stay text: Symbola comes before the colour emoji.
export const TERMINAL_FONT = {
  family: '"IBM Plex Mono", "DejaVu Sans Mono", "Morvik Symbols", "Symbola", "Noto Sans Mono CJK JP", "Noto Color Emoji", monospace',
  size: 13,
  lineHeight: 1,
};

// The workbench's own colours: warm greys with the accent as the cursor.
export const THEME: ITheme = {
  background: '#121212',
  foreground: '#e2ded7',
  cursor: '#d9b87a',
  cursorAccent: '#121212',
  selectionBackground: 'rgba(217, 184, 122, 0.30)',
  selectionInactiveBackground: 'rgba(217, 184, 122, 0.16)',
  scrollbarSliderBackground: 'rgba(154, 149, 141, 0.22)',
  scrollbarSliderHoverBackground: 'rgba(154, 149, 141, 0.38)',
  scrollbarSliderActiveBackground: 'rgba(217, 184, 122, 0.45)',
  black: '#1e1e1d', red: '#e07a6b', green: '#8fbf8a', yellow: '#d9b87a',
  blue: '#7fa6c9', magenta: '#c39ac9', cyan: '#7fbfb6', white: '#d6d2cb',
  brightBlack: '#6d6963', brightRed: '#f0998b', brightGreen: '#a9d6a3', brightYellow: '#ecd09a',
  brightBlue: '#9dbfe0', brightMagenta: '#d8b4de', brightCyan: '#9fd8cf', brightWhite: '#f4f1ec',
};

// The size of one character cell of the terminal font, measured in the page (before any terminal
// exists, to ask for a start size that already fits the pane).
export function measureCell(): { width: number; height: number } {
  const probe = document.createElement('span');
  probe.style.cssText = `position:absolute;visibility:hidden;white-space:pre;font-family:${TERMINAL_FONT.family};` +
    `font-size:${TERMINAL_FONT.size}px;line-height:normal`;
  probe.textContent = 'W'.repeat(50);
  document.body.appendChild(probe);
  const box = probe.getBoundingClientRect();
  probe.remove();
  return { width: box.width / 50, height: Math.ceil(box.height * TERMINAL_FONT.lineHeight) };
}

// The keys the workbench keeps for itself while a terminal has the keyboard: Ctrl+Shift+C and
// Ctrl+Shift+V copy and paste (Ctrl+C and Ctrl+V belong to the program in the terminal), Ctrl+Shift+L
// goes back to the session list, and Ctrl+1 to Ctrl+9 and Ctrl+0 switch rooms as everywhere else.
type WorkbenchKey = 'copy' | 'paste' | 'leave' | 'room' | null;
function workbenchKey(e: KeyboardEvent): WorkbenchKey {
  if (!e.ctrlKey || e.altKey || e.metaKey) return null;
  if (e.shiftKey) {
    const k = e.key.toLowerCase();
    return k === 'c' ? 'copy' : k === 'v' ? 'paste' : k === 'l' ? 'leave' : null;
  }
  return /^[0-9]$/.test(e.key) ? 'room' : null;
}

// The window lets the page reach the clipboard: the paste and copy events land on the terminal's own
// input, which pastes (bracketed when the program asked for that) or copies the selection itself.
async function pasteInto(term: Terminal) {
  if (document.execCommand('paste')) return;
  const text = await (navigator.clipboard ? navigator.clipboard.readText().catch(() => '') : Promise.resolve(''));
  if (text) term.paste(text);
}

function copyFrom(term: Terminal) {
  const text = term.getSelection();
  if (text === '' || document.execCommand('copy')) return;
  navigator.clipboard?.writeText(text).catch(() => {});
}

// An input method may commit text it never composed (an emoji picker, a character the keyboard has
// no key for): the page then gets a compositionend with no compositionstart before it. xterm takes
// that as the end of a composition and sends its input field from a stale starting point, so what
// was typed before came again (日本語🙂 arrived as 日本語🙂本語🙂). Such a commit never reaches xterm's
// composition handling: when a keydown of the input method came with it, xterm sends the new text
// from that keydown; otherwise it is sent here, once.
function commitsWithoutComposition(textarea: HTMLTextAreaElement, send: (data: string) => void) {
  let composing = false;
  let methodKeyDown = false;
  textarea.addEventListener('compositionstart', () => { composing = true; }, true);
  textarea.addEventListener('keydown', (e) => {
    if (e.keyCode !== 229 || composing) return;
    methodKeyDown = true;
    setTimeout(() => { methodKeyDown = false; }, 0);
  }, true);
  textarea.addEventListener('compositionend', (e) => {
    if (composing) {
      composing = false;
      return;
    }
    e.stopImmediatePropagation();
    if (!methodKeyDown && e.data) send(e.data);
  }, true);
}

// The last picture of each session's terminal as it was when its pane went (the room was left):
// shown again at once when the pane comes back, over the new terminal until that one has redrawn
// from the kept output, so the room is drawn whole in its first frame instead of filling in.
const PICTURES_KEPT = 8;
const pictures = new Map<string, HTMLElement>();
function keepPicture(id: string, term: Terminal) {
  const element = term.element;
  if (!element) return;
  const picture = element.cloneNode(true) as HTMLElement;
  // Only a picture: nothing in it takes the keyboard, and it does not blink.
  picture.querySelectorAll('textarea').forEach((t) => t.remove());
  // Drawn as the terminal without the keyboard draws itself: no cursor of the focused kind.
  picture.classList.remove('focus');
  picture.querySelectorAll('.xterm-cursor').forEach((c) =>
    c.classList.remove('xterm-cursor', 'xterm-cursor-block', 'xterm-cursor-bar', 'xterm-cursor-underline', 'xterm-cursor-blink'));
  picture.classList.add('term-picture');
  picture.setAttribute('aria-hidden', 'true');
  picture.inert = true;
  pictures.delete(id);
  pictures.set(id, picture);
  while (pictures.size > PICTURES_KEPT) pictures.delete(pictures.keys().next().value!);
}

export interface TerminalViewProps {
  sessionId: string;
  // The screen's name when machine care lets go of it: the session's label.
  name?: string;
  // Whether the session's program still runs: an ended one is only shown, never resized or typed to.
  live: boolean;
  // Moves the keyboard into the terminal (as soon as it is open); `onFocused` says it happened.
  wantFocus: boolean;
  onFocused?: () => void;
  onLeave?: () => void;
  onFocusChange?: (focused: boolean) => void;
  // The person stopped the session: its end is told as theirs, before the program's own sentence.
  stoppedByYou?: boolean;
  // Who ended the session, when its record says: told instead of its program's exit code.
  endedBy?: SessionEnd | null;
  // Whether the pane is in sight (a room kept out of sight keeps its terminal as it is).
  inSight?: boolean;
}

// The pane each session's stream goes to: the program feeds only the pane that attached last. A
// pane kept out of sight while another pane took its session over attaches again once back in
// sight, and redraws from the kept output.
const feeding = new Map<string, object>();

// A session's terminal: attaches to its stream (the kept output, then live output), sends the
// person's typing and the pane's size, and fills its pane.
export function TerminalView(props: TerminalViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const termRef = useRef<Terminal | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const [ended, setEnded] = useState<{ code: number | null } | null>(null);
  const [letGo, setLetGo] = useState(false);
  const name = useRef(props.name ?? props.sessionId);
  name.current = props.name ?? props.sessionId;
  const leave = useRef(props.onLeave);
  leave.current = props.onLeave;
  const focusChange = useRef(props.onFocusChange);
  focusChange.current = props.onFocusChange;
  const wantFocus = useRef(props.wantFocus);
  wantFocus.current = props.wantFocus;
  const focused = useRef(props.onFocused);
  focused.current = props.onFocused;
  // Until the terminal has opened (once its font is in), the place it opens in holds the keyboard
  // asked for, rather than leave it on nothing (a pane that replaced the one the keyboard was in);
  // the terminal takes it from there as it opens.
  const takeFocus = () => {
    if (!wantFocus.current) return;
    if (!termRef.current?.element) {
      if (host.current && keyboardOnNothing()) {
        host.current.tabIndex = -1;
        host.current.focus({ preventScroll: true });
      }
      return;
    }
    termRef.current.focus();
    host.current?.removeAttribute('tabindex');
    focused.current?.();
  };

  const takeBack = useRef<() => void>(() => {});
  useEffect(() => {
    const id = props.sessionId;
    const me = {};
    let gone = false;
    setSaid(null);
    setEnded(null);
    setLetGo(false);
    let lastOutputAt = Date.now();
    const term = new Terminal({
      fontFamily: TERMINAL_FONT.family,
      fontSize: TERMINAL_FONT.size,
      lineHeight: TERMINAL_FONT.lineHeight,
      theme: THEME,
      cursorBlink: true,
      cursorInactiveStyle: 'outline',
      scrollback: 5000,
      // The Unicode handling below is the terminal's one proposed interface we use.
      allowProposedApi: true,
      disableStdin: !props.live,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    // Widths from Unicode 11's tables, as the agents' own terminals count them: an emoji or a CJK
    // character takes two cells, so what follows it is not drawn over it.
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = '11';
    termRef.current = term;

    // The picture kept from the last visit stands in until the terminal has redrawn (or for at most
    // a moment, when no redraw comes).
    let picture = host.current?.querySelector<HTMLElement>(':scope > .term-picture') ?? null;
    const showTerminal = () => {
      if (!picture) return;
      requestAnimationFrame(() => requestAnimationFrame(() => {
        picture?.remove();
        picture = null;
      }));
    };
    const pictureTimer = picture ? window.setTimeout(showTerminal, 1500) : undefined;
    // An ended session's screen keeps the width its program last drew at: laid out again at another
    // width, what it drew would break apart (a full-screen program's rules and columns, drawn by
    // cursor moves, do not reflow). A narrower pane scrolls it sideways; only its height follows the
    // pane, once its output is in. Null while the program runs, and the pane's size is the screen's.
    let kept: { cols: number } | null = null;
    let replayIn = false;
    // An ended session is only watched: its screen comes at the size its program last had, and its
    // output is held until that size is known, so it is laid out as it was drawn.
    let held: unknown[] | null = props.live ? null : [];
    const keepWidth = () => {
      kept = { cols: term.cols };
      host.current?.classList.add('is-kept-width');
    };
    const stream = new TerminalStream({
      reset: () => term.reset(),
      write: (data, parsed) => {
        lastOutputAt = Date.now();
        term.write(data, parsed && (() => {
          parsed();
          showTerminal();
        }));
      },
      exited: (code) => {
        resizes.stop();
        if (kept === null) {
          keepWidth();
          replayIn = true;
        }
        term.options.disableStdin = true;
        term.options.cursorBlink = false;
        if (!gone) {
          setSaid(null);
          setEnded({ code });
        }
      },
    });
    const tell = (error: unknown) => {
      if (!gone && !stream.hasEnded) setSaid(errorText(error));
    };
    const input = new InputQueue((data) => call('session_write', { id, data }), tell);
    const resizes = new ResizeSender(({ cols, rows }) => call('session_resize', { id, cols, rows }), tell);
    if (!props.live) resizes.stop();
    const events = channel((m) => (held ? held.push(m) : stream.receive(m)));

    term.attachCustomKeyEventHandler((e) => {
      const key = workbenchKey(e);
      if (key === null) return true;
      if (e.type === 'keydown') {
        if (key === 'copy') copyFrom(term);
        else if (key === 'paste') void pasteInto(term);
        else if (key === 'leave') leave.current?.();
      }
      // Copy, paste and leave end here; a room key goes on to the workbench.
      if (key !== 'room') e.preventDefault();
      return false;
    });
    answerOnlyLiveQueries(term.parser, () => stream.replaying);
    term.onData((data) => input.push(data));
    // The grid is on the page too, where the pane's size can be read against the program's.
    const showSize = () => {
      host.current?.setAttribute('data-cols', String(term.cols));
      host.current?.setAttribute('data-rows', String(term.rows));
    };
    term.onResize((size) => {
      showSize();
      resizes.want(size);
    });

    let observer: ResizeObserver | null = null;
    const fitNow = () => {
      const el = host.current;
      if (gone || !el || el.clientWidth === 0 || el.clientHeight === 0) return;
      if (kept === null) {
        fit.fit();
        return;
      }
      const rows = fit.proposeDimensions()?.rows;
      if (replayIn && rows !== undefined && rows > 1 && rows !== term.rows) term.resize(kept.cols, rows);
    };

    let watching: number | null = null;
    const watchEnded = () => {
      if (gone || !events) return;
      call('terminal_watch', { session: id, onEvent: events }).then(
        (answer) => {
          if (gone) {
            void call('terminal_unwatch', { session: id, watch: answer.watch }).catch(() => {});
            return;
          }
          watching = answer.watch;
          if (answer.cols > 1 && answer.rows > 1) term.resize(answer.cols, answer.rows);
          keepWidth();
          const waiting = held ?? [];
          held = null;
          waiting.forEach((m) => stream.receive(m));
          // Once what it drew is in, the screen's height follows the pane.
          term.write('', () => {
            replayIn = true;
            fitNow();
          });
        },
        tell,
      );
    };

    let attached = false;
    const attach = () => {
      if (gone || !events) return;
      if (!props.live) {
        watchEnded();
        return;
      }
      attached = true;
      feeding.set(id, me);
      call('session_attach', { id, onEvent: events }).then(
        // The terminal takes the pane's size once the pane shows its stream.
        () => resizes.want({ cols: term.cols, rows: term.rows }, true),
        tell,
      );
    };
    takeBack.current = () => {
      if (attached && feeding.get(id) !== me) attach();
    };

    // Cells are measured once the terminal font is in, or the grid would be worked out for the
    // fallback font.
    const fontReady = document.fonts
      ? Promise.all([
        document.fonts.load(`${TERMINAL_FONT.size}px "IBM Plex Mono"`),
        document.fonts.load(`600 ${TERMINAL_FONT.size}px "IBM Plex Mono"`),
      ]).catch(() => {})
      : Promise.resolve();
    fontReady.then(() => {
      if (gone || !host.current) return;
      term.open(host.current);
      // Under the picture until it has redrawn (it takes the keyboard meanwhile), and ahead of it in
      // the page, where what reads the screen finds the terminal itself.
      if (picture && term.element) host.current.insertBefore(term.element, picture);
      const textarea = term.textarea;
      textarea?.setAttribute('aria-label', 'Terminal input');
      textarea?.addEventListener('focus', () => focusChange.current?.(true));
      textarea?.addEventListener('blur', () => focusChange.current?.(false));
      if (textarea) commitsWithoutComposition(textarea, (data) => term.input(data, true));
      fitNow();
      showSize();
      let frame = 0;
      observer = new ResizeObserver(() => {
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(fitNow);
      });
      observer.observe(host.current);
      takeFocus();
      attach();
    });

    // Machine care may ask the window to let go of this screen while it is not on screen; the
    // session opened again shows it anew from the output the program keeps.
    const stop = () => {
      gone = true;
      if (feeding.get(id) === me) feeding.delete(id);
      window.clearTimeout(pictureTimer);
      picture?.remove();
      resizes.stop();
      observer?.disconnect();
      if (watching !== null) void call('terminal_unwatch', { session: id, watch: watching }).catch(() => {});
      events?.close();
      termRef.current = null;
      term.dispose();
    };
    const forget = keepScreen({
      name: name.current,
      onScreen: () => !!host.current && host.current.offsetParent !== null,
      ended: () => stream.hasEnded,
      lastOutputAt: () => lastOutputAt,
      // xterm keeps three 32-bit words a cell.
      bytes: () => term.buffer.normal.length * term.cols * 12,
      letGo: () => {
        pictures.delete(id);
        stop();
        setLetGo(true);
      },
    });

    return () => {
      forget();
      if (!gone) {
        // A picture still standing in means the terminal never redrew: the picture is kept as it is.
        if (picture === null) keepPicture(id, term);
        stop();
      }
    };
    // An ended session's pane is rebuilt only for another session, not when its record catches up.
  }, [props.sessionId]);

  // Before the picture is drawn: a room that comes back into sight is drawn with its terminal's
  // keyboard in it, not a frame later.
  useLayoutEffect(takeFocus, [props.wantFocus]);
  useEffect(() => {
    if (props.inSight !== false) takeBack.current();
  }, [props.inSight]);
  // Before the first paint, so the picture is in the room's first frame.
  useLayoutEffect(() => {
    const picture = pictures.get(props.sessionId);
    if (picture && host.current) host.current.appendChild(picture);
  }, [props.sessionId]);

  return (
    <div class="term-view" data-testid="terminal-view" data-session={props.sessionId}>
      <div class="term-host" ref={host} data-testid="terminal" />
      {letGo && (
        <p class="term-said" role="status" data-testid="terminal-let-go">
          This screen was let go of to free memory; open the session again to see it.
        </p>
      )}
      {(said || ended) && (
        <p class={said ? 'term-said answer-error' : 'term-said term-ended'} role="status" data-testid="terminal-said">
          {said ?? (
            <>
              {/* What ended it, rather than the code its end left the program with. */}
              {props.stoppedByYou || props.endedBy === 'person'
                ? <strong data-testid="stopped-by-you">You stopped it.</strong>
                : endedSentence({ live: false, exitCode: ended!.code, endedBy: props.endedBy }, ended!.code)}
            </>
          )}
        </p>
      )}
    </div>
  );
}
