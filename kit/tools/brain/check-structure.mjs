// brain:check:structure — whether a brain's folders and documents follow the filing convention:
// the brain has its required documents and an entry point, every folder with documents has an
// index, siblings share no ordering number, and the Authority-Class, Layer and Standing headers
// of each document are readable and recognised. Links are followed only while their real path
// stays inside the brain; ground the walk could not examine is reported, never passed.
//
//   node tools/brain/check-structure.mjs [--json] [<brainRoot> ...]
//
// Exit codes: 0 clean, 1 blocking (or nothing could be checked), 2 attention.

import { statSync } from 'node:fs';
import { basename, dirname, join, normalize, resolve } from 'node:path';
import { COVERAGE_CLASSES, brainLocation, brainRootOrigin, exclusionsFor, resolveBrainRoot } from './filesystem-authority.mjs';
import { escapeHumanText, parseCommandArgs } from './output-authority.mjs';
import {
  AUTHORITY_CLASS_NAMES, LAYER_NAMES, STANDING_NAMES, brainRootRefusalLines, isBrainFolder, readWhole, requiredDocumentsPresence,
} from './brain-corpus.mjs';

const guards = await import('./brain-guards.mjs');
const { byteOrder, composeGuardResult, guardFailure, lookupBoundaryKind, boundaryExplanation, newScanBoundary, refusalPathLabel, escapeAllForHuman, walkScanTree, GUARD_SCANNED_UNITS } = guards;
const { readHeaderFields, splitTextLines, checkAuthorityClass, classifyHeaderValues, recogniseLayer, recogniseStanding } = guards;

const COMMAND = 'brain:check:structure';
const MAX_DEPTH = 64;
const DOCUMENT_LIMIT = 16 << 20;
const INDEX_NAMES = ['00_INDEX.md', '00_NAVIGATION.md', '00_OVERVIEW.md', 'README.md'];
const EXCLUDED = exclusionsFor('brain-structure-scan');

/** The sentence that says what is wrong with a required document that is not present. */
export function requiredFileStateSentence(entry) {
  if (entry.state === 'absent') {
    return `missing \u2014 it is ${entry.document.role}. Nothing here recreated it: a check that quietly restored it would hide that it was gone. Restore it from version control, or re-run the scaffolder from your copy of the kit, which creates only what is missing and reports what it created.`;
  }
  if (entry.state === 'misnamed') {
    const name = entry.document.name;
    const shown = entry.actualName !== undefined ? escapeHumanText(entry.actualName, 'label', 80) : '(a name differing only by case)';
    return `is declared as "${name}" and this folder carries "${shown}" instead \u2014 the two differ only by letter case. Morvik compares an enrolled name against the folder listing byte for byte, so this is reported the same way on every filesystem: a case-insensitive volume opens it and a case-sensitive one does not, and a repository that is green on one and red on the other is worse than either. Rename it back to "${name}" \u2014 nothing here renamed it for you, because a check that quietly renamed a customer's file would be a write performed by a read-only command.`;
  }
  return `present and could not be read (${entry.errorCode ?? 'unknown'}) \u2014 it is ${entry.document.role}. Nothing about it was checked, so this result does not cover it. Re-running the scaffolder will NOT fix this: it reports the file as already present. Restore read access, or replace it from version control.`;
}

/** ".md", ".json", ".yaml" or ".yml" from the first dot, in any case; a dot-name is no document. */
export function isDocumentName(name) {
  const dot = name.indexOf('.');
  if (dot <= 0) return false;
  const extension = name.slice(dot).replace(/[A-Z]/g, (c) => c.toLowerCase());
  return ['.md', '.json', '.yaml', '.yml'].includes(extension);
}

/** The first six names joined by ", ", then ", and {n} more" for the rest. */
export function namesWithMore(names) {
  const shown = names.slice(0, 6).join(', ');
  return names.length > 6 ? `${shown}, and ${names.length - 6} more` : shown;
}

