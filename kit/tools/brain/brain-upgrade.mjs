// brain:upgrade: brings the kit under tools/brain/ to the release of a local copy of the kit,
// never fetching anything. The copy is checked whole against its own install record's digests
// before anything is written; the originals of the files it replaces are kept in
// tools/brain/.upgrade-backup/ and the upgrade journal is written and flushed before the first
// replacement; each file is replaced by temporary sibling and rename, the install stamp last, and
// the backups and the journal are removed only then. A run that finds a journal finishes or resumes
// the upgrade it records, as the engine classifies what the interruption left. All of it is done in
// tools/brain held as the working folder, entered without following a link, by bare names: a
// tools/brain that is a link, or is swapped for one meanwhile, is never written through.

import { createHash } from 'node:crypto';
import { lstatSync, readdirSync, readFileSync, realpathSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { inRepositoryFolder, inSubfolder, removeFileHere, removeFolderHere, repositoryFolderStands, writeFileHere } from './customer-write.mjs';
import { isMainModule } from './brain-guards.mjs';
import { brainRootOrigin, readJsonFile } from './filesystem-authority.mjs';
import { governedOperation, LockRefusal } from './governed-operation.mjs';
import { classifyKitFile } from './installed-manifest.mjs';
import { labelText } from './output-authority.mjs';
import { fileTextDigest, textDigest } from './update-check.mjs';
import {
  BACKUP_NAME, COUNTER_BOUNDS, CUSTODY_COUNTERS, EXIT_MEANINGS, JOURNAL_NAME, UPGRADE_EXITS_PROJECTION,
  classifyInterruptedUpgrade, isKitFileName, isPlausibleVersion, readUpgradeJournal,
} from './upgrade-verdicts.mjs';

const FILE_LIMIT = 16 * 1024 * 1024;
const EXIT = Object.freeze({ done: 0, refused: 1, needsYou: 2, incomplete: 3 });
const TAKEN = new Set(['product', 'customer-data']);
const FLAGS = new Map([['--apply', false], ['--json', false], ['--help', false], ['-h', false], ['--from', true]]);

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const byteOrder = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));
const shown = (text) => labelText(String(text), 200);

function usage() {
  return [
    'brain:upgrade \u2014 bring this brain\'s kit to the release of a kit copy you have, non-destructively',
    '',
    '  node tools/brain/brain-upgrade.mjs --from <copy>            preview: show exactly what would change',
    '  node tools/brain/brain-upgrade.mjs --apply --from <copy>    upgrade from that copy',
    '  node tools/brain/brain-upgrade.mjs --apply                  finish or resume an interrupted upgrade',
    '  --json                                                      one machine-readable object, nothing else',
    '',
    '  <copy> is a folder holding the kit\'s brain-kit.json, or a repository whose tools/brain/ holds one.',
    '  Nothing is fetched: the copy is checked against its own recorded digests, and a copy with one file',
    '  off its record is refused whole. Files you changed since the install, and files you declared yours,',
    '  are left exactly as they are.',
    '',
    '  Exits:',
    ...UPGRADE_EXITS_PROJECTION,
  ].join('\n');
}

/** The words read: `{ apply, json, help, from, problems }`. */
export function readArguments(words) {
  const out = { apply: false, json: false, help: false, from: null, problems: [] };
  const seen = new Set();
  for (let i = 0; i < words.length; ++i) {
    const word = words[i];
    if (!FLAGS.has(word)) {
      out.problems.push(word.startsWith('-') ? `${shown(word)} is not a flag this command has.` : `${shown(word)} is not an argument this command takes; it takes flags only.`);
      continue;
    }
    if (seen.has(word)) {
      out.problems.push(`${shown(word)} was given more than once.`);
      if (FLAGS.get(word)) ++i;
      continue;
    }
    seen.add(word);
    if (word === '--help' || word === '-h') out.help = true;
    else if (word === '--apply') out.apply = true;
    else if (word === '--json') out.json = true;
    else if (i + 1 >= words.length || words[i + 1] === '' || words[i + 1].startsWith('-')) out.problems.push('--from <copy> needs the folder of a kit copy.');
    else out.from = words[++i];
  }
  return out;
}

