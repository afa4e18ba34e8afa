// The counts beside a room's name in the rail, drawn from the first frame on, before the rooms'
// own code is in.

import { useCommand } from './store';

// The number of open inbox cards.
export function InboxCount() {
  const list = useCommand('inbox_list', 'inbox-changed');
  const open = (list.value ?? []).filter((c) => c.answer === null).length;
  if (open === 0) return null;
  return <span class="rail-count" data-testid="inbox-count" aria-label={`${open} open`}>{open}</span>;
}

// The number of installed extensions the library has an update for.
export function ExtensionsUpdatesCount() {
  const updates = useCommand('store_updates', 'store-updates');
  const count = updates.value?.ids.length ?? 0;
  if (count === 0) return null;
  return <span class="rail-count" data-testid="extensions-updates" aria-label={`${count} updates`}>{count}</span>;
}