/** One header field's issue when it did not declare cleanly, or null. */
export function headerFieldIssue(field, verdict, valid, notOneOf, twoValues, documentPath) {
  const issue = (level, message) => ({ path: documentPath, message, rule: null, level, coverage: null });
  switch (verdict.state) {
    case 'valid':
      return null;
    case 'missing':
      return field === 'Authority-Class' ? issue('WARNING', `has no Authority-Class header \u2014 add one naming ${valid}`) : null;
    case 'unknown':
      return issue('WARNING', `declares ${field} "${verdict.unrecognised.join(', ')}", ${notOneOf}${valid}`);
    case 'malformed':
      if (field === 'Authority-Class') return issue('WARNING', `declares an Authority-Class with no readable class name \u2014 it must name one of ${valid}`);
      return issue('WARNING', `declares a ${field} with no readable value \u2014 it must name one of ${valid}`);
    case 'conflicting':
      return issue('ERROR', `declares conflicting ${field} values (${verdict.values.join(', ')}) \u2014 ${twoValues}`);
    case 'duplicate-identical':
      return issue('WARNING', `declares ${field}: ${verdict.name ?? 'undefined'} ${verdict.values.length} times \u2014 one declaration is enough`);
    case 'ambiguous':
      if (field !== 'Authority-Class') return null;
      return issue('WARNING', `declares Authority-Class: ${verdict.name ?? 'undefined'}, and its note also names ${verdict.noteClasses.join(', ')} \u2014 if a second class was meant, a document cannot carry two; if the word belongs to the note, reword it so the class this document carries is unmistakable`);
    default:
      return null;
  }
}

const relativeChild = (rel, name) => (rel === '' ? name : `${rel}/${name}`);

function orderingNumber(name) {
  const match = /^([0-9]+)[_-]/.exec(name);
  if (!match) return null;
  const written = match[1].replace(/^0+/, '') || '0';
  return { value: Number(match[1]), written };
}

function validUtf8(bytes) {
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? text : null;
}

function checkDocument(walk, file, relPath, display, isIndex) {
  const read = readWhole(file, DOCUMENT_LIMIT);
  if (read.missing) return;
  if (read.error) {
    let code = 'unknown';
    if (read.code === 'EACCES') code = 'EPERM';
    if (read.tooLarge) code = 'too-large';
    walk.events.push(newScanBoundary('unreadable-file', relPath, { code, readState: 'unreadable' }));
    return;
  }
  let body = validUtf8(read.bytes);
  if (body === null) {
    walk.events.push(newScanBoundary('undecodable-file', relPath, { readState: 'undecodable' }));
    return;
  }
  while (body.charCodeAt(0) === 0xfeff) body = body.slice(1);
  const fields = readHeaderFields(splitTextLines(body), ['AUTHORITY-CLASS', 'LAYER', 'STANDING'], 'structure');
  const authority = checkAuthorityClass(fields[0]);
  const layer = classifyHeaderValues(fields[1], recogniseLayer);
  const standing = classifyHeaderValues(fields[2], recogniseStanding);
  const add = (issue) => {
    if (issue) walk.issues.push(issue);
  };
  if (authority.state !== 'missing' || isIndex) add(headerFieldIssue('Authority-Class', authority, AUTHORITY_CLASS_NAMES, 'which is not one of ', 'it cannot carry two', display));
  add(headerFieldIssue('Layer', layer, LAYER_NAMES, 'which is not one of ', 'it cannot sit on two rungs', display));
  add(headerFieldIssue('Standing', standing, STANDING_NAMES, 'which is not a lifecycle standing this product recognises \u2014 use one of ', 'it cannot hold two lifecycle postures', display));
}

