// Runs functions a component exports under Node, through jco's transpile: the second opinion the
// host's own canonical ABI is checked against.
//   node run-component.mjs COMPONENT.wasm CALLS.json RESULTS.json
// CALLS.json: {"interface": "morvik:echo/echo", "calls": [{"func": "echo-host-error", "args": [...]}, ...]}
// Values are jco's JavaScript values in JSON, with {"$u64": "digits"} for 64-bit integers and
// {"$bytes": "hex"} for byte lists; the results are written as one JSON array in the same form.
import { transpile } from '@bytecodealliance/jco';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';

const revive = (_, v) => {
  if (v && typeof v === 'object' && '$u64' in v) return BigInt(v.$u64);
  if (v && typeof v === 'object' && '$bytes' in v) return Uint8Array.from(Buffer.from(v.$bytes, 'hex'));
  return v === null ? undefined : v;
};
const replace = (_, v) => {
  if (typeof v === 'bigint') return { $u64: v.toString() };
  if (v instanceof Uint8Array) return { $bytes: Buffer.from(v).toString('hex') };
  return v === undefined ? null : v;
};

const spec = JSON.parse(readFileSync(process.argv[3], 'utf8'), revive);
const dir = mkdtempSync(join(tmpdir(), 'component-js-'));
try {
  const { files } = await transpile(readFileSync(process.argv[2]), { name: 'component', instantiation: { tag: 'async' } });
  for (const [name, bytes] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, name)), { recursive: true });
    writeFileSync(join(dir, name), bytes);
  }
  const { instantiate } = await import(pathToFileURL(join(dir, 'component.js')));
  const imports = new Proxy({}, { get: () => ({}) });
  const instance = await instantiate((name) => WebAssembly.compile(readFileSync(join(dir, name))), imports);
  const api = instance[spec.interface];
  const camel = (s) => s.replace(/-([a-z0-9])/g, (_, c) => c.toUpperCase());
  const results = spec.calls.map((c) => api[camel(c.func)](...c.args));
  writeFileSync(process.argv[4], JSON.stringify(results, replace));
} finally {
  rmSync(dir, { recursive: true, force: true });
}
