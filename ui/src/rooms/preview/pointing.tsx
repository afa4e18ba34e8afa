// Pointing at an element of a page (a preview's, or a design frame's) from the keyboard: "Pick an
// element" starts pointing in the page and puts the keyboard on the pointing keys, where ↑ ↓ ← →
// choose, Enter picks and Escape stops; "Stop pointing" stops too and gives the keyboard back. A
// pick made with the mouse in the page ends the pointing as well. Keys pressed quickly reach the
// page in the order they were pressed, and those pressed after the one that ended pointing do not.

import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, listen } from '../../bridge';
import { call, type PointingKey, type PreviewPick } from '../../commands';
import { returnFocusNextFrame } from '../../focus';
import { inTurns } from '../../turns';

// The key a pressed key stands for while pointing, or null for any other key.
export function pointingKey(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'altKey' | 'metaKey'>): PointingKey | null {
  if (e.ctrlKey || e.altKey || e.metaKey) return null;
  const keys: PointingKey[] = ['Enter', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];
  return keys.find((k) => k === e.key) ?? null;
}

// Whether a pick is the end of pointing in the page `id` (a preview's id or a frame's key).
export function endsPointing(pick: PreviewPick, id: string): boolean {
  return (pick.frame ?? pick.preview) === id && pick.command === null;
}

export function Pointing(props: { id: string; disabled?: boolean; testid: string; onSaid: (said: string | null) => void }) {
  const [pointing, setPointing] = useState(false);
  const still = useRef(false);
  still.current = pointing;
  const start = useRef<HTMLButtonElement>(null);
  const keys = useRef<HTMLDivElement>(null);
  const inTurn = useRef(inTurns()).current;
  // The keyboard goes back to "Pick an element" when it was on the pointing keys.
  const stopHere = () => {
    still.current = false;
    setPointing(false);
    returnFocusNextFrame(() => start.current);
  };
  useEffect(() => listen<PreviewPick>('preview-picked', (pick) => { if (endsPointing(pick, props.id)) stopHere(); }),
    [props.id]);
  useEffect(() => { if (pointing) keys.current?.focus(); }, [pointing]);
  // Pointing stops when the page goes from the room.
  useEffect(() => () => { if (still.current) void call('preview_unpoint', { id: props.id }).catch(() => {}); },
    [props.id]);

  const point = () => call('preview_point', { id: props.id })
    .then(() => { props.onSaid(null); setPointing(true); }, (e) => props.onSaid(errorText(e)));
  const unpoint = () => call('preview_unpoint', { id: props.id })
    .then(() => { props.onSaid(null); stopHere(); }, (e) => props.onSaid(errorText(e)));
  const onKeyDown = (e: KeyboardEvent) => {
    const key = pointingKey(e);
    if (!key) return;
    e.preventDefault();
    e.stopPropagation();
    void inTurn(() => {
      if (!still.current) return Promise.resolve();
      return call('preview_point_key', { id: props.id, key }).then((pointed) => {
        props.onSaid(null);
        if (!pointed) stopHere();
      }, (err) => props.onSaid(errorText(err)));
    });
  };

  if (!pointing) {
    return (
      <button ref={start} class="qbtn" type="button" data-testid={props.testid} disabled={props.disabled}
        onClick={() => void point()}>Pick an element</button>
    );
  }
  return (
    <span class="pointing">
      <div ref={keys} class="pointing-keys dim" tabIndex={0} role="group" data-testid="pointing-keys"
        aria-label="Pointing in the page: arrows choose, Enter picks, Escape stops" onKeyDown={onKeyDown}>
        ↑ ↓ ← → choose · Enter picks · Escape stops
      </div>
      <button class="qbtn" type="button" data-testid="pointing-stop" onClick={() => void unpoint()}>Stop pointing</button>
    </span>
  );
}
