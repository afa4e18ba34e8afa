// Every command the program answers is one the person can reach from the window: each name of the
// program's command list is called somewhere in the interface's own code (tests, the table in
// commands.ts and the generated names left out, and comments too), unless it is on the short list
// below of commands that belong to another caller.

import { describe, expect, it } from 'vitest';
import list from '../../ide/command/command_names.inc?raw';

const sources = import.meta.glob<string>(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts', '!./**/*.test.tsx',
  '!./commands.ts', '!./generated/**'], { query: '?raw', import: 'default', eager: true });

// Commands whose callers are not the person's window. Each line says whose it is.
const OTHER_CALLERS: Record<string, string> = {
  // The system's build as a Windows window names it. On Linux it is the third number of the kernel's
  // release, which tells the person nothing: the Machine room names the version of Morvik instead.
  windows_build: 'a window on Windows, where the system has a build number the person knows',
  // Carrying a running agent on under another account, or its work on in another app: this build
  // refuses both, in the program's words, so the window offers neither; the commands answer a
  // caller that asks all the same.
  session_switch_account: 'no caller in this build: its answer is always the refusal',
  session_carry_on: 'no caller in this build: its answer is always the refusal',
};

const NAME = "'([a-z0-9_]+)'";

// How the interface calls a command by name: directly, through a shared reading, or choosing
// between two names.
const CALL_FORMS = [
  new RegExp(`\\b(?:call|useCommand|storeFor)\\(\\s*${NAME}`, 'g'),
  new RegExp(`\\bcall\\([^,()]*\\?\\s*${NAME}\\s*:\\s*${NAME}`, 'g'),
];

// The few places that hold a name and pass it on to `call`, each known only in its own file.
const PASSED_ON: [file: string, form: RegExp][] = [
  // A room's reading, through the room's probe (rooms.ts, project-rooms.ts, room-state.tsx).
  ['./rooms.ts', new RegExp(`\\bprobe:\\s*${NAME}`, 'g')],
  ['./project-rooms.ts', new RegExp(`\\bprobe:\\s*${NAME}`, 'g')],
  // The viewer's readings, through the caller it is given.
  ['./viewer.tsx', new RegExp(`\\bask\\(\\s*${NAME}`, 'g')],
  // The record's tabs, each read by its own command.
  ['./records.ts', new RegExp(`\\btab:\\s*${NAME}`, 'g')],
  // An account's changes, run by the panel's one runner.
  ['./accounts-panel.tsx', new RegExp(`\\brun\\(\\s*${NAME}`, 'g')],
  // A project list's changes, made by the room's one changer.
  ['./rooms/projects/projects-room.tsx', new RegExp(`\\bchange\\((?:''|\\w+|\\w+\\([^()]*\\)),\\s*${NAME}`, 'g')],
  // The start form's three ways of starting a session.
  ['./rooms/team/sessions.ts', new RegExp(`\\bcommand:\\s*${NAME}`, 'g')],
];

// The text without its comments (a `//` inside a string, as in an address, is not one).
function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[\s;{}()])\/\/.*$/gm, '$1');
}

// The names the interface's code calls, by the forms above.
function calledNames(files: Record<string, string>): Set<string> {
  const called = new Set<string>();
  const take = (text: string, form: RegExp) => {
    for (const m of text.matchAll(form)) for (const name of m.slice(1)) if (name) called.add(name);
  };
  for (const [file, source] of Object.entries(files)) {
    const text = withoutComments(source);
    for (const form of CALL_FORMS) take(text, form);
    for (const [own, form] of PASSED_ON) if (own === file) take(text, form);
  }
  return called;
}

const commandList = (text: string): string[] =>
  text.split('\n').map((line) => /^"([a-z0-9_]+)",$/.exec(line.trim())?.[1]).filter((n): n is string => !!n);

describe('every command is within the person\'s reach', () => {
  it('knows the call forms, and not a name that only stands in a comment or a type', () => {
    const called = calledNames({
      './a.tsx': "call('layout_get', { project });\ncall(on ? 'away_withdraw' : 'away_grant', args);\n" +
        "const x = useCommand('keys_get', null); storeFor('store_updates', 'store-updates');\n" +
        "// call('keys_set', {})\n/* useCommand('keys_reset') */ const u = 'https://example.com'; // call('person_set')\n" +
        "type T = ArgsOf<'account_choose'>; run('account_add');",
      './accounts-panel.tsx': "props.run('account_rename', { id });",
      './rooms.ts': "{ id: 'inbox', probe: 'inbox_list' }",
    });
    expect([...called].sort()).toEqual(['account_rename', 'away_grant', 'away_withdraw', 'inbox_list', 'keys_get',
      'layout_get', 'store_updates']);
  });

  it('calls every command of the program\'s list, other callers\' own aside', () => {
    const names = commandList(list);
    expect(names.length).toBeGreaterThan(0);
    const called = calledNames(sources);
    const unreached = names.filter((n) => !called.has(n) && !(n in OTHER_CALLERS));
    expect(unreached).toEqual([]);
    // The list of other callers names only commands that exist and that nothing calls.
    expect(Object.keys(OTHER_CALLERS).filter((n) => !names.includes(n) || called.has(n))).toEqual([]);
  });
});