function matchesDigest(bytes, digest) {
  return textDigest(bytes) === digest || createHash('sha256').update(bytes).digest('hex') === digest;
}

function readRegularFile(path) {
  try {
    const stat = lstatSync(path);
    if (!stat.isFile() || stat.size > FILE_LIMIT) return null;
    return readFileSync(path);
  } catch {
    return null;
  }
}

/** The kit folder of a copy: the folder itself when it holds brain-kit.json, else its tools/brain. */
function copyKitFolder(from) {
  const direct = resolve(from);
  for (const folder of [direct, join(direct, 'tools', 'brain')]) {
    try {
      if (lstatSync(join(folder, 'brain-kit.json')).isFile()) return realpathSync(folder);
    } catch {}
  }
  return null;
}

/**
 * A kit copy checked whole against its own install record: `{ kit, version, files }` with every
 * recorded file's bytes and text digest, or `{ problems }` naming each thing wrong with it.
 */
export function readKitCopy(from) {
  const kit = copyKitFolder(from);
  if (kit === null) return { problems: [`${shown(from)} holds no brain-kit.json, neither in itself nor in its tools/brain/, so it is not a kit copy.`] };
  const read = readJsonFile(join(kit, 'brain-kit.json'));
  if (read.state !== 'parsed' || !isObject(read.document)) {
    return { problems: [`the copy's brain-kit.json cannot be used: ${read.state === 'parsed' ? 'it is not a JSON object.' : read.detail}`] };
  }
  const stamp = read.document;
  const problems = [];
  if (!isPlausibleVersion(stamp.version)) problems.push('the copy\'s brain-kit.json names no version it is the release of.');
  const recorded = isObject(stamp.files) ? Object.entries(stamp.files) : [];
  if (recorded.length === 0) problems.push('the copy\'s brain-kit.json records no file digests, so nothing in it can be checked.');
  const files = new Map();
  for (const [name, digest] of recorded.sort(([a], [b]) => byteOrder(a, b))) {
    if (!isKitFileName(name) || !TAKEN.has(classifyKitFile(name))) {
      problems.push(`its record lists ${shown(name)}, which is not a file of the kit.`);
      continue;
    }
    const bytes = readRegularFile(join(kit, name));
    if (bytes === null) problems.push(`${shown(name)} is missing from the copy (or is not a plain file).`);
    else if (typeof digest !== 'string' || !matchesDigest(bytes, digest)) problems.push(`${shown(name)} does not match the digest the copy's record holds for it.`);
    else files.set(name, { bytes, digest: textDigest(bytes) });
  }
  if (problems.length > 0) return { problems };
  return { kit, version: stamp.version, files };
}

/** The repository's install stamp as the upgrade needs it, or a sentence why it cannot be used. */
function readInstallStamp(kitFolder) {
  const read = readJsonFile(join(kitFolder, 'brain-kit.json'));
  if (read.state === 'parsed' && isObject(read.document)) return { stamp: read.document };
  const why = read.state === 'parsed' ? 'it is not a JSON object.' : read.detail;
  return { problem: `tools/brain/brain-kit.json cannot be used: ${why} The upgrade replaces the install it records, so it needs it whole.` };
}

const ownedNames = (stamp) => (Array.isArray(stamp.customerOwned) ? stamp.customerOwned.filter((n) => typeof n === 'string') : []);

/** What an upgrade to `copy` does with each file of the release, against the install in `kitFolder`. */
export function planUpgrade(kitFolder, stamp, copy) {
  const owned = ownedNames(stamp);
  const recorded = isObject(stamp.files) ? stamp.files : {};
  const plan = { selected: [], current: [], withheld: [], divergedBefore: [] };
  for (const [name, { digest }] of copy.files) {
    const path = join(kitFolder, name);
    const disk = fileTextDigest(path);
    if (disk === digest) plan.current.push(name);
    else if (!TAKEN.has(classifyKitFile(name, owned))) plan.withheld.push(name);
    else if (disk !== null && !(typeof recorded[name] === 'string' && matchesDigest(readRegularFile(path) ?? Buffer.alloc(0), recorded[name]))) plan.divergedBefore.push(name);
    else if (disk === null && lstatExists(path)) plan.divergedBefore.push(name);
    else plan.selected.push(name);
  }
  return plan;
}

