/*
 * Builds two JavaScript programs as C++ strings, each made of the same identity function followed
 * by its own top-level code. Both take folders from process.argv, import modules out of the
 * serving folder by file URL, and write their answer as one line of JSON on standard output.
 * Outcomes a caller has to tell apart, such as an unavailable identity, a refused brain root, a
 * missing ledger or a damaged one, travel as data with exit code 0. A ledger error without a
 * described damage goes to standard error with exit code 1 instead.
 */
#include "engine/node-bridge/oracle_scripts.hpp"

#include <string_view>

namespace morvik::engine {

namespace {

// An update-check.mjs that cannot be imported gives a null identity and an empty manifest, not a
// failure. The engines' own installedIdentity wins when it is exported; otherwise the identity is
// the SHA-256 of the [name, value] pairs whose custody rule claims the release. Names are sorted
// first, so {b: 2, a: 1} and {a: 1, b: 2} both hash [["a",1],["b",2]]. A missing or malformed
// brain-kit.json just leaves customerOwned empty, and its byte order mark is cut because
// JSON.parse rejects one. What the kit's functions throw is not caught here and ends the script.
constexpr std::string_view k_identity_function = R"js(
import { readFileSync, existsSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

async function engineIdentity(folder) {
  let kit;
  try {
    kit = await import(pathToFileURL(join(folder, 'update-check.mjs')).href);
  } catch {
    return { identity: null, manifest: {} };
  }
  const manifest = typeof kit.buildKitManifest === 'function' ? await kit.buildKitManifest(folder) : {};
  let customerOwned = [];
  try {
    let text = readFileSync(join(folder, 'brain-kit.json'), 'utf8');
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    const stamp = JSON.parse(text);
    if (Array.isArray(stamp?.customerOwned)) customerOwned = stamp.customerOwned;
  } catch {}
  if (typeof kit.installedIdentity === 'function') {
    return { identity: await kit.installedIdentity(folder, customerOwned), manifest };
  }
  let custody;
  try {
    custody = await import(pathToFileURL(join(folder, 'installed-manifest.mjs')).href);
  } catch {
    return { identity: null, manifest };
  }
  if (typeof custody.fileCustody !== 'function' || typeof kit.buildKitManifest !== 'function') {
    return { identity: null, manifest };
  }
  const names = Object.keys(manifest)
    .filter((name) => custody.fileCustody(name, { customerOwned })?.rule?.releaseClaim === true)
    .sort();
  const pairs = names.map((name) => [name, manifest[name]]);
  // node:crypto is loaded only here, where the identity is worked out from the manifest itself.
  const { createHash } = await import('node:crypto');
  return { identity: createHash('sha256').update(JSON.stringify(pairs), 'utf8').digest('hex'), manifest };
}
)js";

}  // namespace

const std::string& identity_script() {
  // Under `node -e` there is no script path in process.argv, so index 1 is already the first
  // argument. The string is static, so the returned reference stays valid between calls.
  static const std::string script = std::string(k_identity_function) + R"js(
const serving = await engineIdentity(process.argv[1]);
process.stdout.write(JSON.stringify({ identity: serving.identity, manifest: serving.manifest, other: null }) + '\n');
)js";
  return script;
}

const std::string& decisions_script() {
  // Functions that the serving engines may lack are tested with typeof first: without them the
  // root stays '.ai', the position null and the retirement lists empty. JSON.stringify drops
  // undefined values, so a record carries just the keys its engine set. The ledger path is printed
  // relative with forward slashes: /r/.ai/DECISIONS-LEDGER.md in /r becomes
  // .ai/DECISIONS-LEDGER.md. activeNow passes the current time to the in-force function, while
  // activeEver passes none.
  static const std::string script = std::string(k_identity_function) + R"js(
const [servingFolder, repository] = process.argv.slice(1);
const engine = await engineIdentity(servingFolder);
const correct = await import(pathToFileURL(join(servingFolder, 'brain-correct.mjs')).href);
let root = '.ai';
if (existsSync(join(servingFolder, 'filesystem-authority.mjs'))) {
  const authority = await import(pathToFileURL(join(servingFolder, 'filesystem-authority.mjs')).href);
  if (typeof authority.declaredBrainRoot === 'function') {
    const declared = await authority.declaredBrainRoot(repository);
    if (declared?.refused) {
      const refused = { outcome: declared.configOutcome ?? null, configured: declared.configured ?? null };
      process.stdout.write(JSON.stringify({ engine, refused }) + '\n');
      process.exit(0);
    }
    if (typeof declared?.rootName === 'string' && declared.rootName !== '') root = declared.rootName;
  }
}
const ledgerPath = join(repository, root, 'DECISIONS-LEDGER.md');
if (!existsSync(ledgerPath)) {
  const empty = { engine, ledger: null, records: [], superseded: [], activeNow: [], activeEver: [] };
  process.stdout.write(JSON.stringify(empty) + '\n');
  process.exit(0);
}
const ledger = relative(repository, ledgerPath).split(sep).join('/');
let records;
let ledgerBytes = null;
try {
  ledgerBytes = readFileSync(ledgerPath);
  records = correct.parseCommitments(ledgerBytes.toString('utf8'), ledger);
} catch (error) {
  // A file that is no longer the decisions record: its damage is the answer, not a stack trace.
  const damage = error?.damage;
  if (typeof damage?.kind !== 'string' || typeof damage?.detail !== 'string') {
    process.stderr.write(String(error?.message ?? error).split('\n')[0] + '\n');
    process.exit(1);
  }
  // Where a corrupt file's damage stands, read from its bytes, when the engines can tell.
  let position = null;
  if (damage.kind === 'ledger-corrupt' && typeof correct.nonTextPosition === 'function')
    position = correct.nonTextPosition(ledgerBytes);
  process.stdout.write(JSON.stringify({ engine, ledger, damage: { kind: damage.kind, detail: damage.detail, position } }) + '\n');
  process.exit(0);
}
// The records in force, as the decisions listing counts them: the binding set where the engines
// name it, their active commitments otherwise.
const inForce = typeof correct.bindingSet === 'function' ? correct.bindingSet : correct.activeCommitments;
const keys = ['id', 'heading', 'position', 'why', 'when', 'until', 'by', 'standing', 'at', 'captured', 'status',
  'warrant', 'supersedes'];
const ids = (list) => [...list].map((record) => (typeof record === 'string' ? record : record.id));
process.stdout.write(JSON.stringify({
  engine,
  ledger,
  records: records.map((record) => Object.fromEntries(keys.map((key) => [key, record[key]]))),
  superseded: ids(correct.supersededIds(records)),
  activeNow: ids(inForce(records, new Date().toISOString())),
  activeEver: ids(inForce(records)),
  retired: typeof correct.retiredIds === 'function' ? ids(correct.retiredIds(records)) : [],
  retirements: typeof correct.retirementIds === 'function' ? ids(correct.retirementIds(records)) : [],
}) + '\n');
)js";
  return script;
}

}  // namespace morvik::engine
