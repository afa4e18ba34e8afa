// Whether the Team room is on screen. The room stays in the page once it has been visited, so that
// coming back to it shows it as it was, at once; while it is out of sight nothing in it asks the
// program for anything on a timer, and what it shows is asked again once when it is back.

import { createContext } from 'preact';
import { useContext, useEffect, useRef } from 'preact/hooks';

export const RoomShown = createContext(true);

export const useRoomShown = (): boolean => useContext(RoomShown);

// Calls `again` each time the room comes back into sight (not when it is first shown).
export function useShownAgain(again: () => void): void {
  const shown = useRoomShown();
  const was = useRef(shown);
  const call = useRef(again);
  call.current = again;
  useEffect(() => {
    if (shown && !was.current) call.current();
    was.current = shown;
  }, [shown]);
}