function lstatExists(path) {
  try {
    lstatSync(path);
    return true;
  } catch {
    return false;
  }
}

/** The stamp an upgrade recorded by `journal` leaves: the release's version, its digests for every file taken. */
function upgradedStamp(stamp, journal) {
  const recordedBefore = isObject(journal.stampBefore) ? journal.stampBefore.files : undefined;
  const before = isObject(recordedBefore) ? recordedBefore : isObject(stamp.files) ? stamp.files : {};
  const kept = new Set([...namesOf(journal.withheld), ...namesOf(journal.divergedBefore)]);
  const files = { ...before };
  for (const [name, digest] of Object.entries(journal.targetManifest)) if (!kept.has(name)) files[name] = digest;
  const sorted = {};
  for (const name of Object.keys(files).sort(byteOrder)) sorted[name] = files[name];
  return { ...stamp, version: journal.to, files: sorted };
}

const namesOf = (value) => (Array.isArray(value) ? value.filter((n) => typeof n === 'string') : []);
const jsonText = (value) => JSON.stringify(value, null, 2) + '\n';

// What follows runs in tools/brain held as the working folder (`inKitFolder`), naming its files bare.
const HERE = '.';

function writeJournal(journal) {
  writeFileHere(JOURNAL_NAME, jsonText(journal));
}

/** Removes the backup folder, file by file; a folder that is not there is already removed. */
function removeBackups() {
  try {
    if (!lstatSync(BACKUP_NAME).isDirectory()) return;
  } catch {
    return;
  }
  inSubfolder(BACKUP_NAME, () => {
    for (const name of readdirSync(HERE)) removeFileHere(name);
  });
  removeFolderHere(BACKUP_NAME);
}

/** Replaces the journal's files still at their original, the stamp, then clears the backups and the journal. */
function completeUpgrade(journal, copy, pending) {
  for (const name of pending) {
    writeFileHere(name, copy.files.get(name).bytes);
    journal.applied = [...namesOf(journal.applied).filter((n) => n !== name), name];
    writeJournal(journal);
  }
  if (journal.phase !== 'files-applied') {
    journal.phase = 'files-applied';
    writeJournal(journal);
  }
  const current = readInstallStamp(HERE);
  writeFileHere('brain-kit.json', jsonText(upgradedStamp(current.stamp ?? {}, journal)));
  removeBackups();
  removeFileHere(JOURNAL_NAME);
}

function startUpgrade(stamp, copy, fromArg) {
  const plan = planUpgrade(HERE, stamp, copy);
  const startedMs = Date.now();
  const originals = {};
  removeBackups();
  const backups = new Map();
  for (const name of plan.selected) {
    const bytes = readRegularFile(name);
    originals[name] = { existed: bytes !== null, digest: bytes === null ? null : textDigest(bytes) };
    if (bytes !== null) backups.set(name, bytes);
  }
  if (plan.selected.length > 0) {
    inSubfolder(BACKUP_NAME, () => {
      for (const [name, bytes] of backups) writeFileHere(name, bytes);
    }, true);
  }
  const targetManifest = {};
  for (const [name, { digest }] of copy.files) targetManifest[name] = digest;
  const journal = {
    schema: 'morvik.upgrade-journal',
    phase: 'applying',
    applied: [],
    originals,
    operationId: `v${copy.version}-${startedMs}`,
    startedAt: new Date(startedMs).toISOString(),
    from: typeof stamp.version === 'string' ? stamp.version : null,
    to: copy.version,
    ref: copy.kit,
    fromArg: fromArg ?? '',
    staging: copy.kit,
    selected: plan.selected,
    withheld: plan.withheld,
    divergedBefore: plan.divergedBefore,
    targetManifest,
    stampBefore: { version: stamp.version ?? null, files: isObject(stamp.files) ? stamp.files : null, customerOwned: stamp.customerOwned ?? null },
  };
  writeJournal(journal);
  completeUpgrade(journal, copy, plan.selected);
  return plan;
}

// Why an upgrade is refused when tools/brain is no folder of the repository.
const KIT_FOLDER_NOT_HERE = 'tools/brain is a link or no folder of this repository, so an upgrade of it would change whatever it leads to. Make tools/brain a folder of this repository, not a link, and re-run.';

