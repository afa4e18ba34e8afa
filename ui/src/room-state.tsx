// Whether a room's part is built, told by what its command answers, and the calm empty state of a
// room that is not. The program answers "This part of Morvik is not built yet." for a command
// whose part is missing; once a later version answers the command, the mark in the rail and the
// empty state go by themselves.

import { useEffect, useState } from 'preact/hooks';
import { isNative } from './bridge';
import { NOT_BUILT_YET } from './commands';
import type { RoomProbe } from './rooms';
import { type Snapshot, storeFor } from './store';

export type Built = 'asking' | 'not-built' | 'built' | 'failed';

// How a room stands from its command's reading: not read yet, not built, answered, or refused for
// another reason (which the room shows as written).
export function builtOf(reading: Snapshot<unknown> | null): Built {
  if (reading === null) return 'built';
  if (!reading.loaded) return 'asking';
  if (reading.error === NOT_BUILT_YET) return 'not-built';
  return reading.error === null ? 'built' : 'failed';
}

const NONE: Snapshot<unknown> = { value: null, error: null, loaded: false };

// The event that announces a change of a probe's list where a room shows that list: the rail's mark,
// the rail's count and the room itself then share one reading of it.
const PROBE_EVENTS: Partial<Record<RoomProbe, string>> = {
  inbox_list: 'inbox-changed',
  extensions_list: 'extensions-changed',
};

// The store of a room's command, shared with every other part of the window that shows its list.
export function probeStore(probe: RoomProbe, project?: string) {
  return storeFor(probe, PROBE_EVENTS[probe] ?? null, (project === undefined ? {} : { project }) as never);
}

// The shared reading of a room's command (read once per window), or null for a room without one.
export function useProbe(probe: RoomProbe | undefined, project?: string): Snapshot<unknown> | null {
  const store = probe && isNative() ? probeStore(probe, project) : null;
  const [reading, setReading] = useState<Snapshot<unknown>>(store?.current ?? NONE);
  useEffect(() => {
    if (!store) return;
    setReading(store.current);
    return store.watch(setReading);
  }, [store]);
  if (!probe) return null;
  // Outside the program nothing can be asked: the room is shown as it will be.
  return store ? reading : { value: null, error: NOT_BUILT_YET, loaded: true };
}

// The empty state of a room whose part is not built: what it will hold, and the program's sentence.
export function NotBuilt(props: { holds?: string }) {
  return (
    <div class="not-built" data-testid="room-not-built">
      <span class="not-built-mark" aria-hidden="true" />
      <div>
        {props.holds && <p class="not-built-holds">{props.holds}</p>}
        <p class="not-built-sentence">{NOT_BUILT_YET}</p>
      </div>
    </div>
  );
}

// What a probed room shows until its own view comes: the empty state, a refusal as written, or the
// answer behind a disclosure.
export function ProbedRoom(props: { reading: Snapshot<unknown>; holds?: string }) {
  const r = props.reading;
  switch (builtOf(r)) {
    case 'asking':
      return null;
    case 'not-built':
      return <NotBuilt holds={props.holds} />;
    case 'failed':
      return <p class="answer-error" role="status" data-testid="room-answer">{r.error}</p>;
    case 'built':
      return (
        <details class="details" data-testid="room-answer">
          <summary>What the program answers here</summary>
          <pre class="answer mono">{JSON.stringify(r.value, null, 2)}</pre>
        </details>
      );
  }
}