function checkFolderListing(walk, listing) {
  const folder = listing.path;
  const rel = listing.relative;
  const here = rel === '' ? walk.base : `${walk.base}/${rel}`;
  const entries = listing.entries.filter((e) => !e.name.startsWith('.'));
  let index = null;
  for (const name of INDEX_NAMES) {
    index = entries.find((e) => e.kind === 'file' && e.name === name) ?? null;
    if (index) break;
  }
  const children = entries.filter((e) => e.kind === 'directory' || (e.kind === 'file' && isDocumentName(e.name) && e !== index));
  if (index === null && children.length > 0) {
    walk.issues.push({
      path: here,
      message: rel === ''
        ? 'zuv izive has no entry point \u2014 add 00_NAVIGATION.md (or 00_INDEX.md). Every agent instruction file tells agents to read it first, so without it they arrive nowhere'
        : 'folder has documents but no index (00_INDEX.md / 00_NAVIGATION.md / 00_OVERVIEW.md / README.md)',
      rule: null,
      level: 'ERROR',
      coverage: null,
    });
  }
  for (const e of entries) if (e.kind === 'file' && isDocumentName(e.name)) checkDocument(walk, join(folder, e.name), relativeChild(rel, e.name), `${here}/${e.name}`, e === index);
  const seen = [];
  for (const e of children) {
    const number = orderingNumber(e.name);
    if (!number) continue;
    const first = seen.find((s) => s.value === number.value);
    if (!first) {
      seen.push({ value: number.value, name: e.name });
      continue;
    }
    const nn = number.written.padStart(2, '0');
    walk.issues.push({ path: here, message: `duplicate ordering ${nn}_: "${first.name}" and "${e.name}"`, rule: null, level: 'ERROR', coverage: null });
  }
}

const sortedUnique = (items) => [...new Set(items)].sort(byteOrder);

/** The structure issues of one brain root, the required files included when it owes them. */
export function walkStructure(root, owesRequiredFiles) {
  const issues = [];
  const base = basename(normalize(root)) || basename(dirname(normalize(root)));
  if (owesRequiredFiles && isBrainFolder(root)) {
    for (const entry of requiredDocumentsPresence(root)) {
      if (entry.state === 'present') continue;
      issues.push({ path: `${base}/${entry.document.name}`, message: requiredFileStateSentence(entry), rule: null, level: entry.document.absence === 'blocking' ? 'ERROR' : 'WARNING', coverage: null });
    }
  }
  const walk = { base, issues, events: [] };
  // The folder rules run on every folder the walk enters, with its listing in hand. What a link out
  // of the brain leads to is reported, never read: it is not this repository's structure.
  const walked = walkScanTree(root, {
    base: root,
    excluded: new Set(EXCLUDED),
    maxDepth: MAX_DEPTH,
    followOut: false,
    onFolder: (e) => (e.name.startsWith('.') ? { code: 'dot-directory', evidence: {} } : null),
    onBoundary: (event) => walk.events.push(event),
    onListing: (listing) => checkFolderListing(walk, listing),
  });
  if (walked.error !== undefined) {
    issues.push({ path: base, message: 'this folder could not be read, so its structure was NOT checked', rule: null, level: 'ERROR', coverage: null });
    return issues;
  }
  const reEntered = [];
  const boundaryPaths = [];
  const boundaryCodes = [];
  for (const event of walk.events) {
    const kind = lookupBoundaryKind(event.code);
    const coverage = kind ? COVERAGE_CLASSES[kind.coverage] : COVERAGE_CLASSES.lost;
    const path = `${base}/${event.path}`;
    if (event.code === 'escapes-root') {
      issues.push({ path, message: "this path resolves outside the brain folder; anything found under it is not this repository's structure", rule: 'escapes-root', level: coverage === 'coverage-loss' ? 'WARNING' : 'NOTE', coverage });
    } else if (coverage === 'deliberate-boundary') {
      boundaryPaths.push(event.path);
      boundaryCodes.push(event.code);
    } else if (coverage === 'already-covered') {
      reEntered.push(event.path);
    } else if (coverage === 'coverage-loss') {
      const known = kind === null || kind.effect === 'coverage-lost' || kind.effect === 'unrecognised';
      const reason = boundaryExplanation(kind);
      issues.push({
        path,
        message: reason + (known ? ' \u2014 so this guard\'s verdict does NOT cover it' : ' \u2014 and this skip carries a disposition this guard does not recognise, so what it means for coverage cannot be established here'),
        rule: event.code,
        level: 'WARNING',
        coverage: 'coverage-loss',
      });
    }
  }
  if (reEntered.length > 0) {
    const names = sortedUnique(reEntered);
    issues.push({ path: base, message: `${names.length} path(s) resolve to folders this scan had already examined under another name (${namesWithMore(names)}) \u2014 each was entered once and not followed again, so nothing under them is unexamined`, rule: 'cycle', level: 'NOTE', coverage: 'already-covered' });
  }
  if (boundaryPaths.length > 0) {
    const names = sortedUnique(boundaryPaths);
    const why = sortedUnique(boundaryCodes).join(', ');
    issues.push({ path: base, message: `${names.length} folder(s) were deliberately not examined for structure (${why}): ${namesWithMore(names)} \u2014 this guard's verdict does not extend to them`, rule: why, level: 'NOTE', coverage: 'deliberate-boundary' });
  }
  return issues;
}