/** work's answer, run with tools/brain of `repository` held as the working folder, entered without following a link. */
function inKitFolder(repository, work) {
  const held = inRepositoryFolder(repository, ['tools', 'brain'], work);
  if (!held.ok) throw Object.assign(new Error(KIT_FOLDER_NOT_HERE), { notHere: true });
  return held.value;
}

function listed(names) {
  const shownNames = names.slice(0, COUNTER_BOUNDS.listed).map((n) => `    ${shown(n)}`);
  if (names.length > COUNTER_BOUNDS.listed) shownNames.push(`    \u2026 and ${names.length - COUNTER_BOUNDS.listed} more`);
  return shownNames;
}

function planLines(plan) {
  const lines = [];
  for (const { counter, means } of CUSTODY_COUNTERS) {
    const names = plan[counter] ?? [];
    const named = counter !== 'current' && names.length > 0;
    lines.push(`  ${names.length} ${means}${named ? ':' : ''}`);
    if (named) lines.push(...listed(names));
  }
  return lines;
}

/** The whole command: `{ out, err, exit, document }` for the words, run in `cwd`. */
export function runUpgrade(words, cwd = process.cwd()) {
  const args = readArguments(words);
  if (args.help) return { out: usage() + '\n', err: '', exit: EXIT.done };
  const answer = (exit, outcome, lines, extra = {}) => {
    const document = { operation: 'upgrade', mode: args.apply ? 'apply' : 'preview', outcome, exit, meaning: EXIT_MEANINGS[exit], ...extra };
    const text = lines.join('\n') + '\n';
    if (args.json) return { out: JSON.stringify(document, null, 2) + '\n', err: '', exit, document };
    return exit === EXIT.done ? { out: text, err: '', exit, document } : { out: '', err: text, exit, document };
  };
  if (args.problems.length > 0) {
    return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED. Nothing was changed.', '', ...args.problems.map((p) => `  ${p}`), '', 'Run with --help to see every option.'], { problems: args.problems });
  }
  const repository = brainRootOrigin(cwd);
  const kitFolder = join(repository, 'tools', 'brain');
  const standing = repositoryFolderStands(repository, ['tools', 'brain']);
  if (standing !== true && standing.code !== 'ENOENT') {
    return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED. Nothing was changed.', '', `  ${KIT_FOLDER_NOT_HERE}`], { problems: [KIT_FOLDER_NOT_HERE] });
  }
  const installed = readInstallStamp(kitFolder);
  if (installed.problem) return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED. Nothing was changed.', '', `  ${installed.problem}`], { problems: [installed.problem] });

  const pending = readUpgradeJournal(repository);
  if (pending.state === 'corrupt') {
    const line = 'An upgrade did not finish and its operation record (tools/brain/.upgrade-journal.json) cannot be read. Restore tools/brain/ from version control, remove the record, then re-run. Nothing was changed.';
    return answer(EXIT.needsYou, 'unreadable-journal', ['brain:upgrade \u2014 NEEDS YOU.', '', `  ${line}`]);
  }
  if (pending.state === 'journal') return resumeUpgrade(repository, kitFolder, pending.journal, args, answer);

  if (args.from === null) {
    const line = 'brain:upgrade never fetches: name the kit copy to upgrade from with --from <copy>.';
    return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED. Nothing was changed.', '', `  ${line}`], { problems: [line] });
  }
  const copy = readKitCopy(args.from);
  if (copy.problems) {
    return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED: the copy is not whole, so nothing of it was taken. Nothing was changed.', '', ...copy.problems.map((p) => `  x ${p}`)], { problems: copy.problems });
  }
  let plan = planUpgrade(kitFolder, installed.stamp, copy);
  const from = typeof installed.stamp.version === 'string' ? installed.stamp.version : null;
  const facts = { from, to: copy.version, ...plan };
  const heading = `brain:upgrade \u2014 ${from === null ? 'an unnamed release' : 'v' + shown(from)} \u2192 v${shown(copy.version)}`;
  if (plan.selected.length === 0 && from === copy.version) return answer(EXIT.done, 'unchanged', [heading, '', '  Already this release: nothing to write.', ...planLines(plan)], facts);
  if (!args.apply) return answer(EXIT.done, 'planned', [heading, '', ...planLines(plan), '', '  Preview: nothing was written. Run again with --apply to upgrade.'], facts);
  try {
    // Planned again under the lock, over what the files hold now.
    plan = governedOperation(repository, () => inKitFolder(repository, () => startUpgrade(readInstallStamp(HERE).stamp ?? installed.stamp, copy, args.from)));
  } catch (error) {
    return failed(error, answer, facts);
  }
  Object.assign(facts, plan);
  return answer(EXIT.done, 'applied', [heading, '', ...planLines(plan), '', `  Upgraded: ${plan.selected.length} file(s) replaced and the install record advanced.`], facts);
}

