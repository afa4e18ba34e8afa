// brain:adopt — connects the repository's brain to every AI coding tool it uses. Each tool reads its
// own instruction file; adoption plans, and with --apply writes, the small marked redirect block in
// each of them and records the person's opt-outs, block ownership and block digests in the install
// record tools/brain/brain-kit.json. Every target is one row of a governed operation, planned before
// any byte moves and read back after; the whole run is reduced to one outcome, exactly as the
// engine's own adoption does, so a kit run and a native run leave the same files and say the same.
//
//   node tools/brain/brain-adopt.mjs [--apply] [--json] [--exclude <ids>] [--include <ids>]
//
// Exits: 0 preview or applied, 1 refused input, 2 brain root refused, 3 not complete, 6 recorded
// but not fully present.

import { randomBytes } from 'node:crypto';
import { lstatSync, readFileSync, realpathSync, statSync } from 'node:fs';
import { dirname, isAbsolute, join, resolve, sep } from 'node:path';
import {
  MDC_FRONTMATTER, SURFACE_ID_RULE, SURFACE_LIFECYCLE_STATES, SURFACES, UnfaithfulRefresh, blockState, currentBlock, excludedTools, existsFollowing, extractBlock, fieldWithArticle,
  governedRecords, governingRegion, hardLinked, insideRepository, locateMarkedRegion, normalisedSurfaceText,
  normalizedTextDigest, outsideRegionIsOurs, partitionProjectable, readStampState, recordedDigest, recordedPaths,
  lifecycleTransition, resolvedAncestor, spliceBlock, surfacePath, unsafeClass,
} from './agent-surfaces.mjs';
import { brainRootRefusalLines } from './brain-corpus.mjs';
import { isMainModule, locateBrain } from './brain-guards.mjs';
import {
  FolderFlushes, WRITE_CLASSES, WRITE_STATES, beginKitOperation, endKitOperation, findDuplicateJsonKeys, listWithMore, lossy, readFileBeneath, readFileInRepository, sweepKitLeftovers,
  writeCustomerFile, writeGovernedAuthority, writeOutcomeSentence, writeResult,
} from './customer-write.mjs';
import { brainRootOrigin, resolveBrainRoot } from './filesystem-authority.mjs';
import { KIT_STAMP_OWNERSHIP, stampRemovalAuthority, stampTransaction } from './update-check.mjs';
import {
  IDENTIFIER_STATES, LockRefusal, OPERATION_OUTCOMES, TARGET_VERDICTS, acquireRecordLocks, checkVerdicts, machineProjection, planTarget, readIdentifierList,
  recordAttempt, reduceOperation,
} from './governed-operation.mjs';
import { diagnoseLedgerDamage, trimJs } from './ledger-grammar.mjs';
import { escapeHumanText, parseCommandArgs, renderCatalogueMessage } from './output-authority.mjs';

const STAMP = 'tools/brain/brain-kit.json';
const ADOPT = 'node tools/brain/brain-adopt.mjs';
const READ_LIMIT = 16 << 20;
const ORIGIN_WRITTEN = 'written-by-this-install';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const shown = (text, bound) => escapeHumanText(text, 'label', bound);
const byteLess = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));

function isFalsy(v) {
  return v === undefined || v === null || v === false || v === 0 || v === '' || (typeof v === 'number' && Number.isNaN(v));
}

// ---------------------------------------------------------------------------------------------
// The closed vocabularies: write states, target verdicts, operation outcomes, lifecycle.


// ---------------------------------------------------------------------------------------------
// Tool id selectors.

const TOOL_IDS = ['codex', 'claude', 'gemini', 'copilot', 'cursor', 'windsurf', 'cline', 'continue', 'junie', 'zed'];
export const TOOL_ID_TEACHING = 'a tool id is the lowercase name in the \'id\' column of the adopt table \u2014 letters, digits and hyphens, starting with a letter';
const INVISIBLE = /[\p{Default_Ignorable_Code_Point}\p{Cf}\u{2800}]/u;

/** The comma-separated pieces of a selector value, each trimmed; [] for no value. */
export function splitSelectorList(value) {
  if (value === null || value === undefined) return [];
  return value.split(',').map(trimJs);
}