/**
 * The root the guard checks when none is named: the brain root's name, or, when the brain was found
 * above the folder the guard runs in (`repository`), the brain folder's path.
 */
export function structureRootOf(location, repository) {
  const rootName = resolveBrainRoot(brainRootOrigin(repository));
  return location.ascended ? join(location.at, rootName) : rootName;
}

/** One blocking finding per named root that does not exist, in order. */
export function missingRootFindings(roots) {
  return roots.map((root) => ({ severity: 'blocking', path: root, detail: 'this named root does not exist and was NOT scanned' }));
}

/** The guard: (repository folder, argument words) to {lines, report, exit}. */
export function runStructureGuard(repository, words) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { lines: [], report: null, exit: 0 };
  if (parsed.refused) return { lines: [...parsed.issues.map((i) => `check:structure \u2014 ${i.message}`), '  NOTHING was checked \u2014 this is not a pass.'], report: null, exit: 1 };
  const asJson = parsed.boolean('--json');
  const roots = [...parsed.positionals];
  const location = brainLocation(repository);
  const { refusal } = location;
  if (roots.length === 0) {
    if (refusal) {
      const refusalLines = brainRootRefusalLines(repository, refusal, refusalPathLabel);
      const lines = [`check:structure \u2014 ${refusalLines[0] ?? ''}`, ...refusalLines.slice(1)];
      return guardFailure(COMMAND, 'brain-root-configuration-refused', ['outcome', refusal.reason], refusalLines.join(' '), asJson, lines);
    }
    roots.push(structureRootOf(location, repository));
  }
  const brainPath = refusal ? null : resolve(repository, structureRootOf(location, repository));
  let brains = 0;
  let errors = 0;
  let warnings = 0;
  let boundaries = 0;
  let coverageLost = 0;
  const findings = [];
  const missing = [];
  for (const root of roots) {
    const path = resolve(repository, root);
    try {
      statSync(path);
    } catch {
      missing.push(root);
      continue;
    }
    ++brains;
    for (const issue of walkStructure(path, brainPath !== null && brainPath === path)) {
      if (issue.level === 'ERROR') ++errors;
      else if (issue.level !== 'NOTE') ++warnings;
      if (issue.coverage !== null) {
        ++boundaries;
        if (issue.coverage === 'coverage-loss') ++coverageLost;
      }
      const finding = { root, severity: issue.level === 'ERROR' ? 'blocking' : issue.level === 'NOTE' ? 'coverage' : 'attention', path: issue.path, detail: issue.message };
      if (issue.rule !== null) finding.rule = issue.rule;
      findings.push(finding);
    }
  }
  if (missing.length > 0) {
    if (asJson) return { lines: [], report: composeGuardResult(COMMAND, { findings: missingRootFindings(missing), unit: GUARD_SCANNED_UNITS.structure, count: brains, blocked: true }), exit: 1 };
    return { lines: [`\ncheck:structure \u2014 ${missing.length} named root(s) do not exist and were NOT scanned (${escapeAllForHuman(missing).join(', ')}). A named root that scanned nothing is not a pass; fix the path(s).`], report: null, exit: 1 };
  }
  if (asJson) {
    const result = composeGuardResult(COMMAND, { skipped: boundaries, coverageLost, findings, unit: GUARD_SCANNED_UNITS.structure, count: brains });
    return { lines: [], report: result, exit: result.exit };
  }
  if (errors > 0) {
    const coverage = coverageLost > 0 ? ` ${coverageLost} path(s) could NOT be examined, so this run's verdict does not cover them.` : '';
    return { lines: [`\ncheck:structure FAILED \u2014 ${errors} error(s), ${warnings} warning(s) across ${brains} brain(s).${coverage}`], report: null, exit: 1 };
  }
  return { lines: [], report: null, exit: warnings > 0 ? 2 : 0 };
}

if (guards.isMainModule(import.meta.url)) guards.runGuard(COMMAND, runStructureGuard);