function failed(error, answer, facts) {
  if (error instanceof LockRefusal) return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED.', '', `  ${error.sentence}`], facts);
  if (error.notHere) return answer(EXIT.refused, 'refused', ['brain:upgrade \u2014 REFUSED. Nothing was changed.', '', `  ${KIT_FOLDER_NOT_HERE}`], { ...facts, problems: [KIT_FOLDER_NOT_HERE] });
  const line = `A write failed (${shown(error.code ?? error.message)}). What was written is recorded in tools/brain/.upgrade-journal.json; fix the cause and re-run with --apply to resume.`;
  return answer(EXIT.incomplete, 'failed', ['brain:upgrade \u2014 NOT COMPLETE.', '', `  ${line}`], facts);
}

function resumeUpgrade(repository, kitFolder, journal, args, answer) {
  const left = classifyInterruptedUpgrade(repository, journal);
  const facts = { from: journal.from ?? null, to: journal.to ?? null, pending: left.action, atTarget: left.atTarget, atOriginal: left.atOriginal, ambiguous: left.ambiguous };
  const heading = `brain:upgrade \u2014 an interrupted upgrade (v${shown(journal.from ?? '?')} \u2192 v${shown(journal.to ?? '?')})`;
  if (left.action === 'ambiguous') {
    return answer(EXIT.needsYou, 'ambiguous', [heading, '', '  These files hold neither what the upgrade found nor the release, so where they came from cannot be proven:', ...listed(left.ambiguous), '', '  Restore them from version control (the originals are in tools/brain/.upgrade-backup/), then re-run. Nothing was changed.'], facts);
  }
  let copy = null;
  if (left.atOriginal.length > 0) {
    const source = args.from ?? (typeof journal.staging === 'string' && journal.staging !== '' ? journal.staging : null);
    copy = source === null ? { problems: ['the interrupted upgrade names no copy it was writing from.'] } : readKitCopy(source);
    const off = copy.problems ? copy.problems : left.atOriginal.filter((name) => copy.files.get(name)?.digest !== journal.targetManifest[name]).map((name) => `${shown(name)} in the copy is not the release the upgrade was writing.`);
    if (off.length > 0) {
      return answer(EXIT.refused, 'refused', [heading, '', '  The interrupted upgrade cannot be resumed from this copy. Name the copy it started from with --from <copy>. Nothing was changed.', ...off.map((p) => `  x ${p}`)], { ...facts, problems: off });
    }
  }
  const verb = left.action === 'finish' ? 'finish' : 'resume';
  if (!args.apply) return answer(EXIT.done, 'planned', [heading, '', `  ${left.atTarget.length} file(s) already written, ${left.atOriginal.length} still to write.`, `  Preview: nothing was written. Run with --apply to ${verb} it.`], facts);
  try {
    governedOperation(repository, () => inKitFolder(repository, () => completeUpgrade(journal, copy, left.atOriginal)));
  } catch (error) {
    return failed(error, answer, facts);
  }
  return answer(EXIT.done, 'applied', [heading, '', `  ${verb === 'finish' ? 'Finished' : 'Resumed'}: ${left.atOriginal.length} file(s) written and the install record advanced.`], facts);
}

if (isMainModule(import.meta.url)) {
  const { out, err, exit } = runUpgrade(process.argv.slice(2));
  process.stdout.write(out);
  process.stderr.write(err);
  process.exitCode = exit;
}
