// Writes src/generated/command-names.ts from the program's one list of command names
// (ide/command/command_names.inc), so that `commands.ts` can only name commands the program's table
// holds: run before the interface is type-checked or built.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const list = readFileSync(join(ui, '..', 'ide', 'command', 'command_names.inc'), 'utf8');
const names = [];
for (const line of list.split('\n')) {
  const entry = /^"([a-z0-9_]+)",$/.exec(line.trim());
  if (entry) names.push(entry[1]);
  else if (line.trim() !== '' && !line.trim().startsWith('//')) throw new Error(`command_names.inc: cannot read "${line}"`);
}
const text = '// Made by scripts/command-names.mjs from ide/command/command_names.inc; not kept in git.\n\n' +
  'export type NativeCommandName =\n' + names.map((n) => `  | '${n}'`).join('\n') + ';\n';
const out = join(ui, 'src', 'generated', 'command-names.ts');
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, text);
