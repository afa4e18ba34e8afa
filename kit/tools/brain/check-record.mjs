// brain:check:record — whether the decisions record is readable and consistent, and whether every
// agent surface this kit wired still presents what the record says. The findings of the ledger
// come first, then those of the surface readers (the scan of every surface file, text outside a
// region this install owns, whether the record reaches any surface, the presence bound, records
// that cannot be projected), then where the brain was looked for. It reads and reports; it never
// rewrites a surface or the record.
//
//   node tools/brain/check-record.mjs [--json] [--root <repo>]
//
// Exit codes: 0 clean, 1 blocking (or refused, or a certification withheld on a run that would
// otherwise be clean), 2 attention only.

import { lstatSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  assessSurfaceCoverage,
  presenceLimitFindings,
  reportSurfaceCoverage,
  reportSurfaceProjection,
  reportSurfaceRegions,
  reportUnprojectableRecords,
  scanSurfaceFile,
  scanSurfaces,
  surfaceCoverageJson,
} from './agent-surfaces.mjs';
import { brainRootOrigin, repositoryContext, resolveBrainRoot } from './filesystem-authority.mjs';
import { claimConsequence, escapeHumanText, parseCommandArgs, renderCatalogueMessage } from './output-authority.mjs';
import { checkDecisionsLedger } from './repository-intelligence.mjs';
import { brainRootRefusalLines } from './brain-corpus.mjs';

const guards = await import('./brain-guards.mjs');
const { guardFailure, locateBrain, refusalPathLabel, refusedCommandLines } = guards;

const COMMAND = 'brain:check:record';
const LEDGER = 'DECISIONS-LEDGER.md';
const REFUSAL = {
  strayBefore: "check:record takes no path argument (got '",
  strayAfter: "'). It checks the repository at the current directory; to check another, pass `--root <repo>` (the repository root, not its brain folder). Run it from your repository root, or with `--root`.",
  valueBefore: 'check:record \u2014 ',
  valueAfter: ' Pass a repository path after --root (e.g. --root ../my-repo), or run from the repository root.',
  otherBefore: 'check:record \u2014 ',
};
const COVERED = ['Status', 'Warrant', 'Now held', 'Supersedes', 'Holds until', 'Recorded by', 'At'];
const NOT_COVERED = ['Reason', 'Applies when', 'Subject', 'The product said', 'Capture evidence'];
const SURFACES_MATCH =
  'check:record OK \u2014 the decisions record is readable, and every wired agent surface matches it as far as this product governs that file.';

const exists = (path, follow) => {
  try {
    (follow ? statSync : lstatSync)(path);
    return true;
  } catch {
    return false;
  }
};

/** A finding object: kind, severity, the one extra pair when given, then detail. */
export function recordFinding(kind, severity, detail, extra = null) {
  const f = { kind, severity };
  if (extra) f[extra[0]] = extra[1];
  f.detail = detail;
  return f;
}

/** The consequence of claiming that every compared surface matches the record. */
export function surfacesMatchClaim(owned, shared, compared) {
  const custodyResolved = [...Array(owned).fill('owned'), ...Array(shared).fill('shared')];
  const rendered = renderCatalogueMessage('record.surfaces-match', { surfacesCompared: compared, custodyResolved }, SURFACES_MATCH);
  return claimConsequence('record.surfaces-match', rendered);
}

const rootGiven = (words) => words.some((w) => w === '--root' || (w.length > 6 && w.startsWith('--root=')));

function rootNotFound(location) {
  const n = location.checked.length;
  const repository = location.repositoryRoot === null ? 'null' : refusalPathLabel(location.repositoryRoot);
  return `no ${location.rootName}/ exists between ${refusalPathLabel(location.from)} and the repository root ${repository} (${n} director${n === 1 ? 'y' : 'ies'} examined). This check looked and did not find a brain \u2014 which is not the same as having nothing to check. Run it from the repository that holds your brain, or pass \`--root <repo>\`.`;
}