function editDistance(a, b) {
  const row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; ++i) {
    let diagonal = row[0];
    row[0] = i;
    for (let j = 1; j <= b.length; ++j) {
      const above = row[j];
      row[j] = Math.min(above + 1, row[j - 1] + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.length];
}

function nearestToolId(text) {
  let best = null;
  let bestDistance = 0;
  for (const id of TOOL_IDS) {
    const d = editDistance(text, id);
    if (best === null || d < bestDistance) {
      best = id;
      bestDistance = d;
    }
  }
  const allowed = Math.max(1, Math.floor(Math.max(text.length, 1) / 3));
  return best === null || bestDistance > allowed ? null : best;
}

const hasShape = (text) => SURFACE_ID_RULE.shape.test(text);
const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

function malformedProblem(value) {
  const n = 'tool id';
  const v = JSON.stringify(value);
  if (value === '') return `an empty ${n}`;
  if (trimJs(value) !== value) return `a ${n} with whitespace around it (${v})`;
  if (/\s/.test(value)) return `a ${n} containing whitespace (${v})`;
  if (INVISIBLE.test(value) || unsafeClass(value)) return `a ${n} carrying an invisible or control character (${v})`;
  if (/[/\\]/.test(value)) return `a ${n} containing a path separator (${v}); ${TOOL_ID_TEACHING}`;
  if (value === '.' || value === '..') return `a ${n} that is a dot segment (${v}); ${TOOL_ID_TEACHING}`;
  if (value.length > SURFACE_ID_RULE.longest) return `a ${n} longer than ${SURFACE_ID_RULE.longest} characters`;
  if (!hasShape(value)) {
    const lower = asciiLower(value);
    if (lower !== value && hasShape(lower)) return `${v} is not lowercase; ${TOOL_ID_TEACHING}`;
    return `${v} is not a ${n}: ${TOOL_ID_TEACHING}`;
  }
  return null;
}

/** One selector value read: `{ value, state: 'known' | 'unknown' | 'malformed', problem?, suggestion? }`. */
export function readToolId(value) {
  const problem = malformedProblem(value);
  if (problem !== null) return { value, state: IDENTIFIER_STATES.malformed, problem, suggestion: nearestToolId(asciiLower(trimJs(value))) };
  if (TOOL_IDS.includes(value)) return { value, state: IDENTIFIER_STATES.known, problem: null, suggestion: null };
  return { value, state: IDENTIFIER_STATES.unknown, problem: `${JSON.stringify(value)} is not a tool id this product knows`, suggestion: nearestToolId(value) };
}

/** The words that run an adoption again: its tool selections as the request reads them. */
function adoptCommand(request) {
  let command = 'brain adopt --apply';
  if (request.exclude.length > 0) command += ` --exclude ${request.exclude.join(',')}`;
  if (request.include.length > 0) command += ` --include ${request.include.join(',')}`;
  return command;
}

/** The adopt request the selectors ask for, with every selector that was refused. */
export function readAdoptRequest(exclude, include, apply) {
  const excluded = readIdentifierList(exclude, readToolId);
  const included = readIdentifierList(include, readToolId);
  const refusals = [];
  const refuse = (flag, r) => refusals.push({ flag, value: r.value, state: r.state, problem: r.problem ?? '', suggestion: r.suggestion ?? null });
  for (const r of excluded.readings) if (r.state !== IDENTIFIER_STATES.known) refuse('--exclude', r);
  for (const r of included.readings) if (r.state !== IDENTIFIER_STATES.known) refuse('--include', r);
  for (const id of excluded.unique) {
    if (!included.unique.includes(id)) continue;
    refuse('--exclude and --include', { value: id, state: 'contradictory', problem: `${JSON.stringify(id)} is named by both --exclude and --include; say which you mean`, suggestion: null });
  }
  return {
    exclude: excluded.unique,
    include: included.unique,
    requestedExclude: [...exclude],
    requestedInclude: [...include],
    duplicates: [...excluded.duplicates, ...included.duplicates],
    refusals,
    mode: apply ? 'apply' : 'preview',
  };
}

// ---------------------------------------------------------------------------------------------
// The install stamp: written into, never created, under the consent operation's ownership.

// The fields the consent operation writes: those its ownership row lets it refresh.
const CONSENT_FIELDS = KIT_STAMP_OWNERSHIP.filter((row) => row.consent === 'refresh').map((row) => row.field);
const hasValue = (v) => v !== undefined && v !== null && v !== '';

function mergeConsentFields(existing, patch, report) {
  const out = isObject(existing) ? { ...existing } : {};
  for (const [name, value] of patch) {
    if (!CONSENT_FIELDS.includes(name)) {
      throw new Error(`the install record has no declared ownership for the field \`${name}\`, so this operation will not write it. Add a row to KIT_STAMP_OWNERSHIP saying who owns it and what each operation may do to it.`);
    }
    const current = has(out, name) ? out[name] : undefined;
    const before = current === undefined ? '' : JSON.stringify(current);
    if (!hasValue(current)) report.populated.push(name);
    else if (JSON.stringify(value) !== before) report.refreshed.push(name);
    out[name] = value;
  }
  return out;
}

function canonicalExistingAncestor(path) {
  let at = resolve(path);
  for (;;) {
    try {
      return realpathSync(at);
    } catch {
      const parent = dirname(at);
      if (parent === at) return null;
      at = parent;
    }
  }
}

const insideOrEqual = (inner, outer) => inner === outer || inner.startsWith(outer.endsWith(sep) ? outer : outer + sep);

/** Writes `patch` (pairs of field and value) into the install stamp; `{ absent, result, report, preconditions }`. */
export function writeStampFields(root, patch, options = {}) {
  const t = stampTransaction();
  const stamp = join(root, ...STAMP.split('/'));
  let stat = null;
  try {
    stat = lstatSync(stamp);
  } catch {}
  const linked = stat !== null && (stat.isSymbolicLink() || hardLinked(stat));
  const rootAt = canonicalExistingAncestor(root);
  const folderAt = canonicalExistingAncestor(dirname(stamp));
  const escapes = rootAt !== null && folderAt !== null && !insideOrEqual(folderAt, rootAt);
  const outside = `${STAMP} would be written outside the repository`;
  const refused = (detail) => {
    t.result = { result: writeResult(STAMP, 'governed-authority', 'whole-file-governed-authority', 'write-refused', { detail }), removed: [] };
    return t;
  };
  if (linked || escapes) {
    const detail = linked ? `${STAMP} is a link (or a second name for another file), and this product does not write through one` : outside;
    t.preconditions.push({ name: 'contained', held: false, detail });
    return refused(detail);
  }
  t.preconditions.push({ name: 'contained', held: true, detail: null });
  if (stat === null) {
    t.absent = true;
    t.preconditions.push({ name: 'present', held: false, detail: `${STAMP} is absent: there is no install record here to write into, and this product never creates one outside the scaffolder` });
    return t;
  }
  t.preconditions.push({ name: 'present', held: true, detail: null });
  if (!stat.isDirectory() && (stat.mode & 0o222) === 0) {
    const detail = `${STAMP} is read-only (EPERM), so this run cannot record anything in it. Make it writable and re-run.`;
    t.preconditions.push({ name: 'writable', held: false, detail });
    return refused(detail);
  }
  t.preconditions.push({ name: 'writable', held: true, detail: null });
  const fields = patch.map(([name]) => name);
  const removal = (path) => stampRemovalAuthority(path, fields, 'consent');
  let write;
  for (let attempt = 1; attempt <= 6; ++attempt) {
    t.report = { populated: [], refreshed: [], preserved: [], removed: [] };
    write = writeGovernedAuthority(root, (base) => mergeConsentFields(base, patch, t.report), removal, options);
    if (write.result.state !== 'concurrent-change') break;
  }
  const refusedWrite = write.result.state === 'write-refused';
  const detail = write.result.detail ?? '';
  const row = (name, fails) => t.preconditions.push({ name, held: !fails, detail: refusedWrite ? detail : null });
  row('readable-as-a-record', refusedWrite && (detail.includes('not valid JSON') || detail.includes('same key more than once')));
  row('no-field-lost', refusedWrite && detail.includes('dropped content'));
  t.report.removed = write.removed;
  t.result = write;
  return t;
}

// ---------------------------------------------------------------------------------------------
// The governed operation of the adoption: one row per target, planned before any byte moves.

function openLedger(mode, output, request) {
  return { operation: 'adopt', command: 'brain-adopt.mjs', requestRefusals: [], notes: [], rows: [], request: request ?? {}, mode: mode === 'apply' ? 'apply' : 'preview', output: output === 'json' ? 'json' : 'human' };
}

// ---------------------------------------------------------------------------------------------
// Planning and applying the surfaces.

const writes = (action) => action === 'add-block' || action === 'create-file' || action === 'refresh-block';

function restVerdict(action) {
  if (action === 'already-wired') return 'unchanged';
  if (action === 'preserve-yours' || action === 'preserve-unrecorded' || action === 'preserve-damaged') return 'preserved';
  if (action === 'skip-excluded') return 'skipped';
  return 'unchanged';
}

function stampMember(stamp, key) {
  return isObject(stamp) && has(stamp, key) ? stamp[key] : undefined;
}

function mergeStampObject(stamp, key, pairs) {
  const existing = stampMember(stamp, key);
  const out = isFalsy(existing) ? {} : { ...existing };
  for (const [member, value] of pairs) out[member] = value;
  return out;
}

function readTextLossy(folder, rel) {
  try {
    const stat = statSync(join(folder, rel));
    if (!stat.isFile() || stat.size > READ_LIMIT) return null;
    return readFileSync(join(folder, rel), 'utf8');
  } catch {
    return null;
  }
}

/** The surface file at `rel` read under the custody rules: `{ state, text, code, kind }`. */
export function readSurfaceCustody(repository, rel) {
  const full = surfacePath(repository, rel);
  let stat;
  try {
    stat = statSync(full);
  } catch {
    return { text: null, state: 'absent', code: 'ENOENT', kind: null };
  }
  if (stat.isDirectory()) return { text: null, state: 'unreadable', code: 'ENOTFILE', kind: 'directory' };
  const outOfBounds = { text: null, state: 'out-of-bounds', code: 'outside-repository', kind: null };
  if (!insideRepository(full, repository)) return outOfBounds;
  const unreadable = (code) => ({ text: null, state: 'unreadable', code: code === 'EACCES' || code === 'EPERM' ? 'EPERM' : 'unknown', kind: null });
  if (!stat.isFile() || stat.size > READ_LIMIT) return unreadable('unknown');
  // What is read is what was looked at, whatever the path names meanwhile: the file is read in its
  // folder reached from the repository, a link on the way followed only to a folder inside and the
  // file itself never through a link, and it must still be a file of one name.
  let read;
  try {
    read = readFileInRepository(repository, rel);
  } catch (error) {
    return error.code === 'ELOOP' ? outOfBounds : unreadable(error.code);
  }
  if (read.state === 'absent') return { text: null, state: 'absent', code: 'ENOENT', kind: null };
  if (read.state !== 'read') return read.code === 'EISDIR' ? { text: null, state: 'unreadable', code: 'ENOTFILE', kind: 'directory' } : unreadable(read.code);
  if (read.nlink > 1) return outOfBounds;
  return { text: read.bytes.toString('utf8'), state: 'present', code: null, kind: 'file' };
}

function surfaceReadProblem(read, path) {
  const name = shown(path, 200);
  if (read.state === 'out-of-bounds') return `not written: ${name} resolves outside this repository`;
  if (read.kind === 'directory') {
    return `not written: a DIRECTORY stands at ${name}, and a surface must be a readable file \u2014 nothing was read or written there. Move or remove the directory (or put the tool's instruction file inside it where the tool expects one) and re-run`;
  }
  return `not written: ${name} is present and could not be read as a file (${read.code ?? 'unreadable'}) \u2014 nothing was read or written there. Restore read access to it and re-run`;
}

/** Nothing when a write at `destination` stays inside `repository`, else why it would not. */
export function checkContainedWrite(destination, repository) {
  try {
    const stat = lstatSync(destination);
    if (stat.isSymbolicLink()) return 'the destination is a symbolic link or junction, and writing through it could modify a file outside the repository';
    if (hardLinked(stat)) return 'the destination is a hard link (nlink > 1); writing through it in place would modify another name for the same file, which may be outside the repository. Remove the link and re-run.';
  } catch {}
  const root = resolvedAncestor(repository);
  const parent = dirname(destination);
  if (!root) return null;
  const at = resolvedAncestor(parent);
  if (!at) return null;
  if (insideOrEqual(at, root)) return null;
  return `it would be written outside the repository (a link on the path resolves to ${at})`;
}

function surfaceWriter(entry, block) {
  return (prior) => ({ text: spliceBlock(entry.row, block, prior) });
}

const surfacePostcondition = (bytes) => (extractBlock(lossy(bytes)) === null ? 'the managed block is not readable in the written file' : null);

function brainPresence(repository) {
  const ledgerPath = resolveBrainRoot(repository) + '/DECISIONS-LEDGER.md';
  const full = join(repository, ...ledgerPath.split('/'));
  try {
    lstatSync(full);
  } catch {
    return { grade: 'absent', ledgerPath };
  }
  let text;
  try {
    text = readFileSync(full, 'utf8');
  } catch {
    return { grade: 'unavailable', ledgerPath };
  }
  const damage = diagnoseLedgerDamage(text, ledgerPath);
  return { grade: damage && damage.fatal ? 'unavailable' : 'readable', ledgerPath };
}

function requestJson(request) {
  return { exclude: request.requestedExclude, include: request.requestedInclude, canonical: { exclude: request.exclude, include: request.include }, duplicates: request.duplicates };
}

function consentPatchFor(repository, stamp, request, now) {
  const patch = [];
  const excluded = excludedTools(stamp);
  if (request.exclude.length || request.include.length) {
    for (const id of request.exclude) if (!excluded.includes(id)) excluded.push(id);
    for (const id of request.include) for (let at = excluded.indexOf(id); at >= 0; at = excluded.indexOf(id)) excluded.splice(at, 1);
    excluded.sort(byteLess);
    patch.push(['surfacesExcluded', [...excluded]]);
  }
  const existing = stampMember(stamp, 'surfaceConsent');
  let consent = existing !== null && typeof existing === 'object' ? { ...existing } : {};
  for (const row of SURFACES) {
    if (!excluded.includes(row.tool)) {
      if (has(consent, row.tool)) delete consent[row.tool];
      continue;
    }
    if (!isFalsy(has(consent, row.tool) ? consent[row.tool] : undefined)) continue;
    const text = readTextLossy(repository, row.path);
    consent[row.tool] = { at: now, path: row.path, hadBlock: text !== null && governingRegion(text) !== null };
  }
  patch.push(['surfaceConsent', consent]);
  const key = stampMember(stamp, 'surfaceConsentKey');
  patch.push(['surfaceConsentKey', typeof key === 'string' && key !== '' ? key : randomBytes(32).toString('hex')]);
  return patch;
}

function planStampTarget(plan, repository, stamp, request, now) {
  plan.consentPatch = consentPatchFor(repository, stamp, request, now);
  const dry = [...plan.consentPatch];
  if (plan.expectedDigests.length) dry.push(['surfaces', mergeStampObject(stamp, 'surfaces', plan.expectedDigests)]);
  const t = writeStampFields(repository, dry, { dryRun: true });
  if (t.absent) {
    plan.ledger.notes.push({ target: STAMP, kind: 'stamp', note: 'no install record (tools/brain/brain-kit.json) is present here, so this run\'s consent and block ownership are NOT recorded: an opt-out given now applies to this run only, and a later run cannot tell the blocks it wrote from an edit' });
    return;
  }
  const result = t.result ? t.result.result : null;
  const held = result !== null && (result.state === 'planned' || result.state === 'unchanged');
  plan.stampWritable = held;
  const planned = !held ? 'refuse' : dry.length === 0 || result.state === 'unchanged' ? 'none' : 'write';
  const detail = !held ? (result && result.detail ? result.detail : writeOutcomeSentence(result, STAMP)) : '';
  const preconditions = t.preconditions.map((p) => ({ ...p }));
  if (!held) preconditions.push({ name: 'record-writable', held: false, detail });
  planTarget(plan.ledger, {
    target: STAMP, preconditions, kind: 'stamp', label: 'the install record', exists: true, custody: 'governed-authority', consent: 'not-required',
    action: 'record-consent-and-digests', planned, restVerdict: 'unchanged',
    reason: held && planned === 'none' ? 'the record already holds what this run would record' : !held ? detail : null,
  });
  if (held) return;
  const cause = result && result.detail ? result.detail : 'it could not be written';
  const reason = `not written: the record of this run (tools/brain/brain-kit.json) cannot be updated \u2014 ${cause} \u2014 and a block written without its record would later be read as your edit`;
  for (const r of plan.ledger.rows) {
    if (r.kind !== 'surface' || r.planned !== 'write') continue;
    r.planned = 'refuse';
    r.verdict = 'refused';
    r.reason = reason;
    for (const e of plan.entries) {
      if (e.path !== r.target) continue;
      e.action = 'refused';
      e.refusedReason = reason;
    }
  }
}

function planEntryTarget(plan, entry, repository, projectable, ledgerPath, block) {
  const destination = surfacePath(repository, entry.path);
  const pre = [];
  if (entry.read.state === 'unreadable') pre.push({ name: 'readable-surface', held: false, detail: entry.refusedReason ?? surfaceReadProblem(entry.read, entry.path) });
  const containment = checkContainedWrite(destination, repository);
  pre.push({ name: 'contained', held: !containment, detail: containment ? `not written: ${containment}` : null });
  if (writes(entry.action) && !projectable) {
    const sentence = `not written: the decisions record (${ledgerPath}) is present but cannot be read as a record, so there is nothing this run can truthfully project \u2014 a block written now would claim the record's state while that state cannot be established. Restore ${ledgerPath} from version control and re-run the adopt command; the existing block, if any, is preserved as the last projection of your decisions.`;
    pre.push({ name: 'record-evidence', held: false, detail: sentence });
    entry.action = 'refused';
    entry.refusedReason = sentence;
  }
  let planned = writes(entry.action) ? 'write' : 'none';
  let rest = restVerdict(entry.action);
  let reason = null;
  if (entry.action === 'preserve-damaged') reason = entry.preservedReason ?? null;
  if (entry.action === 'refused' && entry.refusedReason && pre.every((p) => p.held)) pre.push({ name: 'declared-lifecycle', held: false, detail: entry.refusedReason });
  if (planned === 'write' && !containment) {
    const dry = writeCustomerFile(repository, entry.path, surfaceWriter(entry, block), { custody: entry.row.ownership === 'dedicated' ? 'dedicated' : 'shared', writeClass: WRITE_CLASSES.sharedCustomerFile, dryRun: true });
    if (dry.state === 'planned') {
      pre.push({ name: 'writable-and-decodable', held: true, detail: null });
      const bytes = readFileBeneath(repository, entry.path);
      const prior = bytes.state === 'read' ? lossy(bytes.bytes) : null;
      const region = extractBlock(spliceBlock(entry.row, block, prior));
      if (region !== null) plan.expectedDigests.push([entry.path, normalizedTextDigest(region)]);
    } else if (dry.state === 'unchanged') {
      planned = 'none';
      rest = 'unchanged';
      entry.action = 'already-wired';
    } else {
      const sentence = writeOutcomeSentence(dry, entry.path);
      pre.push({ name: 'writable-and-decodable', held: false, detail: sentence });
      entry.action = 'refused';
      entry.refusedReason = sentence;
    }
  } else if (containment) {
    entry.action = 'refused';
    entry.refusedReason = containment;
  }
  planTarget(plan.ledger, {
    target: entry.path, preconditions: pre, kind: 'surface', tool: entry.row.tool, label: entry.row.label, exists: entry.fileExists,
    custody: entry.row.ownership === 'dedicated' ? 'owned' : 'shared', consent: entry.excluded ? 'opted-out' : 'given', action: entry.action,
    planned, restVerdict: rest, reason,
  });
}

function chooseAction(entry, state) {
  if (entry.excluded) return 'skip-excluded';
  if (state === 'wired') return 'already-wired';
  if (state === 'wired-stale') return 'refresh-block';
  if (state === 'wired-diverged') return 'preserve-yours';
  if (state === 'wired-unknown') return 'preserve-unrecorded';
  if (state === 'wired-ineligible') return 'preserve-damaged';
  if (state === 'unreadable' || state === 'out-of-bounds') return 'refused';
  if (state === 'removed' || state === 'absent') return entry.fileExists ? 'add-block' : 'create-file';
  return 'add-block';
}

function lstatExists(path) {
  try {
    lstatSync(path);
    return true;
  } catch {
    return false;
  }
}

/** The adoption plan of `repository` at `now`: its entries, ledger, consent patch and whether the stamp can be written. */
export function planSurfaceRefresh(repository, request, now, output) {
  const plan = { entries: [], ledger: openLedger(request.mode, output, requestJson(request)), consentPatch: [], stampWritable: null, expectedDigests: [] };
  if (request.refusals.length) {
    plan.ledger.requestRefusals.push(...request.refusals);
    checkVerdicts(plan.ledger);
    return plan;
  }
  const stampRead = readStampState(repository);
  const stamp = stampRead.state === 'parsed' ? stampRead.value : undefined;
  let exclusions = [...excludedTools(stamp), ...request.exclude];
  exclusions = exclusions.filter((id) => !request.include.includes(id));
  const recorded = recordedPaths(stamp);
  const projectable = brainPresence(repository);
  const block = currentBlock(repository, now);
  const current = block.slice(0, -1);
  for (const row of SURFACES) {
    const evidence = row.detect.some((d) => existsFollowing(join(repository, d)));
    const file = existsFollowing(join(repository, row.path));
    const detected = evidence || (file && !row.evidenceOnly);
    const entry = { row, path: row.path, present: false, excluded: false, fileExists: false, action: '', read: null, lifecycle: null, declared: true, refusedReason: null, preservedReason: null, unrecordedCurrent: false };
    if (row.canonical === true) {
      entry.present = true;
      entry.fileExists = lstatExists(surfacePath(repository, row.path));
    } else if (detected || recorded.has(row.path)) {
      entry.present = detected;
      entry.fileExists = file;
    } else continue;
    entry.excluded = exclusions.includes(row.tool);
    entry.read = readSurfaceCustody(repository, row.path);
    const state = blockState(entry.read, row, stamp, current);
    if (!SURFACE_LIFECYCLE_STATES.has(state)) {
      entry.action = 'refused';
      entry.declared = false;
      entry.refusedReason = `this surface derived a lifecycle state (${state}) this product does not declare \u2014 nothing is planned on a guess`;
      plan.entries.push(entry);
      continue;
    }
    entry.lifecycle = state;
    entry.action = chooseAction(entry, state);
    if (state === 'wired' && entry.action === 'already-wired' && recordedDigest(stamp, row.path) === '') {
      entry.unrecordedCurrent = true;
      const region = extractBlock(entry.read.text);
      if (region !== null) plan.expectedDigests.push([entry.path, normalizedTextDigest(region)]);
    }
    if (entry.action !== 'refused' && !lifecycleTransition(state, entry.action)) {
      entry.refusedReason = `the planned act (${entry.action}) is not a declared lifecycle transition from this surface's state (${state}) \u2014 nothing is written on an undeclared transition`;
      entry.action = 'refused';
      entry.declared = false;
      plan.entries.push(entry);
      continue;
    }
    if (entry.action === 'refused') entry.refusedReason = surfaceReadProblem(entry.read, entry.path);
    if (entry.action === 'preserve-damaged') {
      const s = SURFACE_LIFECYCLE_STATES.get('wired-ineligible');
      entry.preservedReason = `left alone \u2014 ${s.meaning}; remedy: ${s.remedy}`;
    }
    plan.entries.push(entry);
  }
  for (const entry of plan.entries) planEntryTarget(plan, entry, repository, projectable.grade !== 'unavailable', projectable.ledgerPath, block);
  planStampTarget(plan, repository, stamp, request, now);
  if (request.mode === 'preview') checkVerdicts(plan.ledger);
  return plan;
}

/** Carries an adoption plan out under one hold of the brain lock; the applied plan, its outcome and the paths it wrote. */
/**
 * Carries an adoption out under the record locks. `whileHeld.taken` is called once they are held,
 * before anything is written, and `whileHeld.done` on the way out, before they are let go (a
 * journal of the run kept by the run alone), unless the run stopped with an error after it began
 * writing: it may then have changed files without finishing. `taken` may answer, as a sentence, why
 * the run must not go on; the run is then refused before it writes anything, and `done` is not called. Neither
 * is called for a run refused before it holds them. `done` may answer, as a sentence, why a run that
 * went to its end is still unfinished; the result carries it as `unfinished`.
 */
export function applySurfaceWiring(repository, request, now, output, whileHeld = {}) {
  const out = { ledger: null, outcome: null, entries: [], willWrite: [], stampWritable: null, unfinished: null };
  // The whole request refused before anything is planned or written.
  const refused = (code, reason) => {
    out.ledger = openLedger('apply', output, {});
    out.ledger.requestRefusals.push({ code, reason });
    checkVerdicts(out.ledger);
    out.outcome = reduceOperation(out.ledger);
    return out;
  };
  let locks = null;
  if (!request.refusals.length) {
    try {
      locks = acquireRecordLocks(repository);
    } catch (error) {
      if (!(error instanceof LockRefusal)) throw error;
      return refused('write-in-progress', error.sentence);
    }
  }
  const progress = { writing: false, finished: false, refused: false };
  try {
    const refusal = locks ? whileHeld.taken?.() : null;
    if (typeof refusal === 'string') {
      progress.refused = true;
      return refused('journal-unwritable', refusal);
    }
    const applied = applyHeld(repository, request, now, output, locks, out, progress);
    progress.finished = true;
    return applied;
  } finally {
    try {
      if (locks && !progress.refused && (progress.finished || !progress.writing)) {
        const left = whileHeld.done?.() ?? null;
        if (progress.finished) out.unfinished = left;
      }
    } finally {
      if (locks) locks.release();
    }
  }
}

function applyHeld(repository, request, now, output, locks, out, progress) {
  const stillOwned = locks ? () => locks.stillHeld() : null;
  const plan = planSurfaceRefresh(repository, request, now, output);
  out.willWrite = plan.entries.filter((e) => writes(e.action)).map((e) => e.path);
  out.stampWritable = plan.stampWritable;
  if (request.refusals.length) {
    out.ledger = plan.ledger;
    out.outcome = reduceOperation(out.ledger);
    return out;
  }
  const block = currentBlock(repository, now);
  const digests = [];
  const origins = [];
  const toWrite = plan.ledger.rows.filter((r) => r.kind === 'surface' && r.planned === 'write').map((r) => r.target);
  const flushes = new FolderFlushes();
  progress.writing = toWrite.length > 0;
  for (const path of toWrite) {
    const entry = plan.entries.find((e) => e.path === path);
    if (!entry) continue;
    const result = writeCustomerFile(repository, path, surfaceWriter(entry, block), {
      custody: entry.row.ownership === 'dedicated' ? 'dedicated' : 'shared', writeClass: WRITE_CLASSES.sharedCustomerFile, postcondition: surfacePostcondition, stillOwned, folderFlushes: flushes,
    });
    recordAttempt(plan.ledger, path, result, result.postcondition);
    const row = plan.ledger.rows.find((r) => r.target === path);
    if (row && row.verdict === 'written') {
      const back = readFileBeneath(repository, path);
      const region = back.state === 'read' ? extractBlock(lossy(back.bytes)) : null;
      if (region !== null) digests.push([path, normalizedTextDigest(region)]);
    } else {
      entry.action = 'refused';
      entry.refusedReason = row ? row.reason : null;
    }
  }
  flushes.flush();
  for (const e of plan.entries) {
    if (!e.unrecordedCurrent || e.action !== 'already-wired') continue;
    const region = extractBlock(e.read.text);
    if (region !== null) digests.push([e.path, normalizedTextDigest(region)]);
  }
  for (const e of plan.entries) {
    if (e.row.ownership !== 'dedicated' || e.action === 'refused') continue;
    if (checkContainedWrite(surfacePath(repository, e.path), repository)) continue;
    const bytes = readFileBeneath(repository, e.path);
    if (bytes.state !== 'read') continue;
    if (outsideRegionIsOurs(lossy(bytes.bytes), e.row.format)) origins.push([e.path, ORIGIN_WRITTEN]);
  }
  if (plan.ledger.rows.some((r) => r.target === STAMP && r.planned === 'write')) {
    progress.writing = true;
    const fresh = readStampState(repository);
    const stamp = fresh.state === 'parsed' ? fresh.value : undefined;
    const patch = [...plan.consentPatch];
    if (digests.length) patch.push(['surfaces', mergeStampObject(stamp, 'surfaces', digests)]);
    if (origins.length) patch.push(['surfaceOrigins', mergeStampObject(stamp, 'surfaceOrigins', origins)]);
    const t = writeStampFields(repository, patch, { stillOwned });
    let result;
    let changes = null;
    if (t.absent || !t.result) result = writeResult(STAMP, 'shared', WRITE_CLASSES.sharedCustomerFile, 'write-refused', { detail: 'the record vanished between the plan and the write' });
    else {
      result = t.result.result;
      changes = { populated: t.report.populated, refreshed: t.report.refreshed, preserved: t.report.preserved, removed: t.report.removed };
    }
    recordAttempt(plan.ledger, STAMP, result, null, changes);
  }
  checkVerdicts(plan.ledger);
  out.outcome = reduceOperation(plan.ledger);
  out.ledger = plan.ledger;
  out.entries = plan.entries;
  return out;
}

/** The three path lists of a plan's entries: will write, skipped, preserved. */
export function partitionSurfaces(entries) {
  return {
    willWrite: entries.filter((e) => writes(e.action)).map((e) => e.path),
    skipped: entries.filter((e) => e.action === 'skip-excluded').map((e) => e.path),
    preserved: entries.filter((e) => e.action === 'preserve-yours' || e.action === 'preserve-unrecorded').map((e) => e.path),
  };
}

// The records in force that cannot be safely projected onto agent surfaces, each with its detail.
function unprojectableRecords(repository, now) {
  const record = governedRecords(repository, now);
  if (!record.present || record.unavailable) return [];
  const { failures } = partitionProjectable(record.commitments);
  if (!failures.length) return [];
  const stampRead = readStampState(repository);
  const stamp = stampRead.state === 'parsed' ? stampRead.value : undefined;
  const owned = [];
  const shared = [];
  for (const row of SURFACES) {
    const read = readSurfaceCustody(repository, row.path);
    if (read.text === null) continue;
    if (locateMarkedRegion(read.text).governedCount === 0) continue;
    let custody = row.custody;
    if (custody === 'owned') {
      const origins = stampMember(stamp, 'surfaceOrigins');
      const found = origins !== null && typeof origins === 'object' ? (has(origins, row.path) ? origins[row.path] : undefined) : undefined;
      if (found !== ORIGIN_WRITTEN && !outsideRegionIsOurs(read.text, row.format)) custody = 'shared';
    }
    (custody === 'owned' ? owned : shared).push(row.path);
  }
  const named = [...owned, ...shared];
  const ledger = escapeHumanText(resolveBrainRoot(repository) + '/DECISIONS-LEDGER.md', 'label', 1000);
  return failures.map((failure) => {
    const sentence = renderCatalogueMessage('surfaces.named-everywhere', { surfacesNamed: named }, `formatting problem. So ${failure.id} is NAMED in every agent surface and its content is withheld \u2014 it is not silently missing, and it is not claimed to be present.`);
    return {
      detail: `${failure.id} is in force, and ${fieldWithArticle(failure.label)} recorded for it contains ${failure.what}. Morvik will not put that into a file an agent reads as instructions: a bidirectional override or a control byte makes the rendered text disagree with the stored text, which is forgery of your own record rather than a ${sentence} Your record is untouched in ${ledger}. Remove the character from that field, or supersede ${failure.id} deliberately; Morvik will not edit your record for you.`,
    };
  });
}

// ---------------------------------------------------------------------------------------------
// The machine document.

function entryJson(entry) {
  const o = {
    tool: entry.row.tool, label: entry.row.label, path: entry.path, present: entry.present, excluded: entry.excluded, action: entry.action,
    ownership: entry.row.ownership, fileExists: entry.fileExists, lifecycle: entry.lifecycle,
  };
  if (entry.lifecycle !== null && entry.declared) {
    const t = lifecycleTransition(entry.lifecycle, entry.action);
    if (t) o.transition = { from: entry.lifecycle, event: t.event || null, action: t.action ?? null, authority: t.authority || null, evidence: t.evidence || null, to: t.to, means: t.means };
  }
  o.read = { state: entry.read.state, code: entry.read.code ?? null, kind: entry.read.kind ?? null };
  if (entry.preservedReason !== null) o.preservedReason = entry.preservedReason;
  if (entry.refusedReason !== null) o.refusedReason = entry.refusedReason;
  return o;
}

/** The adoption JSON document, pretty-printed and ending with a line feed. */
export function adoptMachineDocument(repoRoot, entries, lists, ledger, outcome) {
  const pick = (paths) => paths.map((p) => entries.find((e) => e.path === p)).filter(Boolean).map(entryJson);
  const doc = {
    repoRoot, entries: entries.map(entryJson), willWrite: pick(lists.willWrite), skipped: pick(lists.skipped), preserved: pick(lists.preserved), operation: machineProjection(ledger, outcome),
  };
  return JSON.stringify(doc, null, 2) + '\n';
}

function adoptFailureDocument(apply, repoRoot, error) {
  const doc = { operation: apply ? 'apply' : 'plan', repoRoot, entries: [], willWrite: [], skipped: [], preserved: [], error: { detail: shown(error, 300) } };
  return JSON.stringify(doc, null, 2) + '\n';
}

// ---------------------------------------------------------------------------------------------
// The text report.

const padEnd = (text, width) => text + ' '.repeat(Math.max(0, width - text.length));
const columns = (mark, a, b, c) => `${mark} ${padEnd(a, 10)} ${padEnd(b, 26)} ${padEnd(c, 34)} `;

function actionLabel(action) {
  switch (action) {
    case 'create-file': return 'create instruction file + redirect';
    case 'add-block': return 'add redirect block';
    case 'already-wired': return 'already wired and current (no change)';
    case 'refresh-block': return 'refresh redirect block (it is out of date)';
    case 'preserve-yours': return 'left alone \u2014 you edited this block, so it is yours';
    case 'preserve-unrecorded': return 'left alone \u2014 ownership was never recorded, so nothing is claimed';
    case 'preserve-damaged': return 'left alone \u2014 the managed structure no longer governs; brain:check:record names the fact and the remedy';
    case 'canonical-target': return 'canon \u2014 the file every redirect points AT';
    default: return action;
  }
}

const rowOf = (ledger, target) => ledger.rows.find((r) => r.target === target) ?? null;
const stampRowOf = (ledger) => ledger.rows.find((r) => r.kind === 'stamp') ?? null;
const stampNoteOf = (ledger) => ledger.notes.find((n) => isObject(n) && n.kind === 'stamp') ?? null;
const verdictOf = (row) => (row && row.verdict ? row.verdict : '');
const notDone = (v) => v === 'refused' || v === 'failed' || v === 'unresolved';
const reasonOrSentence = (row) => row.reason ?? TARGET_VERDICTS.get(verdictOf(row))?.sentence ?? '';
const setSize = (outcome, name) => outcome.sets[name]?.length ?? 0;

function stampRemembers(c) {
  const stamp = stampRowOf(c.ledger);
  if (!stamp) return false;
  if (c.apply) return verdictOf(stamp) === 'written' || verdictOf(stamp) === 'unchanged';
  return c.stampWritable !== false;
}

function rememberedClause(c) {
  if (stampNoteOf(c.ledger)) return ' (this run only \u2014 no install record here to remember it)';
  const stamp = stampRowOf(c.ledger);
  if (!stamp) return '';
  if (c.apply) return verdictOf(stamp) === 'written' || verdictOf(stamp) === 'unchanged' ? ', and that is remembered' : ' (NOT remembered \u2014 the record could not be written; see below)';
  return c.stampWritable === false ? ' (it could NOT be remembered \u2014 see the record below)' : ', and that will be remembered';
}

function stampRowSentence(row, apply) {
  if (!row.verdict) return apply ? 'not yet decided' : `would be written (${row.action ?? 'write'})`;
  if (row.verdict === 'written' && row.changes) {
    const parts = [];
    if (row.changes.refreshed.length) parts.push('refreshed ' + row.changes.refreshed.join(', '));
    if (row.changes.populated.length) parts.push('added ' + row.changes.populated.join(', '));
    if (row.changes.removed.length) parts.push('removed ' + row.changes.removed.join(', '));
    if (row.changes.preserved.length) parts.push('kept ' + row.changes.preserved.join(', '));
    return parts.length ? `updated (${parts.join('; ')})` : 'updated';
  }
  return reasonOrSentence(row);
}

function repoFileMentions(root, relative, name) {
  const read = readFileBeneath(root, relative);
  return read.state === 'read' && lossy(read.bytes).includes(name);
}

function hookSection(c, out) {
  if (!c.entries.some((e) => e.row.tool === 'claude' && e.action !== 'skip-excluded')) return;
  const settings = ['.claude/settings.json', '.claude/settings.local.json'];
  const registered = settings.filter((f) => repoFileMentions(c.root, f, 'skills-router.cjs'));
  if (registered.length) {
    out.push(`Claude Code skills hook: registered in ${registered.join(', ')}.`, 'Skill routing on Claude Code costs zero bytes on an unrelated turn.\n');
    return;
  }
  const retired = settings.filter((f) => repoFileMentions(c.root, f, 'skills-router.js'));
  if (retired.length) {
    out.push(
      `Claude Code skills hook: ${retired.join(', ')} still register${retired.length === 1 ? 's' : ''} the retired hook file skills-router.js.`,
      '  This kit replaced that entry point with skills-router.cjs: the Claude Code hook now fixes its own CommonJS module kind by extension, so the repository\'s package.json "type" can no longer decide how a copied hook is parsed.',
      '  A hooks copy of the old file keeps running only where your package.json happens to say',
      '  CommonJS, and crashes before its own first statement where it says "type": "module".',
      '  Your settings and your hooks copy are yours \u2014 this product never edits them. To migrate:',
      '  copy tools/brain/skills-router.cjs into .claude/hooks/, point the registration at that',
      '  copy, and remove the old one. See docs/SKILLS-ROUTING.md \u00a7\'Claude Code hook install\'.\n',
    );
    return;
  }
  out.push(
    'Claude Code skills hook: NOT INSTALLED (and not required) in this repository.',
    '  The block above says skills self-route via a rule and that nothing here installs a hook \u2014',
    '  and that rule works on every tool, Claude Code included. The kit ALSO ships an OPTIONAL',
    '  hook (tools/brain/skills-router.cjs) that, on Claude Code only, routes skills at zero',
    '  byte-cost on unrelated turns. It deliberately does not register it for you: registering a',
    '  hook means editing your Claude Code settings, which is yours to do. To install it, see',
    '  docs/SKILLS-ROUTING.md \u00a7\'Claude Code hook install\': copy tools/brain/skills-router.cjs into',
    '  .claude/hooks/ and register it on SessionStart and UserPromptSubmit in',
    '  .claude/settings.json \u2014 MERGE those settings, never overwrite them.\n',
  );
}

function totalClauses(o, withUnchanged) {
  let out = '';
  const clause = (set, words) => {
    if (setSize(o, set) !== 0) out += `, ${setSize(o, set)}${words}`;
  };
  if (withUnchanged) clause('unchanged', ' already current');
  clause('preserved', ' left as yours');
  clause('skipped', ' opted out');
  return out;
}

/** The closing sentence of an applied run. */
export function adoptTotalSentence(o) {
  const n = (set) => setSize(o, set);
  switch (o.state) {
    case 'planned': return `Preview: ${n('planned')} target(s) would be written; nothing was written.`;
    case 'applied': return `Done: ${n('written')} target(s) written and read back${totalClauses(o, true)}.`;
    case 'unchanged': return `Nothing to write: ${n('unchanged')} target(s) already current${totalClauses(o, false)}.`;
    case 'partial': {
      const parts = ['refused', 'failed', 'unresolved'].filter((s) => n(s) !== 0).map((s) => `${n(s)} ${s}`);
      return `NOT COMPLETE: ${n('written')} target(s) were written and ${n('refused') + n('failed') + n('unresolved')} were not (${parts.join(', ')}). What was written stays written; the rest is named above.`;
    }
    case 'refused':
      if (o.requestRefused) return 'REFUSED before anything was planned or written.';
      return `REFUSED: nothing was written \u2014 ${n('refused') + n('invalid') + n('unknown')} target(s) refused${n('failed') !== 0 ? `, ${n('failed')} failed` : ''}.`;
    case 'failed': return `FAILED: nothing landed \u2014 ${n('failed')} write(s) were attempted and did not hold; no target changed.`;
    default: return 'Morvik reached an outcome it does not declare. This is a fault in Morvik.';
  }
}

function textReport(c, out) {
  const { ledger, outcome, entries } = c;
  out.push(
    'Morvik \u00b7 Agent adoption \u2014 connect your brain to every AI tool you use\n',
    'What this does: each AI coding tool reads its own instruction file. This adds a small, clearly',
    `marked redirect to those files so they all point at the same \`${c.brainRoot}/\` brain.\n`,
    'Reassurance:',
    '  \u2022 It does NOT rewrite or remove anything you wrote \u2014 it only adds a block between',
    '    `brain:adapter` markers (or a dedicated brain.* file). Delete the block any time.',
    '  \u2022 It keeps each tool\'s context window SMALL (index-first routing instead of bulk reads).',
    '  \u2022 It keeps the planning brain ACTUALLY USED and up to date across every tool.\n',
  );
  if (entries.every((e) => e.action === 'canonical-target')) {
    out.push('No agent surfaces detected yet. Add your tool\'s instruction file (or use the tool once),', 'then re-run this \u2014 it will pick the new tool up automatically.\n');
  }
  let heading = 'Planned';
  if (c.apply) {
    heading = outcome.state === 'failed' ? 'Failed \u2014 nothing landed' : outcome.state === 'refused' ? 'Refused \u2014 nothing was written' : outcome.state === 'unchanged' ? 'Checked \u2014 nothing to apply' : 'Applied';
  }
  out.push(`${heading} for ${c.repoRoot}:\n`);
  out.push(`  ${padEnd('id', 12)} ${padEnd('tool', 26)} ${padEnd('file', 34)} what happens`);
  for (const e of entries) {
    const row = rowOf(ledger, e.path);
    const v = verdictOf(row);
    let mark = '  \u00b7';
    if (notDone(v)) mark = '  x';
    else if (e.action === 'skip-excluded') mark = '  -';
    else if (v === 'written') mark = '  +';
    else if (v === 'preserved' || v === 'unchanged' || e.action === 'already-wired' || e.action === 'canonical-target') mark = '  =';
    let words;
    if (e.action === 'skip-excluded') words = 'skipped \u2014 you opted out' + rememberedClause(c);
    else if (notDone(v)) words = `${v.toUpperCase()} \u2014 ${row.reason ?? ''}`;
    else words = actionLabel(e.action);
    out.push(columns(mark, e.row.tool, e.row.label, e.path) + words);
  }
  const stamp = stampRowOf(ledger);
  const note = stampNoteOf(ledger);
  if (stamp) {
    const v = verdictOf(stamp);
    const mark = v === '' ? '  \u00b7' : v === 'written' ? '  +' : v === 'unchanged' ? '  =' : '  x';
    out.push(columns(mark, 'record', 'install record', STAMP) + stampRowSentence(stamp, c.apply));
  } else if (note) {
    out.push(columns('  \u00b7', 'record', 'install record', STAMP) + 'absent \u2014 ' + (typeof note.note === 'string' ? note.note : ''));
  }
  for (const refusal of ledger.requestRefusals) {
    const reason = isObject(refusal) && typeof refusal.reason === 'string' ? refusal.reason : '';
    out.push(columns('  x', 'operation', 'whole request', '') + 'REFUSED \u2014 ' + reason);
  }
  out.push('');
  hookSection(c, out);
  const opted = entries.filter((e) => e.action === 'skip-excluded').map((e) => e.row.tool);
  if (opted.length) {
    const remembered = stampRemembers(c);
    out.push(`Opted out${remembered ? ' (remembered)' : ' (NOT remembered \u2014 see the record line above)'}: ${opted.join(', ')}`);
    out.push(`To wire one again:      ${ADOPT} --apply --include ${opted[0]}`);
    out.push(remembered ? 'Re-running --apply on its own will NOT undo an opt-out \u2014 that is the point of remembering it.\n' : '');
  }
  if (!c.apply) {
    if (c.willWrite.length) {
      out.push(
        `To wire these ${c.willWrite.length} surface(s):  ${ADOPT} --apply`,
        'To leave one out:            add  --exclude <id[,id...]>   (the \'id\' column above)',
        'To take an opt-out back:     add  --include <id[,id...]>\n',
      );
    }
    out.push(
      'Want to leave any tool out? That is fine \u2014 and it is remembered, so you will not be asked',
      'again. But until a tool is wired, agents you run in it WON\'T use the planning brain, so its',
      'context can drift out of sync. Wiring everything is what keeps the brain reliable.',
    );
    return;
  }
  out.push(adoptTotalSentence(outcome));
  if (outcome.state === 'applied' || outcome.state === 'unchanged') {
    out.push(
      'Re-run any time \u2014 a surface that is already wired and current is left untouched; one whose block',
      'had drifted out of date is refreshed to match your record (shown above); and any tool you add',
      'later gets picked up automatically. Every option: --help.',
    );
  }
}

function problemLines(rows) {
  const rank = (v) => {
    const o = TARGET_VERDICTS.get(v);
    if (!o) return 0;
    return o.severity === 'blocking' ? 1 : o.severity === 'attention' ? 2 : 3;
  };
  const bad = rows.filter((r) => ['refused', 'failed', 'unresolved', 'invalid', 'unknown'].includes(verdictOf(r)));
  bad.sort((a, b) => rank(a.verdict) - rank(b.verdict));
  return bad.map((r) => `${r.target} \u2014 ${reasonOrSentence(r)}`);
}

function notComplete(c, err) {
  const problems = problemLines(c.ledger.rows);
  if (!problems.length && c.ledger.requestRefusals.length) {
    const first = c.ledger.requestRefusals[0];
    err.push('', `NOT COMPLETE \u2014 the request was refused before any target was planned: ${isObject(first) && typeof first.reason === 'string' ? first.reason : ''}\n`);
    return;
  }
  err.push('', `NOT COMPLETE \u2014 ${problems.length} target(s) were not written:\n`);
  for (const line of problems) err.push('  x ' + line);
  const unresolved = setSize(c.outcome, 'unresolved');
  if (unresolved !== 0) {
    err.push('', `  ${unresolved} of those changed and could not be put back. Please open the file(s) named`, '  above before re-running; a person needs to look at them.');
  }
  if (c.ledger.rows.some((r) => r.kind === 'surface' && r.preconditions.some((p) => p.name === 'contained' && !p.held))) {
    err.push('', '  A surface file that is a symlink, or a surface directory that is a junction, pointing OUTSIDE', '  this repository is not adopted \u2014 remove the link (or point it inside the repo) and re-run.');
  }
  if (c.outcome.state === 'partial') err.push('  What was written stays written; the ledger above names it. Fix the cause and re-run.');
}

function notFullyPresent(records, err) {
  err.push('', `NOT FULLY PRESENT \u2014 ${records.length} record(s) in force could not be safely projected.\n`);
  for (const r of records) err.push('  x ' + r.detail);
  err.push('', '  Every wired surface NAMES them and withholds only their content, so no agent is left', '  believing the record is empty. Your ledger was not touched.');
}

function requestRefusalReport(refusals, err) {
  err.push('Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was changed.\n');
  for (const r of refusals) {
    const words = r.state === 'unknown' ? 'not a tool id this product knows' : r.state === 'malformed' ? 'not a tool id' : 'contradictory';
    let line = `  ${r.flag} ${shown(r.value, 80)}: ${words} \u2014 ${shown(r.problem, 300)}`;
    if (typeof r.suggestion === 'string') line += ` \u2014 did you mean ${r.suggestion}?`;
    err.push(line);
  }
  err.push('', `  ${TOOL_ID_TEACHING}. Run without flags to see the ids this repository detects.`);
}

// ---------------------------------------------------------------------------------------------
// The command.

export const ADOPT_HELP = [
  'Morvik \u00b7 Agent adoption \u2014 connect your brain to every AI tool you use',
  '',
  '  node tools/brain/brain-adopt.mjs                        preview: show exactly what would change',
  '  node tools/brain/brain-adopt.mjs --apply                wire every detected surface',
  '  node tools/brain/brain-adopt.mjs --apply --exclude <id> leave one out, and remember that',
  '  node tools/brain/brain-adopt.mjs --apply --include <id> take a remembered opt-out back',
  '  node tools/brain/brain-adopt.mjs --json                 machine-readable plan',
  '  node tools/brain/brain-adopt.mjs --apply --json         apply, and print the applied outcome as JSON',
  '',
  '  --exclude / --include take a comma-separated list of the IDs in the \'id\' column of the table. An id',
  '  that is not in that column is refused before anything is written \u2014 nothing is assumed on your behalf.',
  '  An opt-out is durable: it is remembered in tools/brain/brain-kit.json, so re-running --apply will',
  '  NOT re-wire a tool you excluded. --include is the only way to undo it. --json is an output mode: on',
  '  its own it prints the plan; with --apply (in either order) it applies and prints the applied outcome',
  '  \u2014 one object, nothing else on stdout.',
  '',
  '  Internal, not part of the supported command surface: --root <dir>. It writes only inside the',
  '  repository you are already in; anything else is refused (exit 3) unless --allow-foreign-root is',
  '  given, which prints both absolute paths before it writes.',
  '',
  '  Exits: 0 preview / 0 applied (or nothing needed writing) / 1 refused input / 3 not complete \u2014 a',
  '  surface or the install record was refused, failed or left unresolved, named above; 6 recorded but',
  '  not fully present.',
];

const resolvedFolder = (folder) => {
  const normal = resolve(folder);
  try {
    return realpathSync(normal);
  } catch {
    return normal;
  }
};

function findRepositoryRoot(folder) {
  for (let at = resolve(folder); ; at = dirname(at)) {
    if (['.git', '.hg', '.svn'].some((m) => existsFollowing(join(at, m)))) return at;
    if (dirname(at) === at) return null;
  }
}

function isInside(path, folder) {
  const key = (p) => p.replace(/\/+/g, '/').replace(/\/+$/, '');
  if (folder === '') return false;
  const outer = key(folder);
  if (outer === '') return path.startsWith('/');
  const inner = key(path);
  return inner.startsWith(outer) && (inner.length === outer.length || inner[outer.length] === '/');
}

function adoptWhere(requested, repository, origin) {
  const w = { root: resolvedFolder(isAbsolute(requested) ? requested : join(repository, requested)), here: resolvedFolder(repository) };
  w.hereRepo = findRepositoryRoot(w.here);
  w.rootRepo = findRepositoryRoot(w.root);
  if (w.hereRepo && w.rootRepo) w.same = resolvedFolder(w.hereRepo) === resolvedFolder(w.rootRepo);
  else if (!w.hereRepo && !w.rootRepo) w.same = isInside(w.root, w.here) || w.root === resolvedFolder(origin);
  else w.same = false;
  return w;
}

function adoptExitCode(request, state) {
  if (state === 'planned' || state === 'applied' || state === 'unchanged') return 0;
  if (state === 'partial' || state === 'failed') return 3;
  if (state === 'refused') return request.refusals.length ? 1 : 3;
  return 1;
}

/**
 * One run of the adopt command over `words` in the repository folder `repository` at `now`:
 * `{ output, error, document, exit }`, the two texts ending with a line feed per line.
 */
export function runBrainAdopt(words, repository, now = new Date().toISOString()) {
  const out = [];
  const err = [];
  const run = (exit, document = null) => ({ output: out.map((l) => l + '\n').join(''), error: err.map((l) => l + '\n').join(''), document, exit });
  const parsed = parseCommandArgs('brain:adopt', words);
  if (parsed.help) {
    out.push(...ADOPT_HELP);
    return run(0);
  }
  if (parsed.refused) {
    err.push('Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was changed.\n');
    for (const issue of parsed.issues) err.push('  ' + issue.message);
    err.push('', '  brain:adopt takes only flags and acts on the repository you are in. (To point it elsewhere for a test, use --root <dir>.)', '', 'Run with --help to see every option.');
    return run(1);
  }
  const origin = brainRootOrigin(repository);
  sweepKitLeftovers(origin, SURFACES.map((surface) => surface.path));
  const refusal = locateBrain(repository);
  if (refusal) {
    err.push('Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was written.\n');
    for (const line of brainRootRefusalLines(repository, refusal, (text) => shown(text, 400))) err.push('  ' + line);
    return run(2);
  }
  const rootFlag = parsed.value('--root') ?? '';
  const where = adoptWhere(rootFlag === '' ? origin : rootFlag, repository, origin);
  const json = parsed.boolean('--json');
  if (!where.same) {
    const repoWords = (repo) => (repo ? `   (repository ${shown(repo, 300)})` : '   (not inside a git repository)');
    if (!parsed.boolean('--allow-foreign-root')) {
      err.push(
        'Morvik \u00b7 Agent adoption \u2014 REFUSED. Nothing was written.\n',
        '  Agent instruction files may only be wired in the repository you are working in.\n',
        `  you are here : ${shown(where.here, 300)}${repoWords(where.hereRepo)}`,
        `  --root asks  : ${shown(where.root, 300)}${repoWords(where.rootRepo)}`,
        '',
        '  Those are different repositories, so this would have created or edited the files every agent',
        '  reads as instructions \u2014 pointing them at a brain that is not there \u2014 in a codebase nobody',
        '  asked about. A mistyped path must never be able to do that.\n',
        '  If you genuinely mean to wire that repository, run the command from inside it.',
        '  (--root is an internal test affordance; --allow-foreign-root overrides this check.)',
      );
      return run(3);
    }
    // One object and nothing else goes to the output in --json mode, so the notice goes with the errors.
    (json ? err : out).push(
      'CROSSING A REPOSITORY BOUNDARY \u2014 you asked for this with --allow-foreign-root.\n',
      `  you are here : ${shown(where.here, 300)}`,
      `  wiring into  : ${shown(where.root, 300)}${where.rootRepo ? '' : '   (not a git repository)'}\n`,
    );
  }
  const repoRoot = where.root;
  const apply = parsed.boolean('--apply');
  const request = readAdoptRequest(splitSelectorList(parsed.value('--exclude')), splitSelectorList(parsed.value('--include')), apply);
  const output = json ? 'json' : 'human';
  let entries;
  let ledger;
  let outcome;
  let lists;
  let stampWritable;
  // Why a run that went to its end is still unfinished.
  let unfinished = null;
  try {
    if (apply) {
      // Known as unfinished from before its first change to after its last, by a journal it keeps
      // only while it holds the lock: a run refused by another's lock leaves that one's journal alone.
      let journaled = false;
      const applied = applySurfaceWiring(where.root, request, now, output, {
        taken: () => {
          const refusal = beginKitOperation(where.root, { operation: 'adopt', command: adoptCommand(request), startedAt: now });
          journaled = refusal === null;
          return refusal;
        },
        done: () => (journaled ? endKitOperation(where.root, 'adopt') : null),
      });
      lists = { ...partitionSurfaces(applied.entries), willWrite: applied.willWrite };
      ({ entries, ledger, outcome, stampWritable, unfinished } = applied);
    } else {
      const planned = planSurfaceRefresh(where.root, request, now, output);
      outcome = reduceOperation(planned.ledger);
      lists = partitionSurfaces(planned.entries);
      ({ entries, ledger, stampWritable } = planned);
    }
  } catch (error) {
    const message = error instanceof UnfaithfulRefresh
      ? `the kit does not project this record onto agent surfaces itself (${error.message}); run \`morvik brain adopt\` instead`
      : error instanceof Error && error.message.startsWith('governed-operation: ') ? error.message : null;
    if (message === null) throw error;
    if (json) {
      out.push(adoptFailureDocument(apply, repoRoot, message).slice(0, -1));
      return run(1);
    }
    err.push('Morvik \u00b7 Agent adoption could not complete \u2014 this run failed before it could finish planning.\n', `  ${shown(message, 300)}\n`);
    err.push(apply ? '  If anything was already written it stands; run node tools/brain/check-record.mjs to reconcile what is there.' : '  Nothing was written (this was a preview). Fix the cause named above and re-run.');
    return run(1);
  }
  const refused = request.refusals.length > 0;
  const document = adoptMachineDocument(repoRoot, refused ? [] : entries, refused ? { willWrite: [], skipped: [], preserved: [] } : lists, ledger, outcome);
  let exit = adoptExitCode(request, outcome.state);
  // A run whose journal stays is not complete, whatever it wrote: the next check says so too.
  const tellUnfinished = () => {
    if (unfinished === null) return;
    if (exit === 0 || exit === 6) exit = 3;
    err.push('', `NOT COMPLETE \u2014 ${unfinished}`);
  };
  if (json) {
    out.push(document.slice(0, -1));
    tellUnfinished();
    return run(exit, document);
  }
  if (refused) {
    requestRefusalReport(request.refusals, err);
    return run(exit, document);
  }
  const context = { apply, repoRoot, root: where.root, brainRoot: resolveBrainRoot(repository), entries, ledger, outcome, willWrite: lists.willWrite, stampWritable };
  textReport(context, out);
  if (apply) {
    if (outcome.complete) {
      const records = unprojectableRecords(where.root, now);
      if (records.length) {
        notFullyPresent(records, err);
        exit = 6;
      }
    } else notComplete(context, err);
  }
  tellUnfinished();
  return run(exit, document);
}

if (isMainModule(import.meta.url)) {
  const result = runBrainAdopt(process.argv.slice(2), process.cwd());
  process.stdout.write(result.output);
  process.stderr.write(result.error);
  process.exitCode = result.exit;
}
