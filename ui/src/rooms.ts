// The rooms of the workbench. Each later part of Morvik fills its room; until then a room says
// what it will hold and what its first command answers.

import type { CommandName } from './commands';

type RoomProbe = Extract<CommandName, 'projects_list' | 'sessions_list' | 'inbox_list' | 'board_list' |
  'checkpoints_list' | 'previews_list' | 'tokens_view' | 'care_look' | 'keys_get'>;

export interface Room {
  id: string;
  name: string;
  hint: string;
  // The command that lists what the room shows; called to show its answer as sent.
  probe: RoomProbe;
  glyph: string;
}

export const ROOMS: Room[] = [
  { id: 'projects', name: 'Projects', glyph: 'P', probe: 'projects_list',
    hint: 'Your projects and their repositories, where they came from and how each one stands.' },
  { id: 'team', name: 'Team', glyph: 'T', probe: 'sessions_list',
    hint: 'The orchestrators and helpers at work, their seats, accounts and terminals.' },
  { id: 'inbox', name: 'Inbox', glyph: 'I', probe: 'inbox_list',
    hint: 'Questions, approvals and notes from your agents, waiting for your answer.' },
  { id: 'board', name: 'Board', glyph: 'B', probe: 'board_list',
    hint: 'The work board: what each agent is doing, waiting on and has finished.' },
  { id: 'landing', name: 'Landing', glyph: 'L', probe: 'checkpoints_list',
    hint: 'Finished work on its way in: checks, merges, checkpoints and step diffs.' },
  { id: 'preview', name: 'Preview', glyph: 'V', probe: 'previews_list',
    hint: 'Your application running, with its pages, console and element picking.' },
  { id: 'design', name: 'Design', glyph: 'D', probe: 'tokens_view',
    hint: 'The look check and the design room: screenshots, styles and tokens.' },
  { id: 'machine', name: 'Machine', glyph: 'M', probe: 'care_look',
    hint: 'Disk space, caches, stray processes and the one build at a time.' },
  { id: 'settings', name: 'Settings', glyph: 'S', probe: 'keys_get',
    hint: 'Window, keys, accounts, updates and diagnostics.' },
];
