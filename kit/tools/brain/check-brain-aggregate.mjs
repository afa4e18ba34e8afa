// The stage of brain:check that check-brain.mjs starts: it runs every guard the kit ships to the
// end, examines the install under tools/brain/ (its files against the digests recorded at install,
// the guards that no longer hand over to the shared guard module, an unfinished upgrade, the agent
// surfaces whose managed block is gone, the authorities no longer wired) and folds it all into one
// report with a severity, an exit code and a certification. Every guard runs before one verdict
// is derived, so an attention never hides a blocking; "we could not look" is never a pass.

import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { lstatSync, readdirSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { unwiredAuthorities } from './authority-registry.mjs';
import { BRAIN_CHECK_GUARDS, BRAIN_RUNTIME_FILES, byteOrder, isInsidePath } from './brain-guards.mjs';
import { brainRootOrigin, readJsonFile } from './filesystem-authority.mjs';
import { declaredFiles, ENTRY_POINT_MODULE_KINDS, filesOfKind, kitFileKind, RETIRED_ENTRY_POINTS } from './installed-manifest.mjs';
import { SURFACES } from './agent-surfaces.mjs';
import { sweepKitLeftovers, unfinishedKitOperationBlock, unfinishedKitOperations } from './customer-write.mjs';
import { trimJs } from './ledger-grammar.mjs';
import { contentIdentity, fileTextDigest, textDigest } from './update-check.mjs';

/** The protocol the launcher and this stage speak; a launcher refuses a stage that speaks another. */
export const HANDSHAKE_PROTOCOL = 'morvik/brain-check/1';

const OWN_FOLDER = dirname(fileURLToPath(import.meta.url));
const FILE_LIMIT = 16 << 20;
const SURFACE_LIMIT = 64 << 20;
const GUARD_OUTPUT_LIMIT = 32 << 20;
const GUARD_FLOOR_LENGTH = 1000;
const CUSTOMER_DATA = 'reference-anchors.json';
const GUARD_FILES = BRAIN_CHECK_GUARDS.map((g) => g.script);
const WALK_ROOTS = [...BRAIN_RUNTIME_FILES, ...GUARD_FILES, 'check-brain.mjs', 'check-brain-aggregate.mjs', 'brain-guards.mjs'];
const WRITER_FLOOR = ['brain-upgrade.mjs', 'brain-adopt.mjs'];
const ENTRY_POINT_FLOOR = ENTRY_POINT_MODULE_KINDS.flatMap((kind) => filesOfKind(kind));
const BAD_STATES = new Set(['stripped', 'ambiguous', 'unreadable']);

const MODULE_IMPORT = /(?:from|import)\s*\(?\s*["'`]\.\/((?:[A-Za-z0-9_.@-]|[^\x00-\x7f])+\.mjs)["'`]/g;
const KIT_DATA_REFERENCE = /tools\/brain\/((?:[A-Za-z0-9_.@-]|[^\x00-\x7f])+\.(?:json|js|cjs))/g;
const GUARD_BOOTS = /import[ \t\n\r\f\v]*\([ \t\n\r\f\v]*["'`]\.\/brain-guards\.mjs["'`][ \t\n\r\f\v]*\)/;

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/** A script with every block comment and every line comment not right after ":" removed; the script is not parsed. */
export function stripScriptComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:])\/\/[^\n]*/g, '$1');
}

const captures = (pattern, text) => Array.from(text.matchAll(pattern), (m) => m[1]);

function readBytes(path, limit) {
  try {
    if (statSync(path).size > limit) return null;
    return readFileSync(path);
  } catch {
    return null;
  }
}

function readKitText(kit, name) {
  const bytes = readBytes(join(kit, name), FILE_LIMIT);
  return bytes === null ? null : bytes.toString('utf8');
}

function hasMetadata(path) {
  try {
    statSync(path);
    return true;
  } catch {
    return false;
  }
}

function folderNames(kit) {
  try {
    return readdirSync(kit);
  } catch {
    return [];
  }
}

function fileMatchesDigest(path, digest) {
  const bytes = readBytes(path, FILE_LIMIT);
  return bytes !== null && (textDigest(bytes) === digest || sha256(bytes) === digest);
}

/** What the install stamp of `kit` records: {state, version, customerOwned (sorted), recorded: [[name, digest]]}. */
export function readKitStampRecord(kit) {
  const r = { state: 'absent', version: null, customerOwned: [], recorded: [] };
  const path = join(kit, 'brain-kit.json');
  if (!hasMetadata(path)) return r;
  const file = readJsonFile(path);
  if (file.state === 'duplicate-keys') return { ...r, state: 'ambiguous' };
  if (file.state !== 'parsed') return { ...r, state: 'unreadable' };
  const stamp = file.document;
  const object = stamp !== null && typeof stamp === 'object' && !Array.isArray(stamp) ? stamp : null;
  if (object) {
    if (typeof object.version === 'string') r.version = object.version;
    if (Array.isArray(object.customerOwned) && object.customerOwned.length > 0)
      r.customerOwned = [...new Set(object.customerOwned.filter((n) => typeof n === 'string'))].sort(byteOrder);
  }
  const files = object ? object.files : undefined;
  if (files !== null && typeof files === 'object' && !Array.isArray(files) && Object.keys(files).length > 0) {
    r.state = 'ok';
    for (const [name, digest] of Object.entries(files)) if (typeof digest === 'string') r.recorded.push([name, digest]);
  } else {
    r.state = object && typeof object.installedAt === 'string' && object.installedAt !== '' ? 'stripped' : 'no-digests';
  }
  return r;
}

// The release this stage belongs to: its own folder's kit files, each with the SHA-256 of its bytes, and its version.
let ownRelease = null;
function thisRelease() {
  if (ownRelease) return ownRelease;
  const digests = new Map();
  for (const name of folderNames(OWN_FOLDER).sort(byteOrder)) {
    const kind = kitFileKind(name);
    if (kind === null || kind === 'runtime-state' || kind === 'retired' || name === 'brain-kit.json') continue;
    const bytes = readBytes(join(OWN_FOLDER, name), FILE_LIMIT);
    if (bytes !== null) digests.set(name, sha256(bytes));
  }
  let version = '0.0.0';
  const stamp = readJsonFile(join(OWN_FOLDER, 'brain-kit.json'));
  if (stamp.state === 'parsed' && stamp.document && typeof stamp.document.version === 'string') version = stamp.document.version;
  const records = [...digests].map(([name, digest]) => ({ name, digest }));
  ownRelease = { digests, version, identity: contentIdentity(records, []) };
  return ownRelease;
}

/** The sentence shown for an install of another release. */
export function otherReleaseNote(version, differing) {
  return `tools/brain/ holds another release of the brain's Node engines (${version !== null ? `version ${version}` : 'a release it does not name'}; ${differing} of the files its install record lists differ from this engine's release, kit ${thisRelease().version}). It is judged by its own install record, not by this release's tables, so nothing of yours is newly blocking. To bring it to this release: the upgrade command arrives with the native upgrade.`;
}

function sameFolder(a, b) {
  try {
    return realpathSync(a) === realpathSync(b);
  } catch {
    return false;
  }
}

/**
 * The install-integrity lists of the kit folder `kit`, with ok, verified, manifest and the
 * release ("no-node-engines", "other-release" or "this-release"); installRelease holds the object
 * the report shows for the first two. Never fails: every problem is a state word or a list entry.
 */
export function assessInstallIntegrity(kit) {
  const f = {
    ok: false, verified: false, manifest: 'absent', missing: [], corrupt: [], configurationEdited: [], customerDeclared: [], unverifiable: [], hollow: [],
    hollowGuards: [], declaredFilesAbsent: [], unrecognisedFilesPresent: [], retiredFilesPresent: [], authorityUnwired: [], release: 'this-release', installRelease: null,
  };
  const stamp = readKitStampRecord(kit);
  f.manifest = stamp.state;
  const release = thisRelease();
  // Judged by itself, the kit is its own release: a changed file is corrupt, not another release.
  const differing = sameFolder(kit, OWN_FOLDER) ? 0 : stamp.recorded.filter(([name, digest]) => release.digests.get(name) !== digest).length;
  const entries = folderNames(kit);
  if (!entries.some((n) => n.endsWith('.mjs'))) {
    f.ok = true;
    f.release = 'no-node-engines';
    f.installRelease = {
      state: 'no-node-engines',
      severity: 'clean',
      detail: 'tools/brain/ holds none of the brain\'s Node engines, so there is no Node install to judge: the brain runs natively. Its record and the surfaces it wrote are judged as always.',
    };
    return f;
  }
  const other = stamp.state === 'ok' && differing > 0;
  if (other) {
    f.release = 'other-release';
    f.installRelease = {
      state: 'other-release',
      severity: 'attention',
      installedVersion: stamp.version,
      engineRelease: release.version,
      filesDiffering: differing,
      remedy: 'the upgrade command arrives with the native upgrade',
      detail: otherReleaseNote(stamp.version, differing),
    };
  }

  // The files the kit cannot do without: the walk roots and every sibling module they import.
  const closure = [...WALK_ROOTS];
  const visited = new Set(closure);
  const stack = [...closure];
  while (stack.length > 0) {
    const text = readKitText(kit, stack.pop());
    if (text === null) continue;
    for (const module of captures(MODULE_IMPORT, stripScriptComments(text))) {
      if (visited.has(module)) continue;
      visited.add(module);
      closure.push(module);
      stack.push(module);
    }
  }
  const data = [];
  const takeData = (name) => {
    const text = readKitText(kit, name);
    if (text === null) return;
    for (const file of captures(KIT_DATA_REFERENCE, stripScriptComments(text)))
      if (file !== 'brain-kit.json' && !file.startsWith('.') && !data.includes(file)) data.push(file);
  };
  for (const name of [...closure, ...WRITER_FLOOR, ...ENTRY_POINT_FLOOR]) takeData(name);
  if (!data.includes(CUSTOMER_DATA)) data.push(CUSTOMER_DATA);

  const presence = [];
  for (const n of [...closure, ...WRITER_FLOOR, ...data, ...ENTRY_POINT_FLOOR]) if (!presence.includes(n)) presence.push(n);
  const owned = (n) => stamp.customerOwned.includes(n);
  const exempt = (n) => owned(n) && (n === CUSTOMER_DATA || !presence.includes(n));

  const required = new Set(stamp.recorded.map(([name]) => name));
  if (!other) {
    for (const n of presence) required.add(n);
    if (stamp.state === 'ok') for (const n of entries) if (n.endsWith('.mjs') && kitFileKind(n) !== null) required.add(n);
  }
  for (const name of [...required].sort(byteOrder)) {
    const path = join(kit, name);
    if (!hasMetadata(path)) {
      f.missing.push(name);
      continue;
    }
    const recorded = stamp.recorded.find(([n]) => n === name);
    if (recorded) {
      if (exempt(name) || fileMatchesDigest(path, recorded[1])) continue;
      (name === CUSTOMER_DATA ? f.configurationEdited : owned(name) ? f.customerDeclared : f.corrupt).push(name);
    } else if (stamp.state === 'ok' && (name.endsWith('.mjs') || data.includes(name)) && !exempt(name)) {
      (owned(name) ? f.customerDeclared : f.unverifiable).push(name);
    }
  }

  if (!other) {
    for (const guard of GUARD_FILES) {
      if (!hasMetadata(join(kit, guard))) continue;
      const text = readKitText(kit, guard);
      if (text === null || !GUARD_BOOTS.test(text) || text.length < GUARD_FLOOR_LENGTH) f.hollowGuards.push(guard);
    }
    for (const name of [...ENTRY_POINT_FLOOR, ...declaredFiles().slice(ENTRY_POINT_FLOOR.length)]) {
      if (name === 'brain-kit.json' || hasMetadata(join(kit, name)) || f.missing.includes(name) || presence.includes(name)) continue;
      if (f.declaredFilesAbsent[f.declaredFilesAbsent.length - 1] !== name) f.declaredFilesAbsent.push(name);
    }
    for (const n of entries) {
      const kind = kitFileKind(n);
      if (kind === null) f.unrecognisedFilesPresent.push(n);
      else if (RETIRED_ENTRY_POINTS.includes(n)) f.retiredFilesPresent.push(n);
    }
    f.unrecognisedFilesPresent.sort(byteOrder);
    f.retiredFilesPresent.sort(byteOrder);
    f.authorityUnwired = unwiredAuthorities(kit);
  }
  f.ok = f.missing.length === 0 && f.corrupt.length === 0 && f.unverifiable.length === 0 && f.hollow.length === 0 && f.hollowGuards.length === 0 && f.customerDeclared.length === 0 && !BAD_STATES.has(stamp.state);
  f.verified = f.ok && stamp.state === 'ok';
  return f;
}

// ---------------------------------------------------------------------------------------------
// An upgrade left unfinished: its journal, read and classified against the files on disk.

function isKitFileName(name) {
  if (name === '' || name === '.' || name === '..') return false;
  for (const ch of name) {
    const c = ch.codePointAt(0);
    if (c <= 0x08 || c === 0x0b || c === 0x0c || (c >= 0x0e && c <= 0x1f) || (c >= 0x7f && c <= 0x9f)) return false;
  }
  if (name.length > 255 || /[/\\]/.test(name)) return false;
  return !/^[A-Za-z]:/.test(name);
}

function isPlausibleVersion(value) {
  if (typeof value !== 'string') return false;
  let v = trimJs(value);
  if (v.length >= 7 && v.slice(0, 7).replace(/[A-Z]/g, (c) => c.toLowerCase()) === 'release') {
    v = v.slice(7);
    if (v.startsWith('-') || v.startsWith('/')) v = v.slice(1);
  }
  if (v.startsWith('v') || v.startsWith('V')) v = v.slice(1);
  const cut = v.search(/[-+]/);
  const core = cut < 0 ? v : v.slice(0, cut);
  if (cut >= 0) {
    const suffix = v.slice(cut + 1);
    if (suffix === '' || !/^[A-Za-z0-9.+-]+$/.test(suffix)) return false;
  }
  const fields = core.split('.');
  return fields.length <= 4 && fields.every((field) => /^[0-9]{1,9}$/.test(field));
}

const truthy = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '' && !Number.isNaN(v);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

/** Whether an upgrade of the kit under `root` was left unfinished: {pending: false} or {pending: true, kind, from, to}. */
export function interruptedUpgrade(root) {
  const kit = join(root, 'tools', 'brain');
  const file = readJsonFile(join(kit, '.upgrade-journal.json'));
  if (file.state === 'absent' || file.state === 'unreadable') return { pending: false };
  const corrupt = { pending: true, kind: 'unreadable-journal', from: null, to: null };
  if (file.state !== 'parsed' || !isObject(file.document)) return corrupt;
  const journal = file.document;
  const { phase, selected, targetManifest: manifest } = journal;
  if (typeof phase !== 'string' || !Array.isArray(selected) || manifest === null || typeof manifest !== 'object') return corrupt;
  if (!selected.every((e) => typeof e === 'string' && isKitFileName(e))) return corrupt;
  const versions = [journal.from, journal.to];
  if (has(journal, 'stampBefore')) {
    const before = journal.stampBefore;
    if (isObject(before)) versions.push(before.version);
    else if (!truthy(before)) versions.push(before);
  }
  for (const version of versions) {
    if (version === undefined || version === null || version === '') continue;
    if (!isPlausibleVersion(version)) return corrupt;
  }
  const originals = truthy(journal.originals) ? journal.originals : null;
  let ambiguous = false;
  let atOriginal = false;
  for (const name of selected) {
    const exists = hasMetadata(join(kit, name));
    const disk = exists ? fileTextDigest(join(kit, name)) : null;
    const target = isObject(manifest) && has(manifest, name) ? manifest[name] : undefined;
    if (exists && disk !== null && typeof target === 'string' && target === disk) continue;
    const record = isObject(originals) && has(originals, name) ? originals[name] : undefined;
    if (!isObject(record) || !truthy(record.existed)) {
      if (exists) ambiguous = true;
      else atOriginal = true;
      continue;
    }
    const same = has(record, 'digest') && ((disk === null && record.digest === null) || (disk !== null && record.digest === disk));
    if (same) atOriginal = true;
    else ambiguous = true;
  }
  const out = { pending: true, kind: ambiguous ? 'ambiguous' : !atOriginal ? 'finish' : 'resume', from: has(journal, 'from') ? journal.from : null, to: has(journal, 'to') ? journal.to : null };
  return out;
}

// ---------------------------------------------------------------------------------------------
// The agent surfaces the install stamp records writing into that no longer carry the managed block.

function managedBlocksMissing(kit) {
  const rows = [];
  const bytes = readBytes(join(kit, 'brain-kit.json'), FILE_LIMIT);
  if (bytes === null) return rows;
  let stamp;
  try {
    stamp = JSON.parse(bytes.toString('utf8').replace(/^\ufeff/, ''));
  } catch {
    return rows;
  }
  if (!isObject(stamp) || !isObject(stamp.surfaces)) return rows;
  const keys = Object.keys(stamp.surfaces).filter((k) => k !== '').sort(byteOrder);
  const installRoot = resolve(kit, '..', '..');
  let realRoot = '';
  try {
    realRoot = realpathSync(installRoot);
  } catch {
    realRoot = '';
  }
  for (const key of keys) {
    const file = resolve(installRoot, key);
    if (!isInsidePath(file, installRoot)) continue;
    let reason = null;
    let present = true;
    try {
      lstatSync(file);
    } catch {
      present = false;
    }
    let real = null;
    try {
      real = realpathSync(file);
    } catch {
      real = null;
    }
    if (!present) reason = 'file-missing';
    else if (realRoot === '' || real === null || !isInsidePath(real, realRoot)) reason = 'unreadable';
    else {
      const text = readBytes(file, SURFACE_LIMIT);
      if (text === null) reason = 'unreadable';
      else if (!text.includes('<!-- brain:adapter:start -->')) reason = 'block-removed';
    }
    if (reason !== null) rows.push({ path: key, reason });
  }
  return rows;
}

/** What the check learns of the install of the repository at `repository`. */
export function examineInstall(repository) {
  const root = brainRootOrigin(repository);
  const kit = join(root, 'tools', 'brain');
  const f = assessInstallIntegrity(kit);
  const upgrade = interruptedUpgrade(root);
  f.upgradeUnresolved = upgrade.pending ? { pending: true, kind: upgrade.kind === '' ? null : upgrade.kind, from: upgrade.from ?? null, to: upgrade.to ?? null } : { pending: false };
  f.operationsUnfinished = unfinishedKitOperations(root).map((run) => unfinishedKitOperationBlock(run.operation));
  f.managedBlocksMissing = managedBlocksMissing(kit);
  const release = thisRelease();
  // This engine is its scripts, named by the kit identity; it does not vouch for the Node program running them.
  f.trustedBoot = { identified: 'identified, not verified (no signed release record yet)', kitRelease: release.version, kitIdentity: `sha256:${release.identity}`, executable: null, refused: false };
  return f;
}

// ---------------------------------------------------------------------------------------------
// The guards, each run as the kit script it is, with "--json", to its end.

function runScript(script, repository) {
  return new Promise((done) => {
    let child;
    try {
      child = spawn(process.execPath, [join(OWN_FOLDER, script), '--json'], { cwd: repository, stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      done({ exit: 1, out: '' });
      return;
    }
    const chunks = [];
    let size = 0;
    child.stdout.on('data', (chunk) => {
      size += chunk.length;
      if (size > GUARD_OUTPUT_LIMIT) child.kill('SIGKILL');
      else chunks.push(chunk);
    });
    child.on('error', () => done({ exit: 1, out: '' }));
    child.on('close', (code, signal) => done({ exit: size > GUARD_OUTPUT_LIMIT || code === null ? (signal ? 128 : 1) : code, out: Buffer.concat(chunks).toString('utf8') }));
  });
}

const wholeCount = (v) => (Number.isSafeInteger(v) && v >= 0 ? v : null);

/** What the check keeps of one guard run: its grade and the coverage facts of its report. */
export function guardFacts(command, exit, report) {
  const g = { command, status: exit, severity: exit === 0 ? 'clean' : exit === 2 ? 'attention' : 'blocking', skipped: null, coverageLost: null, notCovered: [] };
  if (!isObject(report)) return g;
  g.skipped = wholeCount(report.skipped);
  g.coverageLost = wholeCount(report.coverageLost);
  if (!Array.isArray(report.findings)) return g;
  for (const f of report.findings) {
    if (!isObject(f)) continue;
    if (!(f.severity === 'coverage' || f.coverage === 'deliberate-boundary' || f.coverage === 'coverage-loss')) continue;
    let reason = has(f, 'reasonCode') ? f.reasonCode : null;
    if (reason === null) reason = has(f, 'rule') ? f.rule : null;
    g.notCovered.push({ guard: command, path: typeof f.path === 'string' ? f.path : null, reason, detail: typeof f.detail === 'string' ? f.detail : '' });
  }
  return g;
}

function parseReport(text) {
  try {
    const value = JSON.parse(text.trim());
    return isObject(value) ? value : null;
  } catch {
    return null;
  }
}

/** Every guard of the kit run in the repository, in the inventory's order, each to its end. */
export async function runGuards(repository) {
  const runs = await Promise.all(BRAIN_CHECK_GUARDS.map((g) => runScript(g.script, repository)));
  return BRAIN_CHECK_GUARDS.map((g, i) => guardFacts(g.command, runs[i].exit, parseReport(runs[i].out)));
}

// ---------------------------------------------------------------------------------------------
// The fold into one report.

const CLAIMS = {
  'aggregate.verdict.clean': { required: ['guardsRan', 'installVerified'], certification: 'certifying' },
  'aggregate.verdict.unverified': { required: ['guardsRan', 'manifestState'], certification: 'informational' },
};

// The claim's consequence once its sentence is offered with its evidence: only a claim whose
// evidence is whole may be stated, and a withheld certifying claim blocks.
function claimConsequence(id, evidence) {
  const row = CLAIMS[id];
  const missing = row.required.filter((k) => !has(evidence, k) || evidence[k] === null || evidence[k] === undefined);
  const withheld = missing.length > 0;
  const blocking = withheld && row.certification === 'certifying';
  return { claim: id, class: row.certification, withheld, blocking, reason: blocking ? `the "${id}" certification was withheld, so this command cannot represent this repository as clean.` : null };
}

/** The whole check report over the guards' facts and the install's. */
export function aggregateCheck(guards, install) {
  let errors = 0;
  let warnings = 0;
  const ran = [];
  const blocking = [];
  const attention = [];
  let everyGuardClean = true;
  for (const g of guards) {
    ran.push(g.command);
    if (g.severity === 'blocking') ++errors, blocking.push(g.command);
    if (g.severity === 'attention') ++warnings, attention.push(g.command);
    if (g.severity !== 'clean' && g.severity !== 'note') everyGuardClean = false;
  }
  if (!install.ok) ++errors;
  errors += install.authorityUnwired.length + install.managedBlocksMissing.length;
  if (install.upgradeUnresolved.pending) ++errors;
  for (const unfinished of install.operationsUnfinished ?? []) {
    ++errors;
    blocking.push(unfinished);
  }
  if (install.release === 'other-release') ++warnings;
  if (install.ok && !install.verified && install.release !== 'no-node-engines') ++warnings;
  if (install.declaredFilesAbsent.length > 0) ++warnings;
  const notes = [install.unrecognisedFilesPresent, install.retiredFilesPresent, install.configurationEdited].filter((l) => l.length > 0).length;
  const provisional = errors > 0 ? 'blocking' : warnings > 0 ? 'attention' : notes > 0 ? 'note' : 'clean';

  let certification = { claim: null, class: null, withheld: false, blocking: false, reason: null };
  let severity = provisional;
  if (install.release !== 'no-node-engines') {
    let claim = null;
    if ((provisional === 'clean' || provisional === 'note') && everyGuardClean) claim = ['aggregate.verdict.clean', { guardsRan: ran, installVerified: install.verified }];
    else if (provisional === 'attention' && !install.verified) claim = ['aggregate.verdict.unverified', { guardsRan: ran, manifestState: install.manifest }];
    if (claim) {
      certification = claimConsequence(claim[0], claim[1]);
      if (certification.blocking) severity = 'blocking';
    }
  }
  const exit = severity === 'blocking' ? 1 : severity === 'attention' ? 2 : 0;

  const guardRows = [];
  const notCovered = [];
  let skipped = 0;
  let coverageLost = 0;
  for (const g of guards) {
    const row = { command: g.command, status: g.status, severity: g.severity };
    if (g.skipped !== null) row.skipped = g.skipped, skipped += g.skipped;
    if (g.coverageLost !== null) row.coverageLost = g.coverageLost, coverageLost += g.coverageLost;
    guardRows.push(row);
    notCovered.push(...g.notCovered);
  }
  const report = {
    ok: exit === 0,
    severity,
    exit,
    certification,
    blocking,
    attention,
    guards: guardRows,
    installIntegrity: {
      ok: install.ok, verified: install.verified, missing: install.missing, corrupt: install.corrupt, configurationEdited: install.configurationEdited,
      customerDeclared: install.customerDeclared, unverifiable: install.unverifiable, hollow: install.hollow, hollowGuards: install.hollowGuards, manifest: install.manifest,
    },
    upgradeUnresolved: install.upgradeUnresolved,
    authorityUnwired: install.authorityUnwired,
    declaredFilesAbsent: install.declaredFilesAbsent,
    notes,
    unrecognisedFilesPresent: install.unrecognisedFilesPresent,
    retiredFilesPresent: install.retiredFilesPresent,
    coverage: { skipped, coverageLost, notCovered },
    trustedBoot: { ...install.trustedBoot, managedBlocksMissing: install.managedBlocksMissing },
  };
  if (install.installRelease !== null) report.installRelease = install.installRelease;
  return report;
}

/** The check of the repository at `repository`: every guard, the install, one report. */
export async function runBrainCheck(repository) {
  sweepKitLeftovers(brainRootOrigin(repository), SURFACES.map((surface) => surface.path));
  const guards = await runGuards(repository);
  return aggregateCheck(guards, examineInstall(repository));
}
