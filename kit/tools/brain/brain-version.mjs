// brain:version: the kit release this brain is running, as its install stamp declares it.
// Prints the version alone (`--json`: `{"version": …}`); exit 1 when the stamp names none.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readStamp } from './filesystem-authority.mjs';

const stampPath = join(dirname(fileURLToPath(import.meta.url)), 'brain-kit.json');
const stamp = readStamp(stampPath);
const version = stamp !== null && typeof stamp === 'object' && typeof stamp.version === 'string' ? stamp.version : null;
const json = process.argv.slice(2).includes('--json');
if (json) process.stdout.write(JSON.stringify({ version }) + '\n');
else if (version !== null) process.stdout.write(version + '\n');
else process.stderr.write('tools/brain/brain-kit.json declares no kit version, so none can be named.\n');
process.exitCode = version === null ? 1 : 0;
