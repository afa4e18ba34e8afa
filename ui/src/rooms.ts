// The rooms of the workbench. A room whose part is not built yet says so calmly, and the rail marks
// it; the mark and the empty state follow what the room's command answers, so they go by
// themselves once the program answers it.

import type { CommandName } from './commands';

export type RoomProbe = Extract<CommandName, 'inbox_list' | 'previews_list' |
  'care_look' | 'keys_get' | 'plan_get' | 'files_roots' | 'connectors_view' | 'extensions_list'>;

export interface Room {
  id: string;
  name: string;
  hint: string;
  // The command whose answer tells whether the room's part is built; none for a room with a view of
  // its own.
  probe?: RoomProbe;
  glyph: string;
}

export const ROOMS: Room[] = [
  { id: 'projects', name: 'Projects', glyph: 'P',
    hint: 'Your projects and their repositories, where they came from and how each one stands.' },
  { id: 'team', name: 'Team', glyph: 'T',
    hint: 'The orchestrators and helpers at work, their seats, accounts and terminals.' },
  { id: 'inbox', name: 'Inbox', glyph: 'I', probe: 'inbox_list',
    hint: 'Questions, approvals and notes from your agents, waiting for your answer.' },
  { id: 'board', name: 'Board', glyph: 'B',
    hint: 'The work board: what each agent is doing, waiting on and has finished.' },
  { id: 'landing', name: 'Landing', glyph: 'L',
    hint: 'Finished work on its way in: checks, merges, checkpoints and step diffs.' },
  { id: 'preview', name: 'Preview', glyph: 'V', probe: 'previews_list',
    hint: 'Your application running, with its pages, console and element picking.' },
  { id: 'look', name: 'Look', glyph: 'K',
    hint: 'The look check and the style room: your pages at set sizes beside approved screenshots, their styles and design tokens.' },
  { id: 'machine', name: 'Machine', glyph: 'M',
    hint: 'Crashes and notes to send, the sessions\' processes and their memory, and the one build at a time.' },
  { id: 'settings', name: 'Settings', glyph: 'S',
    hint: 'Who you are, the window, keys, accounts, updates and diagnostics.' },
  { id: 'extensions', name: 'Extensions', glyph: 'X', probe: 'extensions_list',
    hint: 'The extensions installed on this computer, what they do here, and the store they come from.' },
];