/** The guard: (folder it runs in, argument words, the run's time) to {lines, report, exit}. */
export function checkRecord(invoked, words, now) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { lines: [], report: null, exit: 0 };
  if (parsed.refused) return { lines: refusedCommandLines(parsed, REFUSAL), report: null, exit: 1 };
  const asJson = parsed.boolean('--json');
  const rootValue = parsed.value('--root') ?? '.';
  const explicitRoot = rootGiven(words);
  if (explicitRoot && rootValue === '') {
    return { lines: ['check:record \u2014 --root was given with an empty value. Pass a repository path (e.g. --root ../my-repo), or omit --root to check the current directory.'], report: null, exit: 1 };
  }
  const folder = resolve(invoked);
  let repository;
  let declared;
  let location = null;
  if (explicitRoot) {
    repository = resolve(folder, rootValue);
    declared = repositoryContext(repository, resolveBrainRoot(repository));
    declared.refusal = locateBrain(repository);
  } else {
    location = repositoryContext(folder, resolveBrainRoot(brainRootOrigin(folder)));
    location.refusal = locateBrain(folder);
    repository = location.at ?? folder;
    declared = location;
  }
  if (declared.refusal) {
    const refusal = brainRootRefusalLines(repository, declared.refusal, refusalPathLabel);
    const lines = refusal.map((line, i) => (i === 0 ? `check:record \u2014 ${line}` : line));
    return guardFailure(COMMAND, 'brain-root-configuration-refused', ['outcome', declared.refusal.reason], refusal.join(' '), asJson, lines);
  }

  const findings = [];
  for (const f of checkDecisionsLedger(repository, now) ?? []) findings.push(recordFinding(f.kind, f.severity, f.detail, f.fatal !== undefined ? ['fatal', f.fatal] : null));
  const addSurface = (list) => {
    for (const f of list) findings.push(recordFinding(f.kind, f.severity, escapeHumanText(f.detail, 'prose', 1000), f.cappedBy !== undefined ? ['cappedBy', f.cappedBy] : null));
  };
  const scan = scanSurfaces(repository, now);
  if (scan.error === undefined) {
    addSurface(scan.repository);
    for (const result of scan.results) addSurface(result.findings);
  }
  addSurface(reportSurfaceRegions(repository));
  addSurface(reportSurfaceProjection(repository, now, scan));
  addSurface(presenceLimitFindings(repository, now, scan));
  addSurface(reportUnprojectableRecords(repository, now));

  const recordPresent = exists(join(repository, ...declared.rootName.split('/'), LEDGER), false);
  if (location && location.outcome === 'absent-below-repository-root') findings.push(recordFinding('record-root-not-found', 'blocking', rootNotFound(location)));
  if (explicitRoot && !recordPresent) {
    findings.push(recordFinding('record-root-missing', 'blocking', `--root ${refusalPathLabel(rootValue)} has no ${declared.rootName}/${LEDGER}. Is the path right, and is it the repository ROOT (not its .ai/)? Refusing rather than reporting a clean "no brain here" over an unchecked location.`));
  }
  const blocking = findings.filter((f) => f.severity === 'blocking');
  const attention = findings.filter((f) => f.severity !== 'blocking');

  const extent = scanSurfaceFile(repository);
  const compared = extent.owned.length + extent.shared.length;
  const certificationBlocks = recordPresent && compared > 0 && surfacesMatchClaim(extent.owned.length, extent.shared.length, compared).blocking;
  const reading = assessSurfaceCoverage(repository, now, scan);
  const readingWithheld = reading.certification !== null && reading.certification.withheld;
  const exit = blocking.length ? 1 : attention.length ? 2 : readingWithheld || certificationBlocks ? 1 : 0;
  if (!asJson) return { lines: [], report: null, exit };
  const checkedAt = explicitRoot
    ? { root: repository, invokedFrom: folder, ascended: false, outcome: 'explicit-root' }
    : { root: repository, invokedFrom: location.from, ascended: location.ascended, outcome: location.outcome };
  return {
    lines: [],
    report: {
      blocking,
      attention,
      witnessCoverage: { covered: COVERED, notCovered: NOT_COVERED },
      checkedAt,
      extent: { owned: extent.owned, shared: extent.shared },
      coverage: surfaceCoverageJson(reading.coverage),
      projectionHealth: reportSurfaceCoverage(reading),
    },
    exit,
  };
}

if (guards.isMainModule(import.meta.url)) guards.runGuard(COMMAND, checkRecord);
