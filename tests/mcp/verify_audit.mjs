// Checks an audit log from outside the program: every line's hash is the SHA-256 of the line with
// its hash emptied, and every line's `prev` is the hash of the line before it ("genesis" for the
// first). Prints "N lines, one chain" and exits 0, or names the first broken line and exits 1.
//
//   node verify_audit.mjs path/to/audit.jsonl
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

const lines = readFileSync(process.argv[2], 'utf8').split('\n');
if (lines.at(-1) === '') lines.pop();
let previous = 'genesis';
for (const [index, line] of lines.entries()) {
  const where = `line ${index + 1}`;
  const tail = /,"hash":"([0-9a-f]{64})"\}$/.exec(line);
  if (!tail) fail(`${where} does not end with a hash`);
  const emptied = line.slice(0, tail.index) + ',"hash":""}';
  const digest = createHash('sha256').update(emptied, 'utf8').digest('hex');
  if (digest !== tail[1]) fail(`${where} hashes to ${digest}, not ${tail[1]}`);
  const entry = JSON.parse(line);
  const keys = Object.keys(entry).join(',');
  if (keys !== 'at,session,label,tool,repository,verdict,words,prev,hash') fail(`${where} has the keys ${keys}`);
  if (entry.prev !== previous) fail(`${where} links to ${entry.prev}, not ${previous}`);
  previous = entry.hash;
}
console.log(`${lines.length} lines, one chain`);

function fail(message) {
  console.log(message);
  process.exit(1);
}
