// Connecting a repository's agents to its brain, from the repository's brain panel: first what it
// would write (the kit's marked block in each agent's instruction file), then Connect on the
// person's tap, with what was committed; and which copy of the kit this program carries.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { type AdoptionSurface, type KitState, call } from '../commands';
import { connectedLine, kitLines, surfaceLine } from './adoption';

export function ConnectAgents(props: { path: string }) {
  const [open, setOpen] = useState(false);
  const [surfaces, setSurfaces] = useState<AdoptionSurface[] | null>(null);
  const [said, setSaid] = useState<{ text: string; bad: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const [connected, setConnected] = useState(false);
  // Once connected, the button that did it is gone: the keyboard goes to what it answered.
  const saidLine = useRef<HTMLParagraphElement>(null);
  useEffect(() => { if (connected) saidLine.current?.focus(); }, [connected]);
  const connectButton = useRef<HTMLButtonElement>(null);
  const openButton = useRef<HTMLButtonElement>(null);

  const look = () => {
    setOpen(true);
    setSaid(null);
    setSurfaces(null);
    call('adoption_connect_plan', { path: props.path }).then(setSurfaces, (e) => setSaid({ text: errorText(e), bad: true }));
  };
  useEffect(() => { if (surfaces && surfaces.length > 0) connectButton.current?.focus(); }, [surfaces]);
  const connect = () => {
    setBusy(true);
    setSaid(null);
    call('adoption_connect', { path: props.path }).then(
      (c) => { setSaid({ text: connectedLine(c), bad: false }); setSurfaces(null); setConnected(true); },
      (e) => setSaid({ text: errorText(e), bad: true }),
    ).finally(() => setBusy(false));
  };

  return (
    <div class="connect-agents" data-testid="connect-agents"
      onKeyDown={(e) => {
        if (e.key !== 'Escape' || !open || busy) return;
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
        openButton.current?.focus();
      }}>
      {!connected && <div class="form-row">
        <span>Its agents do not read its decisions yet.</span>
        <button class="btn" ref={openButton} data-testid="connect-look" disabled={busy} onClick={look}>
          Connect the agents…
        </button>
      </div>}
      {open && surfaces !== null && surfaces.length === 0 && (
        <p class="dim" data-testid="connect-none">The kit would write into no agent's file here.</p>
      )}
      {open && surfaces !== null && surfaces.length > 0 && (
        <div data-testid="connect-plan">
          <p class="dim">Connecting writes the kit's marked block, then commits only those files:</p>
          <ul class="adoption-list">
            {surfaces.map((s) => <li key={s.path} data-surface={s.path}>{surfaceLine(s)}</li>)}
          </ul>
          <div class="button-row">
            <button class="btn btn-primary" ref={connectButton} data-testid="connect-go" disabled={busy} onClick={connect}>
              {busy ? 'Connecting…' : 'Connect'}
            </button>
            <button class="qbtn" disabled={busy} onClick={() => { setOpen(false); openButton.current?.focus(); }}>Not now</button>
          </div>
        </div>
      )}
      {said && (
        <p class={said.bad ? 'answer-error' : 'answer'} role="status" data-testid="connect-said" tabIndex={-1}
          ref={saidLine}>{said.text}</p>
      )}
    </div>
  );
}

// Which copy of the brain kit this program carries, and how long its uses have been taking; read
// when the person opens it.
export function KitFacts() {
  const [state, setState] = useState<KitState | null>(null);
  const [said, setSaid] = useState<string | null>(null);
  const read = (e: Event) => {
    if (!(e.currentTarget as HTMLDetailsElement).open || state) return;
    call('kit_state').then(setState, (err) => setSaid(errorText(err)));
  };
  return (
    <details class="details" data-testid="kit-facts" onToggle={read}>
      <summary>The kit Morvik carries</summary>
      {state && <ul class="adoption-list">{kitLines(state).map((l) => <li key={l}>{l}</li>)}</ul>}
      {said && <p class="answer-error" role="status">{said}</p>}
    </details>
  );
}
