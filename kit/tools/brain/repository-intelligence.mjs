// The status report of a brain: the twelve checks a brain is measured against, each one row built
// by the one row builder, the readings of the documents, the record, the surfaces and the kit that
// feed them, and the one headline every reader of the rows derives alike.

import { createRequire } from 'node:module';
import { readdirSync, statSync } from 'node:fs';
import { basename, join, normalize } from 'node:path';
import { packageScriptsWiring } from './brain-activation.mjs';
import { boundaryExplanation, INSTALL_MANIFEST_STATES, lookupBoundaryKind } from './brain-guards.mjs';
import { AUTHORITY_CLASS_NAMES, consequenceRank, isBlockingConsequence, isBrainFolder, REQUIRED_AUTHORITY_FILES, requiredAuthorityRows, scanCorpus, standingRow } from './brain-corpus.mjs';
import { requiredFileStateSentence } from './check-structure.mjs';
import {
  grammarIssues,
  integrityIssues,
  provenanceIssues,
  readSurfaceAdapterBlocks as surfaceReport,
  rivalSuccessors,
  scanSurfaces,
  SURFACES,
  surfaceCoverageSummary as coverageSummary,
  vouchedRecords,
} from './agent-surfaces.mjs';
import { asOneReadingRequest, brainRootOrigin, installStampPath, readFileBytes, readFileText, resolveBrainRoot, readJsonFile } from './filesystem-authority.mjs';
import { bindingSet, canonicalDecisionId, decodeLedgerBytes, diagnoseLedgerDamage, isPlainLedgerText, meaningfulFieldText, nonTextPosition, readLedger } from './ledger-grammar.mjs';
import { classifyKitFile, FILE_CUSTODY } from './installed-manifest.mjs';
import { claimConsequences, escapeHumanText, renderCatalogueMessage, WITHHELD_PREFIX } from './output-authority.mjs';
import { kitJournalName, sweepKitLeftovers, unfinishedKitOperationClause, unfinishedKitOperationDetail, unfinishedKitOperations } from './customer-write.mjs';
import { textDigest } from './update-check.mjs';

// node:crypto is loaded at the first digest asked for: a reading that needs none never loads it.
const loadBuiltin = createRequire(import.meta.url);
let cryptoModule = null;
const crypto = () => (cryptoModule ??= loadBuiltin('node:crypto'));

const neutral = (text, bound) => escapeHumanText(text, 'label', bound);
const prose = (text, bound) => escapeHumanText(text, 'prose', bound);

export const CHECK_CERTIFICATIONS = Object.freeze(['certified', 'failing', 'attention', 'withheld', 'unavailable', 'not-applicable']);

/** The universe the headline's sentences quantify over. */
export const STATUS_CHECK_UNIVERSE = Object.freeze({
  name: "brain:status's own checks",
  membersFrom: "the health model's own check rows \u2014 the checks this engine composes and grades",
  notRun: 'the five guards \u2014 brain:check runs them; this screen reports whether they are wired, and does not run them',
  ciGate: 'brain:check',
});

/** The twelve rows in report order. */
export const CUSTOMER_STATUS_CONTRACT = Object.freeze({
  checks: Object.freeze([
    'authority-recorded', 'verification-dated', 'contradictions-resolved', 'identifiers-unique', 'corpus-coverage', 'brain-authorities',
    'records-consistent', 'surfaces-match-record', 'projections-carry-record', 'tooling-wired', 'upgrade-resolved', 'install-integrity',
  ]),
});

// ---------------------------------------------------------------------------------------------
// The row builder.

/** The certification a built row's counts and extent give. */
function certificationFromCounts(applicable, unavailable, failing, flagged, extent) {
  if (!applicable) return unavailable ? 'unavailable' : 'not-applicable';
  if (failing > 0) return 'failing';
  if (flagged > 0) return 'attention';
  if (extent && extent.expected === extent.observed) return 'certified';
  return 'withheld';
}

/** One row: findings sorted and made safe, applicability, result and certification derived once. */
export function makeCheck(definition, examined, failing, flagged, findings, extent = null) {
  const sorted = findings
    .map((f, i) => ({ f, i }))
    .sort((a, b) => {
      const ra = a.f.rank ?? 0;
      const rb = b.f.rank ?? 0;
      if (ra !== rb) return ra - rb;
      if (a.f.detail !== b.f.detail) return a.f.detail < b.f.detail ? -1 : 1;
      return a.i - b.i;
    })
    .map(({ f }) => ({
      file: f.file === null || f.file === undefined ? null : neutral(f.file, 200),
      detail: f.authority ? prose(f.detail, 1000) : neutral(f.detail, 1000),
    }));
  const applicable = examined > 0 || failing > 0 || flagged > 0;
  const unavailable = definition.unavailable === true;
  const result = unavailable ? 'unavailable' : failing > 0 ? 'failing' : flagged > 0 ? 'flagged' : examined > 0 ? 'clear' : 'not-applicable';
  return {
    id: definition.id,
    label: definition.label,
    concern: definition.concern,
    emptyNote: definition.emptyNote ?? null,
    headlineClause: definition.headlineClause ?? null,
    applicable,
    unavailable,
    examined,
    failing,
    flagged,
    severity: definition.severity,
    result,
    findings: sorted,
    certification: certificationFromCounts(applicable, unavailable, failing, flagged, extent),
    extent: extent ?? null,
    certificationNote: null,
    withheld: false,
    installIntegrity: null,
  };
}

/** The row as the report writes it: members in ascending key order, `verifiedNote` only when set. */
export function checkRowJson(row) {
  const out = {
    applicable: row.applicable,
    certification: row.certification,
    concern: row.concern,
    emptyNote: row.emptyNote,
    examined: row.examined,
    failing: row.failing,
    findings: row.findings.map((f) => ({ detail: f.detail, file: f.file })),
    flagged: row.flagged,
    headlineClause: row.headlineClause,
    id: row.id,
    label: row.label,
    result: row.result,
    severity: row.severity,
    unavailable: row.unavailable,
  };
  if (typeof row.verifiedNote === 'string') out.verifiedNote = row.verifiedNote;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The one-line notes of a row and the certification a reader derives from it.

function renderCheckCleanMessage(row) {
  const evidence = { examined: row.examined, failing: row.failing, flagged: row.flagged };
  if (row.extent) evidence.extent = { expected: row.extent.expected, observed: row.extent.observed };
  return renderCatalogueMessage('health.check.clean', evidence, `${row.examined} checked, all clear`);
}

/** The row's certification word: its stored word when it is one of the six, else derived. */
export function certificationOf(row) {
  if (CHECK_CERTIFICATIONS.includes(row.certification)) return row.certification;
  if (!row.applicable) return row.unavailable ? 'unavailable' : 'not-applicable';
  if (row.failing > 0) return 'failing';
  if (row.flagged > 0) return 'attention';
  if (row.withheld) return 'withheld';
  return renderCheckCleanMessage(row).startsWith(WITHHELD_PREFIX) ? 'withheld' : 'certified';
}

export function checkSummaryLine(row) {
  const ratio = (count, what) => `${count}${row.examined >= count ? ` of ${row.examined}` : ''} ${what}`;
  if (row.applicable) {
    if (row.failing > 0) return ratio(row.failing, 'failing');
    if (row.flagged > 0) return ratio(row.flagged, 'need attention');
    const clean = renderCheckCleanMessage(row);
    if (certificationOf(row) === 'withheld' && !clean.startsWith(WITHHELD_PREFIX)) {
      const reason = row.certificationNote ? row.certificationNote : 'its own evidence does not support the claim its label makes';
      return `${WITHHELD_PREFIX} this check's all-clear verdict: ${reason}. Treat this as UNKNOWN, not as a pass.]`;
    }
    return clean;
  }
  if (row.unavailable) return 'COULD NOT RUN \u2014 this check is unavailable';
  if (row.verifiedNote) {
    return `verified \u2014 ${row.verifiedNote}. Reported separately from your brain's health checks: this verification never makes the brain healthy by itself`;
  }
  if (row.emptyNote) return `nothing to check yet \u2014 ${row.emptyNote}`;
  return 'nothing to check yet';
}

// ---------------------------------------------------------------------------------------------
// The headline.

const UNVERIFIED_INSTALL_CLAUSE = 'The Morvik files here could not be checked against an install manifest, so nothing above confirms they are the ones that were installed.';
const NOT_A_CLEAN_BILL = ' \u2014 so this is not a clean bill of health.';
const CONFIDENCE = Object.freeze({ violated: 'action-required', attention: 'amber', unchecked: 'unknown', healthy: 'green' });
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

/** The headline of the rows, in their order: state, confidence, sentence and the counts the exit reads. */
export function deriveHeadline(rows) {
  const applicable = [];
  const withheld = [];
  let failCount = 0;
  let flagCount = 0;
  let flaggedRows = 0;
  let withheldBlocking = 0;
  let unavailable = 0;
  let install = null;
  for (const row of rows) {
    if (row.applicable) applicable.push(row);
    if (row.failing > 0) failCount += row.failing;
    if (row.applicable && row.failing === 0 && row.flagged > 0) {
      flagCount += row.flagged;
      ++flaggedRows;
    }
    if (row.applicable && row.failing === 0 && row.flagged === 0 && certificationOf(row) === 'withheld') {
      withheld.push(row);
      if (row.severity === 'blocking') ++withheldBlocking;
    }
    if (!row.applicable && row.unavailable) ++unavailable;
    if (install === null && row.installIntegrity) install = row.installIntegrity;
  }
  failCount += withheldBlocking;
  const installUnverified = install !== null && install.severity === 'attention' && install.grade === 'presence-only';
  let state;
  if (failCount > 0) state = 'violated';
  else if (applicable.length === 0) state = 'unchecked';
  else if (flaggedRows > 0 || unavailable > 0 || installUnverified || withheld.length > 0) state = 'attention';
  else state = 'healthy';

  const clauses = [];
  for (const row of applicable) {
    if ((row.failing > 0 || row.flagged > 0 || withheld.includes(row)) && row.headlineClause) clauses.push(row.headlineClause);
  }
  if (installUnverified && state === 'attention' && (flagCount > 0 || unavailable > 0)) clauses.push(UNVERIFIED_INSTALL_CLAUSE);

  const evidence = { checksApplicable: applicable.length, headlineState: state, universe: STATUS_CHECK_UNIVERSE.name };
  if (install !== null) evidence.installIntegrity = { grade: install.grade, reason: install.reason, severity: install.severity, state: install.state };

  const n = applicable.length;
  const u = unavailable;
  const w = withheld.length;
  const p = `${n} of brain:status's own checks ran and none failed, but`;
  let base;
  const certifications = [];
  if (state === 'violated') {
    base = `${plural(failCount, 'thing', 'things')} to fix before you can rely on this brain.`;
  } else if (state === 'unchecked') {
    base = 'Nothing has been checked yet \u2014 no document here is in scope for any check, so this is not a clean bill of health.';
  } else if (state === 'attention') {
    let sentence;
    if (flagCount === 0 && u === 0 && installUnverified) sentence = `${p} the Morvik files here could not be checked against an install manifest${NOT_A_CLEAN_BILL}`;
    else if (flagCount === 0 && u > 0) sentence = `${p} ${u} could not run at all${NOT_A_CLEAN_BILL}`;
    else if (flagCount === 0 && u === 0 && w > 0) sentence = `${p} ${plural(w, 'certification was withheld', 'certifications were withheld')}${NOT_A_CLEAN_BILL}`;
    else {
      const tail = u === 0 ? '' : `, and ${plural(u, 'check could not run at all', 'checks could not run at all')}`;
      sentence = `${p} ${plural(flagCount, 'thing needs attention', 'things need attention')}${tail}.`;
    }
    base = renderCatalogueMessage('health.headline.attention', evidence, sentence);
    certifications.push(['health.headline.attention', base]);
  } else {
    base = renderCatalogueMessage('health.headline.clean', evidence, `All ${n} of brain:status's own checks that apply to this brain ran and passed.`);
    certifications.push(['health.headline.clean', base]);
  }
  for (const row of withheld) certifications.push(['health.check.clean', checkSummaryLine(row)]);
  let summary = base;
  for (const clause of clauses) summary += ` ${clause}`;
  const certificationReasons = claimConsequences(certifications).map((c) => c.reason);
  return {
    state,
    confidence: CONFIDENCE[state],
    summary,
    universe: { ...STATUS_CHECK_UNIVERSE },
    unavailable: u,
    certificationsWithheld: certificationReasons.length,
    certificationReasons,
  };
}

/** The headline as the report writes it, members in ascending key order. */
export function serializeHeadline(h) {
  return {
    certificationReasons: h.certificationReasons,
    certificationsWithheld: h.certificationsWithheld,
    confidence: h.confidence,
    state: h.state,
    summary: h.summary,
    universe: { ciGate: h.universe.ciGate, membersFrom: h.universe.membersFrom, name: h.universe.name, notRun: h.universe.notRun },
    unavailable: h.unavailable,
  };
}

// ---------------------------------------------------------------------------------------------
// Rows 1 to 6: the documents' headers, what the walk could not examine, the required documents.

const NO_BRAIN = 'there is no Morvik brain at this path';

const isBrainDocument = (d) => d.authority.state !== 'missing' || d.layer.state !== 'missing' || d.standing.state !== 'missing' || d.citedAs !== null || d.verifiedAt !== null;

function lostFiles(index) {
  let n = 0;
  for (const skip of index.skips) {
    if (skip.unit !== 'file') continue;
    const kind = lookupBoundaryKind(skip.code);
    if (!kind || kind.coverage === 'lost') ++n;
  }
  return n;
}

const isDated = (value) => value !== null && /[0-9]{4}-[0-9]{2}-[0-9]{2}/.test(value);

function authoritySentence(d, p) {
  switch (d.authority.state) {
    case 'unknown':
      return `${p} declares "${neutral(d.authority.unrecognised.join(', '), 120)}", which is not an authority class this product recognises \u2014 use one of ${AUTHORITY_CLASS_NAMES}.`;
    case 'malformed':
      return `${p} has an "Authority-Class:" line with no readable class name \u2014 it must name one of ${AUTHORITY_CLASS_NAMES}.`;
    case 'conflicting':
      return `${p} declares two different authority classes (${neutral(d.authority.values.join(', '), 120)}) \u2014 a document that claims two authorities has none an agent can rely on.`;
    case 'duplicate-identical':
      return `${p} declares its authority class ${d.authority.values.length} times \u2014 one declaration is enough.`;
    default:
      return `${p} does not say what authority it carries \u2014 add an "Authority-Class:" line near the top naming one of ${AUTHORITY_CLASS_NAMES}, so an agent knows whether to treat it as a decision or a summary.`;
  }
}

/** authority-recorded, verification-dated, contradictions-resolved and identifiers-unique. */
export function brainChecks(index) {
  let brainDocuments = 0;
  let named = 0;
  const unclassed = [];
  const undated = [];
  const contested = [];
  const collisions = [];
  for (const d of index.documents) {
    if (d.citedAs !== null) ++named;
    if (!isBrainDocument(d)) continue;
    ++brainDocuments;
    const unclassedHere = !d.authority.name;
    const undatedHere = !isDated(d.verifiedAt);
    const contestedHere = standingRow(d.standing.name)?.unresolved === true;
    if (!unclassedHere && !undatedHere && !contestedHere) continue;
    const p = neutral(d.path, 80);
    if (unclassedHere) unclassed.push({ detail: authoritySentence(d, p), file: p });
    if (undatedHere) {
      undated.push({ detail: `${p} has never been checked against reality \u2014 set its "Verified-At:" line to the date you last confirmed it is still true.`, file: p });
    }
    if (contestedHere) {
      contested.push({ detail: `${p} is flagged as contested and has not been reconciled \u2014 settle it, or record why it stays open.`, file: p });
    }
  }
  for (const c of index.collisions) {
    const paths = c.paths.map((path) => neutral(path, 200));
    collisions.push({
      detail: `The short name "${neutral(c.name, 80)}" is claimed by ${c.paths.length} brain documents (${paths.join(', ')}) \u2014 a document's short name belongs to one document, and is never reused. (Record ids in your decisions ledger are a separate thing, checked separately.)`,
      file: neutral(c.paths[0], 200),
    });
  }
  const lost = lostFiles(index);
  const documents = { expected: brainDocuments + lost, observed: brainDocuments };
  return [
    makeCheck({ id: 'authority-recorded', label: 'Every document that carries brain headers declares an authority class this product recognises', concern: 'documents that do not declare a recognised authority class', severity: 'attention' },
      brainDocuments, 0, unclassed.length, unclassed, documents),
    makeCheck({ id: 'verification-dated', label: 'Every document that carries brain headers records when it was last verified', concern: 'documents never checked against reality', severity: 'attention' },
      brainDocuments, 0, undated.length, undated, documents),
    makeCheck({ id: 'contradictions-resolved', label: 'No document is left flagged as unresolved', concern: 'documents left flagged as unresolved', severity: 'blocking' },
      brainDocuments, contested.length, 0, contested, documents),
    makeCheck({ id: 'identifiers-unique', label: 'No two brain documents claim the same short name', concern: 'brain documents claiming the same short name', severity: 'blocking', emptyNote: 'no document here declares a short name' },
      named, collisions.length, 0, collisions, { expected: named + lost, observed: named }),
  ];
}

/** corpus-coverage: every place the walk could not examine, named. */
export function corpusCoverageCheck(index, brainFolder) {
  const def = { id: 'corpus-coverage', label: 'This reading names what it could not examine', concern: 'documents this reading could not examine', severity: 'blocking' };
  if (!isBrainFolder(brainFolder)) return makeCheck({ ...def, emptyNote: NO_BRAIN }, 0, 0, 0, []);
  let failing = 0;
  let flagged = 0;
  const findings = [];
  for (const skip of index.skips) {
    const kind = lookupBoundaryKind(skip.code);
    if (kind && kind.coverage !== 'lost') continue;
    const flag = kind !== null && kind.effect === 'unrecognised';
    const file = neutral(skip.path, 200);
    findings.push({ detail: `${file} \u2014 ${boundaryExplanation(kind)}`, file, rank: flag ? 0 : -1 });
    if (flag) ++flagged;
    else ++failing;
  }
  if (failing > 0) def.headlineClause = 'part of this brain could not be read, so this reading does not cover it and a violation inside it would not have been found';
  return makeCheck(def, index.offered, failing, flagged, findings, { expected: index.offered, observed: index.read + failing });
}

/** brain-authorities: the documents every brain must have, here and readable. */
export function requiredAuthorityCheck(brainFolder) {
  const def = { id: 'brain-authorities', label: 'Every document this brain declares it must have is here and readable', concern: 'declared Brain authorities that are missing or could not be read', severity: 'blocking' };
  if (!isBrainFolder(brainFolder)) return makeCheck({ ...def, emptyNote: NO_BRAIN }, 0, 0, 0, []);
  const folder = basename(brainFolder);
  let failing = 0;
  let flagged = 0;
  const findings = [];
  for (const entry of requiredAuthorityRows(brainFolder)) {
    if (entry.state === 'present') continue;
    if (isBlockingConsequence(entry.consequence)) ++failing;
    else ++flagged;
    const file = neutral(`${folder}/${entry.document.name}`, 80);
    findings.push({ detail: `${file} \u2014 ${requiredFileStateSentence(entry)}`, file, rank: consequenceRank(entry.consequence) });
  }
  if (failing > 0) def.headlineClause = 'a document this brain declares it must have is missing or unreadable, and your agent instructions route agents to it';
  const n = REQUIRED_AUTHORITY_FILES.length;
  return makeCheck(def, n, failing, flagged, findings, { expected: n, observed: n });
}

// ---------------------------------------------------------------------------------------------
// Rows 7 to 12: each turns another reader's answer into a row.

const RECORDS_LABEL = 'Your record of decisions is readable and consistent';
const SURFACES_LABEL = 'What your agents read still matches your record';

const LANES = [
  ['surface-unrecorded-commitment', 'surface', 0], ['surface-content-mismatch', 'surface', 1], ['surface-presents-lapsed', 'surface', 2],
  ['surface-block-removed', 'surface', 3], ['surface-apparatus-altered', 'surface', 4], ['surface-structure-corrupt', 'surface', 5],
  ['surface-stale', 'surface', 6], ['surface-customer-diverged', 'surface', 7], ['surface-ambiguous', 'surface', 8],
  ['record-comparison-unavailable', 'surface', 9], ['record-comparison-withheld', 'surface', 10],
  ['presence-limit-invalid', 'coverage-of-row', 11], ['presence-limit-unestablished', 'coverage-of-row', 12],
  ['surface-multiple-blocks', 'surface', -1], ['surface-apparatus-stale', 'surface', -1], ['surface-omits-commitment', 'surface', -1],
  ['surface-omits-commitment-stale', 'surface', -1], ['surface-enforcement-record-missing', 'surface', -1], ['surface-not-projected-by-choice', 'surface', -1],
  ['surface-outside-repository', 'surface', -1], ['surface-excluded-from-walk', 'surface', -1], ['surface-coverage-incomplete', 'surface', -1],
  ['surface-subtree-not-examined', 'surface', -1], ['surface-region-not-governing', 'surface', -1], ['surface-outside-region-content', 'surface', -1],
  ['surface-excluded-but-wired', 'surface', -1], ['record-not-projectable', 'surface', -1],
  ['record-reaches-no-projection', 'coverage-of-verdict', -1], ['projection-coverage-unknown', 'coverage-of-verdict', -1], ['presence-bound-exceeded', 'coverage-of-verdict', -1],
].map(([code, lane, place]) => Object.freeze({ code, lane, place }));

const laneRow = (code) => LANES.find((row) => row.code === code) ?? null;

/** The lane a surface finding code is shown in. */
export function lookupSurfaceFinding(kind) {
  const row = laneRow(kind);
  return row ? row.lane : 'unknown';
}

function summarySentence(place, n) {
  const one = n === 1;
  switch (place) {
    case 0: return one ? 'An agent surface is presenting a commitment your record does not contain.' : `${n} agent surfaces are presenting commitments your record does not contain.`;
    case 1: return one ? 'An agent surface presents one of your commitments with content that has been altered from your record.' : `${n} agent surfaces present your commitments with content that has been altered from your record.`;
    case 2: return one ? 'An agent surface presents an expired commitment to your agents as if it were still in force.' : `${n} agent surfaces present expired commitments to your agents as if they were still in force.`;
    case 3: return one ? 'A file Morvik wrote your commitments into no longer carries them, so the agent that reads it is told nothing.' : `${n} files Morvik wrote your commitments into no longer carry them, so the agents that read them are told nothing.`;
    case 4: return one ? 'An agent surface carries instructions inside its managed block that Morvik did not write there.' : `${n} agent surfaces carry instructions inside their managed blocks that Morvik did not write there.`;
    case 5: return `${one ? "An agent surface's" : `${n} agent surfaces'`} managed brain:adapter region is malformed, so what an agent reads as governed has no boundary.`;
    case 6: return `${n} agent surface${one ? '' : 's'} no longer match${one ? 'es' : ''} your record.`;
    case 7: return `${n} agent surface${one ? ' has' : 's have'} been edited and will not refresh automatically; the commitments ${one ? 'it presents' : 'they present'} still match your record.`;
    case 8: return `${n} agent surface${one ? ' differs' : 's differ'} from your record in a way the product cannot attribute without an adoption stamp.`;
    case 9: return 'Your agent surfaces were not compared against the decisions record, because the record itself cannot be read \u2014 restore it and the comparison returns.';
    case 10: return 'Your agent surfaces were not judged for the record ids that are duplicated in the decisions record; every uncontested id was compared as usual.';
    case 11: return 'The presence bound set for this brain is not a usable number, so your agents are carrying the default instead.';
    default: return 'The install stamp that would hold this brain\'s presence bound could not be established as a configuration, so the default bound is in use as a fallback \u2014 not as a configured value.';
  }
}

function surfaceFindingsSummary(entries) {
  const sentences = [];
  let unplaced = false;
  for (const blockingPass of [true, false]) {
    const groups = [];
    for (const e of entries) {
      if ((e.severity === 'blocking') !== blockingPass) continue;
      const group = groups.find((g) => g.code === e.code);
      if (group) ++group.count;
      else groups.push({ code: e.code, count: 1 });
    }
    const placed = [];
    for (const g of groups) {
      const row = laneRow(g.code);
      if (row && row.place >= 0) placed.push({ place: row.place, count: g.count });
      else unplaced = true;
    }
    placed.sort((a, b) => a.place - b.place);
    for (const { place, count } of placed) sentences.push(summarySentence(place, count));
  }
  if (unplaced) sentences.push('Something about what your agents read disagrees with your record.');
  return sentences.length === 0 ? null : sentences.join(' ');
}

/** A surface finding in the form the report carries. */
function surfaceEntry(f) {
  return { code: f.kind === '' ? 'unknown' : f.kind, severity: f.severity === 'blocking' ? 'blocking' : 'attention', message: f.authority ? f.detail : neutral(f.detail, 1000), authority: f.authority };
}
const entryFinding = (e) => ({ detail: e.message, rank: e.severity === 'blocking' ? 0 : 1, authority: e.authority });

const RECORD_CLAUSES = [
  ['ledger-missing', 'Your decisions record has been moved or deleted, so nothing recorded in it can be shown to anyone.'],
  ['ledger-unreadable', 'Your decisions record is there but cannot be read, so nothing recorded in it can be shown to anyone.'],
  ['ledger-emptied', 'Your decisions record has been emptied, so nothing recorded in it can be shown to anyone and a new correction would restart the id series.'],
  ['record-manually-promoted', 'A record was marked binding by hand without the standing that makes a commitment bind, so your record no longer matches what was captured; it is not being treated as settled.'],
  ['duplicate-record-id', 'Two records answer to one identity, so that id is ambiguous \u2014 it names neither; nothing under it binds until you resolve which record it is.'],
];

/** records-consistent, from the ledger examination. */
export function integrityCheck(findings, ledgerExists) {
  const def = { id: 'records-consistent', label: RECORDS_LABEL, concern: 'a decisions record that cannot be trusted', severity: 'blocking' };
  if (findings === null) return makeCheck({ ...def, concern: 'a decisions record that could not be checked at all', unavailable: true }, 0, 0, 0, []);
  if (findings.length === 0 && !ledgerExists) return makeCheck({ ...def, emptyNote: 'there is no decisions record in this brain yet' }, 0, 0, 0, []);
  let failing = 0;
  let flagged = 0;
  const rows = [];
  for (const f of findings) {
    const blocking = f.severity === 'blocking';
    if (blocking) ++failing;
    else ++flagged;
    rows.push({ detail: f.detail, rank: blocking ? 0 : 1, authority: f.authority });
  }
  const clause = RECORD_CLAUSES.find(([kind]) => findings.some((f) => f.kind === kind));
  if (clause) def.headlineClause = clause[1];
  return makeCheck(def, 1, failing, flagged, rows, { expected: 1, observed: 1 });
}

/** surfaces-match-record, from the surface report. */
export function surfaceCheck(report) {
  const def = { id: 'surfaces-match-record', label: SURFACES_LABEL, concern: 'agent surfaces that disagree with your record', severity: 'blocking' };
  if (report === null) return makeCheck({ ...def, concern: 'agent surfaces that could not be checked at all', unavailable: true }, 0, 0, 0, []);
  const entries = report.findings.filter((f) => !lookupSurfaceFinding(f.kind).startsWith('coverage-')).map(surfaceEntry);
  let failing = 0;
  let flagged = 0;
  for (const e of entries) {
    if (e.severity === 'blocking') ++failing;
    else ++flagged;
  }
  def.emptyNote = 'no agent surface is wired to this brain yet';
  def.headlineClause = surfaceFindingsSummary(entries);
  return makeCheck(def, report.wired, failing, flagged, entries.map(entryFinding), { expected: report.wired + report.surfacesUnreadable, observed: report.wired });
}

/** The surface row again when the record it is compared with cannot be trusted. */
export function surfaceAgainstRecord(records, surfaces) {
  if (records.failing === 0 || surfaces.examined === 0) return surfaces;
  const findings = [{
    detail: 'Your agent surfaces are a projection of your decisions record, and that record cannot be trusted right now (see the record check above), so what your agents are reading cannot be relied on as matching it. Restore or repair the record, then re-run `brain:adopt` to refresh the surfaces from it.',
    rank: -1,
  }];
  for (const f of surfaces.findings) findings.push({ detail: f.detail, file: f.file });
  return makeCheck({
    id: 'surfaces-match-record', label: SURFACES_LABEL, concern: 'agent surfaces derived from a record that cannot be trusted', severity: 'blocking', emptyNote: surfaces.emptyNote,
    headlineClause: 'What your agents read is a projection of a decisions record that cannot be trusted right now, so it cannot be relied on as matching your record until the record is restored.',
  }, surfaces.examined, surfaces.failing + 1, surfaces.flagged, findings);
}

const upperFirst = (text) => (text === '' ? text : String.fromCodePoint(text.codePointAt(0)).toUpperCase() + text.slice(String.fromCodePoint(text.codePointAt(0)).length));

/** projections-carry-record, from the coverage verdict and the surface report's coverage entries. */
export function projectionCheck(verdict, report) {
  const def = { id: 'projections-carry-record', label: 'Your commitments reach the files your agents read', concern: 'commitments in force that no file your agents read carries', severity: 'blocking' };
  if (verdict === null) return makeCheck({ ...def, concern: 'whether anything carries your record, which could not be checked at all', unavailable: true }, 0, 0, 0, []);
  const s = verdict.state;
  const asks = !(s === 'no-record' || s === 'record-unavailable' || s === 'no-commitments');
  const grade = !asks || s === 'covered' ? 'clear' : s === 'unknown' ? 'flagged' : 'failing';
  const owned = report === null ? [] : report.findings.filter((f) => lookupSurfaceFinding(f.kind) === 'coverage-of-row').map(surfaceEntry);
  let failing = grade === 'failing' ? 1 : 0;
  let flagged = grade === 'flagged' ? 1 : 0;
  for (const e of owned) {
    if (e.severity === 'blocking') ++failing;
    else ++flagged;
  }
  const withheld = asks && failing === 0 && flagged === 0 && verdict.certifies !== null && verdict.certifies !== undefined &&
    !(verdict.certifies && verdict.certified !== 'no') && !(verdict.reading === 'coverage-partial-projections' && verdict.missing === 0);
  const findings = [];
  if (grade !== 'clear' || withheld) findings.push({ detail: verdict.detail, authority: verdict.authority });
  for (const e of owned) findings.push(entryFinding(e));
  const clause = [];
  if (verdict.means && (verdict.coverageSeverity !== 'clean' || withheld)) clause.push(`${upperFirst(verdict.means)}.`);
  const summary = surfaceFindingsSummary(owned);
  if (summary !== null) clause.push(summary);
  if (clause.length > 0) def.headlineClause = clause.join(' ');
  def.emptyNote = verdict.line ? verdict.line : "this brain's coverage reader did not supply a sentence for its own state, so nothing is claimed here";
  const row = makeCheck(def, asks ? 1 : 0, failing, flagged, findings, { expected: verdict.inForce, observed: verdict.presented });
  row.withheld = withheld;
  if (withheld && verdict.line) row.certificationNote = verdict.line;
  if (row.applicable && row.failing === 0 && row.flagged === 0 && withheld) row.certification = 'withheld';
  return row;
}

/** tooling-wired, from the wiring of the brain commands. */
export function toolingCheck(capabilities) {
  const def = { id: 'tooling-wired', label: 'Every wired Morvik command has the files it needs', concern: 'Morvik commands that are wired but broken', severity: 'blocking' };
  if (capabilities === null) return makeCheck({ ...def, unavailable: true }, 0, 0, 0, []);
  def.emptyNote = 'no Morvik command is wired here yet';
  let ours = 0;
  let core = 0;
  let others = 0;
  const findings = [];
  for (const c of capabilities) {
    const broken = c.state === 'broken-target' || c.state === 'broken-import' || c.state === 'degraded';
    if (!c.verified && !broken) continue;
    ++ours;
    if (!broken) continue;
    const isCore = c.key === 'brain:correct';
    if (isCore) ++core;
    else ++others;
    findings.push({ detail: c.detail, rank: isCore ? 0 : 1 });
  }
  const n = core + others;
  if (n > 0 && core > 0) {
    def.headlineClause = `Recording a correction is wired but broken, so a correction recorded here reaches no agent surface \u2014 that is the one thing this brain exists to do${n === 1 ? '' : `, and ${n} Morvik commands are wired but broken in total`}.`;
  } else if (n > 0) def.headlineClause = `${n} Morvik command${n === 1 ? ' is' : 's are'} wired but broken.`;
  return makeCheck(def, ours, core, others, findings, { expected: ours, observed: ours });
}

const jsonValueText = (value) => (value === undefined || value === null ? '' : typeof value === 'string' ? value : JSON.stringify(value));

/** upgrade-resolved, from the upgrade journal's reading; with an init or adoption left unfinished, about any kit operation, one finding per run. */
export function upgradeStateCheck(upgrade, unfinished = []) {
  const def = { id: 'upgrade-resolved', label: 'No upgrade was left unfinished', concern: 'an upgrade that did not finish', severity: 'blocking' };
  const findings = unfinished.map((run) => ({ file: `tools/brain/${kitJournalName(run.operation)}`, authority: true, detail: unfinishedKitOperationDetail(run) }));
  if (unfinished.length > 0) {
    def.label = 'No kit operation was left unfinished';
    def.concern = 'a kit operation that did not finish';
    def.headlineClause = unfinishedKitOperationClause(unfinished[0].operation);
  }
  if (!upgrade.pending) {
    if (findings.length > 0) return makeCheck(def, findings.length, findings.length, 0, findings);
    return makeCheck({ ...def, emptyNote: 'no upgrade is in progress or unresolved' }, 0, 0, 0, []);
  }
  const from = neutral(jsonValueText(upgrade.from), 1000);
  const to = neutral(jsonValueText(upgrade.to), 1000);
  const f = { file: 'tools/brain/.upgrade-journal.json', authority: true, detail: '' };
  if (upgrade.kind === 'unreadable-journal') {
    f.detail = 'An upgrade did not finish and its operation record cannot be read. Restore tools/brain/ from version control, then re-run `brain:upgrade --apply`. Until then this brain must not be treated as current.';
    f.authority = false;
  } else if (upgrade.kind === 'ambiguous') {
    f.detail = `An interrupted upgrade (v${from} \u2192 v${to}) left file(s) whose provenance cannot be proven. Run \`brain:upgrade --apply\` to see them; nothing is attributed to you.`;
  } else {
    f.detail = `An upgrade (v${from} \u2192 v${to}) was interrupted before it finished. Run \`brain:upgrade --apply\` to complete or roll it back.`;
  }
  def.headlineClause = 'An upgrade was interrupted and has not been resolved, so this brain is not at a settled version.';
  findings.push(f);
  return makeCheck(def, findings.length, findings.length, 0, findings);
}

/** install-integrity, from the install health reading. */
export function installIntegrityCheck(health) {
  const def = { id: 'install-integrity', label: 'The Morvik files in this repository are the ones that were installed', concern: 'kit files that do not match what was installed', severity: 'clean' };
  if (health === null) return makeCheck({ ...def, unavailable: true }, 0, 0, 0, []);
  const evidence = (row) => {
    row.installIntegrity = { state: health.state, grade: health.grade, severity: health.severity, reason: health.reason };
    return row;
  };
  if (!health.present) return evidence(makeCheck({ ...def, emptyNote: 'there are no Morvik tool files in this repository, so there is no install to check' }, 0, 0, 0, []));
  const verdict = installManifestVerdict(health.state);
  const failingFindings = [];
  const flaggedFindings = [];
  const add = (out, names, suffix) => {
    for (const name of names) out.push({ detail: `tools/brain/${neutral(name, 1000)} ${neutral(suffix, 1000)}`, file: `tools/brain/${name}`, authority: true });
  };
  const declared = fileClassDescription('customer-declared');
  const retired = fileClassDescription('retired');
  add(failingFindings, health.corrupt, 'does not match the digest recorded when it was installed.');
  add(failingFindings, health.missing, 'is recorded in the install manifest but is not here.');
  add(failingFindings, health.unverifiable, 'is here, but the install manifest no longer records a digest for it \u2014 its integrity coverage was stripped.');
  add(failingFindings, health.customerDeclared, `is ${declared.means}. ${declared.remedy ?? ''}`);
  add(flaggedFindings, health.customerData, `differs from what this install recorded. It is ${fileClassDescription('customer-data').means}. Nothing needs restoring.`);
  add(flaggedFindings, health.undeclared, `is ${fileClassDescription('customer-file').means}.`);
  add(flaggedFindings, health.retired, `is ${retired.means}. ${retired.remedy ?? ''}`);
  if (verdict.grade === 'broken' && failingFindings.length === 0) {
    failingFindings.push({ detail: `${neutral(verdict.means, 1000)}. ${neutral(verdict.remedy ?? '', 1000)}`, file: 'tools/brain/brain-kit.json', authority: true });
  }
  if (verdict.grade === 'presence-only') {
    return evidence(makeCheck({
      ...def,
      concern: 'an install whose files could not be checked against what was installed',
      emptyNote: `integrity was NOT verified \u2014 ${verdict.means}. That is normal for a source checkout; ${verdict.remedy ?? ''}`,
    }, 0, 0, 0, []));
  }
  const failing = failingFindings.length;
  const flagged = flaggedFindings.length;
  def.severity = failing > 0 ? 'blocking' : flagged > 0 ? 'attention' : 'clean';
  if (failing > 0 && verdict.grade === 'broken' && verdict.clause) def.headlineClause = verdict.clause;
  else if (failing > 0 && (health.corrupt.length > 0 || health.missing.length > 0)) {
    def.headlineClause = 'Some of the Morvik files in this repository are not the ones that were installed, so no verdict above can be relied on until they are restored.';
  } else if (failing > 0 && health.unverifiable.length > 0) {
    def.headlineClause = 'Some of the Morvik files in this repository are no longer covered by the install manifest, so they cannot be verified against what was installed.';
  } else if (failing > 0) {
    def.headlineClause = 'Some of the Morvik command files here are copies you keep changed \u2014 recorded as yours and preserved; this stays reported until the kit copies are restored, by design.';
  } else if (flagged > 0 && health.customerData.length > 0) {
    def.headlineClause = 'A data file you own differs from what this install recorded \u2014 it is yours to edit, and this note only makes the change visible.';
  } else if (flagged > 0) {
    def.headlineClause = 'A file of your own sits in the kit\'s directory \u2014 it is yours, and it is noted only so it is not invisible.';
  }
  const examined = failing > 0 || flagged > 0 ? Math.max(health.covered, 1) : 0;
  const row = evidence(makeCheck(def, examined, failing, flagged, failingFindings.concat(flaggedFindings)));
  if (failing === 0 && flagged === 0) row.verifiedNote = `${health.covered} Morvik file(s) match the digests recorded when they were installed`;
  return row;
}

// The custody rule of a class of kit file and the verdict of an install manifest state.

function fileClassDescription(word) {
  return Object.prototype.hasOwnProperty.call(FILE_CUSTODY, word) && word !== 'retired' ? FILE_CUSTODY[word] : FILE_CUSTODY.retired;
}

function installManifestVerdict(state) {
  return Object.prototype.hasOwnProperty.call(INSTALL_MANIFEST_STATES, state) ? INSTALL_MANIFEST_STATES[state] : INSTALL_MANIFEST_STATES.ok;
}

// ---------------------------------------------------------------------------------------------
// The readers rows 7 to 12 turn into rows.

const LEDGER_READ_LIMIT = 256 * 1024 * 1024;

function readInstallStamp(repository) {
  const read = readJsonFile(installStampPath(repository));
  return read.state === 'parsed' ? read.document : undefined;
}

function ledgerPresence(repository, brain) {
  const path = join(brain, 'DECISIONS-LEDGER.md');
  let stat;
  try {
    stat = statSync(path);
  } catch {
    return { kind: exists(installStampPath(repository)) || exists(join(brain, '00_NAVIGATION.md')) ? 'missing' : 'no-brain' };
  }
  if (stat.isDirectory()) return { kind: 'unreadable', text: 'EISDIR' };
  try {
    if (stat.size > LEDGER_READ_LIMIT) return { kind: 'unreadable', text: 'unknown error' };
    return { kind: 'text', bytes: readFileBytes(path) };
  } catch (error) {
    const code = error && error.code;
    return { kind: 'unreadable', text: code === 'ENOENT' ? 'ENOENT' : code === 'EACCES' || code === 'EPERM' ? 'EACCES' : 'unknown error' };
  }
}

const byteLess = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

// The capture provenance findings beyond the two the agent surfaces' block names, in the order the
// engine reports them, each id list leaving out the ids an earlier, graver list already names.
function furtherProvenanceIssues(records, p, ledger) {
  const sorted = (ids) => [...ids].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const leaveOut = (ids, ...excluded) => ids.filter((id) => !excluded.some((list) => list.includes(id)));
  const structural = records.filter((r) => r.status === 'locked' && r.captured &&
    !(r.warrant === 'decided' && meaningfulFieldText(r.by) !== '' && meaningfulFieldText(r.standing) !== '') &&
    !r.position.toLowerCase().startsWith('(replace me)')).map((r) => r.id);
  const promoted = sorted(leaveOut([...new Set([...structural, ...p.manuallyPromoted])], p.attributionChanged));
  const attribution = sorted(p.attributionChanged);
  const demoted = sorted(leaveOut(p.demoted, promoted, attribution));
  const apparatus = sorted(p.apparatusChanged);
  const lists = [
    ['record-capture-demoted', demoted],
    ['record-capture-apparatus-changed', apparatus],
    ['record-capture-binding-revised', sorted(leaveOut(p.bindingRevised, promoted, attribution, demoted, apparatus))],
    ['record-capture-revised', leaveOut(p.revised, promoted, attribution, demoted, apparatus, p.bindingRevised)],
    ['record-capture-unevidenced', leaveOut(p.unevidenced, promoted, attribution)],
    ['record-capture-apparatus-not-covered', p.apparatusNotCovered.filter((id) => p.witnessed.includes(id))],
    ['record-capture-revised-unclassified', leaveOut(p.revisedUnclassified, promoted, attribution, demoted, apparatus)],
    ['record-binds-unwitnessed', leaveOut(p.unwitnessedBinding, promoted, attribution)],
    ['record-witnessed-but-absent', p.absent],
  ];
  const out = [];
  for (const [kind, ids] of lists) {
    if (ids.length === 0) continue;
    const authored = kind === 'record-capture-apparatus-changed' || kind === 'record-capture-binding-revised';
    out.push({ kind, severity: 'warning', detail: provenanceSentence(kind, ids, ledger), authored });
  }
  return out;
}

function provenanceSentence(kind, ids, ledger) {
  const one = ids.length === 1;
  const w = (singular, plural) => (one ? singular : plural);
  const list = ids.join(', ');
  const first = ids[0];
  switch (kind) {
    case 'record-capture-demoted':
      return `${list} ${w('was', 'were')} captured as BINDING (a \`Status: locked\` this install witnessed) and ${w('has', 'have')} since been marked NON-binding by hand \u2014 a downgrade that removes ${w('it', 'them')} from the in-force set, so nothing now holds the organisation to ${w('it', 'them')}. The ledger is yours to edit and this is not an accusation: an organisation may stand down a commitment it holds. It is recorded because it is the mirror of a promotion \u2014 a change to what BINDS, not a tidy of the prose \u2014 so no reader is told the binding status was unchanged when it was not. To retire ${w('it', 'them')} on the record instead, use \`brain:correct --supersedes ${first}\`.`;
    case 'record-capture-apparatus-changed':
      return `${list} ${w('has', 'have')} had the Status or Warrant LINE \u2014 or the heading itself \u2014 edited since capture. Those lines are what this file tells a reader who opens it WITHOUT the tooling, and the product says that reading can be trusted, so a change to them changes what a person is told even when the machine state is untouched. Your ledger is yours to edit and this is not an accusation; it is recorded because the cold-read surface and the witnessed one no longer agree. Re-record it with \`brain:correct\` if the new wording is what you hold.`;
    case 'record-capture-binding-revised':
      return `${list} ${w('has', 'have')} had an expiry or a supersession edited since capture \u2014 the two fields that change WHAT BINDS without changing this record's own status word. A \`Holds until\` date can take this commitment out of force, and a \`Supersedes\` line can take ANOTHER one out of force. It is reported separately from an ordinary revision so that no reader is told the binding status was unchanged when it was not.`;
    case 'record-capture-revised':
      return `${list} ${w('was', 'were')} edited after being captured: what ${w('it holds', 'they hold')}, its end date or what it supersedes is not what was witnessed at capture. Its attribution is unchanged, and the fields that decide whether it binds \u2014 its status, its warrant, its expiry and what it supersedes \u2014 are unchanged; each of those is reported separately when it moves, so this really is the benign case. Editing this file by hand is yours to do and nothing is wrong here \u2014 it is recorded so that anyone leaning on the capture-act provenance knows the record was revised afterwards. \`brain:correct --supersedes\` keeps both versions legible if you would rather the change be on the record itself.`;
    case 'record-capture-unevidenced':
      return `${list} ${w('says it was', 'say they were')} recorded through the capture act, and this install holds no witness for ${w('it', 'them')}. That is not an accusation: a record captured in another clone, on another machine, or before this tooling started witnessing looks exactly the same from here as one typed in by hand. The product cannot tell which, so it no longer says. (The witness is tamper-evidence, not a signature: it lives in tools/brain/brain-kit.json, in this repository, so anyone who can edit the record can mint one too.)`;
    case 'record-capture-apparatus-not-covered':
      return `${list} ${w('was', 'were')} witnessed by an EARLIER install of this tooling, whose witness covers who recorded ${w('it', 'them')} and what ${w('it holds', 'they hold')} but NOT the Status and Warrant LINES a person reads when the tooling is not there. So the reading instructions beside ${w('that record', 'those records')} \u2014 the sentence telling you whether it is still in force \u2014 carry no tamper-evidence at all, and this report cannot tell you whether ${w('it has', 'they have')} been edited. Re-record with \`brain:correct\` to witness them under the current scheme. Nothing here says anything is wrong; it says what is not being checked.`;
    case 'record-capture-revised-unclassified':
      return `${list} ${w('has', 'have')} been edited since capture, and the witness held here is too old to say WHETHER the edit changed what binds. An ordinary revision and an edit that takes ${w('this commitment', 'these commitments')} \u2014 or another one \u2014 out of force look identical from here. That is why this is not reported as the benign case: the benign sentence would be an assertion this install cannot support. Compare the record against version control, then re-record with \`brain:correct\` so the next edit can be classified.`;
    case 'record-binds-unwitnessed':
      return `${list} ${w('carries', 'carry')} the full apparatus that makes a commitment bind \u2014 a locked status, a decided warrant, a named recorder and an asserted standing \u2014 and this install holds no witness for ${w('it', 'them')} and ${w('it does', 'they do')} not claim the capture act either. This install witnesses its own captures, so a record it wrote would have one. That is not an accusation: a record written in another clone, or typed in deliberately, looks exactly the same from here. It is said because the alternative is silence \u2014 ${w('this record binds', 'these records bind')} and reaches every agent surface, and nothing else would tell you it has no provenance behind it. Re-record with \`brain:correct\` if you want it evidenced.`;
    default:
      return `${list} ${w('was', 'were')} captured here through the capture act \u2014 this install holds a witness for ${w('it', 'them')} \u2014 but ${w('it is', 'they are')} no longer present in ${ledger} at all. A record edited or masked in place still leaves a heading; ${w('this one has', 'these have')} vanished, which is why only the witness noticed. That is not an accusation \u2014 a bad merge, a revert, or a hand prune is the likeliest cause, and the ledger is yours \u2014 but a witnessed commitment should not silently disappear. Restore it from version control if the deletion was unintended, or, if it was meant, retire it on the record with \`brain:correct --supersedes ${first}\` so the history stays legible. (The witness is tamper-evidence, not a signature: anyone who can delete the record can delete its witness too.)`;
  }
}

/**
 * The examination of the brain's DECISIONS-LEDGER.md: whether it is there (and whether the
 * repository has a brain to miss it), readable, whole, and what its records say about themselves.
 */
export function checkDecisionsLedger(repository, now) {
  const root = resolveBrainRoot(repository);
  const label = `${root}/DECISIONS-LEDGER.md`;
  const brain = join(repository, ...root.split('/'));
  const presence = ledgerPresence(repository, brain);
  if (presence.kind === 'no-brain') return [];
  if (presence.kind === 'missing') {
    return [{ kind: 'ledger-missing', severity: 'blocking', authority: false, position: null, detail: `${label} is not there, but this repository has a brain \u2014 every install gets a decisions record, so this one has been moved or deleted. Nothing that was recorded in it can be shown to anyone, and any agent surface still presenting those commitments is now presenting something no record backs. Restore it from version control, or re-run the scaffolder from your copy of the kit to start a fresh one.` }];
  }
  if (presence.kind === 'unreadable') {
    return [{ kind: 'ledger-unreadable', severity: 'blocking', authority: false, position: null, detail: `${label} exists but could not be read (${presence.text}) \u2014 until it can be, nothing about what this organisation has decided can be shown.` }];
  }
  const stamp = readInstallStamp(repository);
  const text = decodeLedgerBytes(presence.bytes);
  const plain = isPlainLedgerText(text);
  const readout = plain ? readLedger(text) : null;
  const damage = diagnoseLedgerDamage(text, label, readout);
  if (damage && damage.fatal) {
    return [{ kind: damage.kind, severity: 'blocking', detail: damage.detail, authority: false, fatal: true, position: damage.kind === 'ledger-corrupt' ? nonTextPosition(presence.bytes) : null }];
  }
  const out = [];
  if (damage) out.push({ kind: damage.kind, severity: 'blocking', detail: damage.detail, authority: false, position: null });
  // A record the stamp holds a witness for was captured, whatever its own lines say.
  const witnessed = new Set(vouchedRecords(stamp, readout.fields).hasWitness.map(canonicalDecisionId).filter((k) => k !== null));
  const records = witnessed.size > 0 ? readout.fields.map((r) => (witnessed.has(canonicalDecisionId(r.id)) ? { ...r, captured: true } : r)) : readout.fields;
  const rivals = rivalSuccessors(records, bindingSet(records, now));
  const provenance = vouchedRecords(stamp, records);
  const issues = integrityIssues(records, now, label, rivals).concat(provenanceIssues(records, provenance), furtherProvenanceIssues(records, provenance, label));
  issues.push(...grammarIssues(readout, records));
  const prefix = `In ${neutral(label, 1000)}: `;
  for (const issue of issues) {
    const kind = issue.kind === 'duplicate-id' ? 'duplicate-record-id' : issue.kind === 'not-governed' ? 'record-not-governed' : issue.kind;
    out.push({ kind, severity: issue.severity === 'error' ? 'blocking' : 'attention', detail: prefix + (issue.authored ? issue.detail : neutral(issue.detail, 1000)), authority: true, position: null });
  }
  return out
    .map((f, i) => ({ f, i }))
    .sort((a, b) => {
      const ab = a.f.severity === 'blocking';
      const bb = b.f.severity === 'blocking';
      if (ab !== bb) return ab ? -1 : 1;
      if (a.f.severity !== b.f.severity) return a.i - b.i;
      const order = byteLess(a.f.detail, b.f.detail);
      return order !== 0 ? order : a.i - b.i;
    })
    .map(({ f }) => f);
}
// The surface scan of a status request, read once by both surface rows; null when the kit cannot
// render the block the engine would compare the surfaces with, or the scan stopped: the rows then
// say they could not be checked rather than guess.
function scanOnce(repository, now) {
  try {
    return scanSurfaces(repository, now);
  } catch {
    return null;
  }
}
export function readSurfaceAdapterBlocks(repository, now, scan = scanOnce(repository, now)) {
  return scan === null ? null : surfaceReport(repository, now, scan);
}
export function surfaceCoverageSummary(repository, now, scan = scanOnce(repository, now)) {
  return scan === null ? null : coverageSummary(repository, now, scan);
}
export function coverageIdentity(verdict) {
  return verdict === null ? '' : `${verdict.reading ?? ''}:${verdict.inForce}:${verdict.presented}`;
}
const isObjectValue = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const own = (object, name) => (isObjectValue(object) && Object.prototype.hasOwnProperty.call(object, name) ? object[name] : undefined);
const truthy = (v) => v !== undefined && v !== null && v !== false && v !== 0 && v !== '' && !Number.isNaN(v);
const exists = (path) => {
  try {
    statSync(path);
    return true;
  } catch {
    return false;
  }
};

function readBytes(path, limit) {
  try {
    const stat = statSync(path);
    if (!stat.isFile() || stat.size > limit) return null;
    return readFileBytes(path);
  } catch {
    return null;
  }
}

function diskTextDigest(path) {
  const bytes = readBytes(path, 16 * 1024 * 1024);
  return bytes === null ? null : textDigest(bytes);
}

/** A version text as a release names it: "release" and "v" optional, one to four numeric fields, an optional suffix. */
function isPlausibleVersion(value) {
  if (typeof value !== 'string') return false;
  let v = value.trim();
  if (v.length >= 7 && v.slice(0, 7).replace(/[A-Z]/g, (c) => c.toLowerCase()) === 'release') {
    v = v.slice(7);
    if (v.startsWith('-') || v.startsWith('/')) v = v.slice(1);
  }
  if (v.startsWith('v') || v.startsWith('V')) v = v.slice(1);
  const cut = v.search(/[-+]/);
  const core = cut < 0 ? v : v.slice(0, cut);
  if (cut >= 0) {
    const suffix = v.slice(cut + 1);
    if (suffix === '' || !/^[A-Za-z0-9.+-]*$/.test(suffix)) return false;
  }
  const fields = core.split('.');
  return fields.length <= 4 && fields.every((f) => /^[0-9]{1,9}$/.test(f));
}

function isKitFileName(name) {
  if (name === '' || name === '.' || name === '..') return false;
  if (/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/.test(name)) return false;
  if (name.length > 255) return false;
  if (/[/\\]/.test(name)) return false;
  return !/^[A-Za-z]:/.test(name);
}

function readUpgradeJournal(repository) {
  const file = readJsonFile(join(repository, 'tools', 'brain', '.upgrade-journal.json'));
  if (file.state === 'absent' || file.state === 'unreadable') return {};
  if (file.state !== 'parsed') return { corrupt: true };
  const journal = file.document;
  if (!isObjectValue(journal)) return { corrupt: true };
  const phase = own(journal, 'phase');
  const selected = own(journal, 'selected');
  const manifest = own(journal, 'targetManifest');
  if (typeof phase !== 'string' || !Array.isArray(selected) || manifest === undefined || manifest === null || typeof manifest !== 'object') return { corrupt: true };
  if (!selected.every((e) => typeof e === 'string' && isKitFileName(e))) return { corrupt: true };
  const versions = [own(journal, 'from'), own(journal, 'to')];
  const before = own(journal, 'stampBefore');
  if (before !== undefined) {
    if (isObjectValue(before)) versions.push(own(before, 'version'));
    else if (before === null || before === false || before === 0 || before === '') versions.push(before);
  }
  for (const version of versions) {
    if (version === undefined || version === null || version === '') continue;
    if (!isPlausibleVersion(version)) return { corrupt: true };
  }
  return { journal };
}

function classifyInterruptedUpgrade(repository, journal) {
  const kit = join(repository, 'tools', 'brain');
  const manifest = own(journal, 'targetManifest');
  let originals = own(journal, 'originals');
  if (!truthy(originals)) originals = undefined;
  let ambiguous = false;
  let atOriginal = false;
  for (const name of own(journal, 'selected')) {
    const present = exists(join(kit, name));
    const disk = present ? diskTextDigest(join(kit, name)) : null;
    const target = own(manifest, name);
    if (present && disk !== null && typeof target === 'string' && target === disk) continue;
    const record = own(originals, name);
    if (!isObjectValue(record) || !truthy(own(record, 'existed'))) {
      if (present) ambiguous = true;
      else atOriginal = true;
      continue;
    }
    const digest = own(record, 'digest');
    const same = (disk === null && digest === null) || (disk !== null && typeof digest === 'string' && digest === disk);
    if (same) atOriginal = true;
    else ambiguous = true;
  }
  return ambiguous ? 'ambiguous' : !atOriginal ? 'finish' : 'resume';
}

/** What an interrupted upgrade left, by the kind of interruption. */
const INTERRUPTED_UPGRADE_MESSAGES = Object.freeze({
  'unreadable-journal': 'an upgrade did not finish and its operation record cannot be read',
  finish: 'an upgrade was interrupted after writing every file but before recording it',
  ambiguous: 'an interrupted upgrade left file(s) whose provenance cannot be proven',
  resume: 'an upgrade was interrupted part-way and can be resumed',
});

/** The upgrade journal's reading: nothing pending without one, "unreadable-journal" for one it cannot judge. */
export function interruptedUpgradeStatus(repository) {
  const read = readUpgradeJournal(repository);
  if (read.corrupt) return { pending: true, kind: 'unreadable-journal', message: INTERRUPTED_UPGRADE_MESSAGES['unreadable-journal'] };
  if (!read.journal) return { pending: false, kind: '' };
  const kind = classifyInterruptedUpgrade(repository, read.journal);
  const out = { pending: true, kind, message: INTERRUPTED_UPGRADE_MESSAGES[kind] ?? INTERRUPTED_UPGRADE_MESSAGES.resume };
  if (own(read.journal, 'from') !== undefined) out.from = read.journal.from;
  if (own(read.journal, 'to') !== undefined) out.to = read.journal.to;
  return out;
}

const RUNTIME_FLOOR = ['repository-intelligence.mjs', 'brain-correct.mjs', 'agent-surfaces.mjs', 'update-check.mjs', 'check-no-versioning.mjs', 'check-structure.mjs', 'check-skills-router.mjs', 'check-references.mjs', 'check-record.mjs', 'check-brain.mjs'];

function readKitStampRecord(kit) {
  const r = { state: 'absent', stamp: undefined, recorded: [] };
  try {
    statSync(join(kit, 'brain-kit.json'));
  } catch {
    return r;
  }
  const file = readJsonFile(join(kit, 'brain-kit.json'));
  if (file.state === 'duplicate-keys') return { ...r, state: 'ambiguous' };
  if (file.state !== 'parsed') return { ...r, state: 'unreadable' };
  r.stamp = file.document;
  const files = own(r.stamp, 'files');
  const installed = own(r.stamp, 'installedAt');
  if (isObjectValue(files) && Object.keys(files).length > 0) {
    r.state = 'ok';
    for (const [name, digest] of Object.entries(files)) if (typeof digest === 'string') r.recorded.push([name, digest]);
  } else r.state = typeof installed === 'string' && installed !== '' ? 'stripped' : 'no-digests';
  return r;
}

function matchesDigest(path, digest) {
  const bytes = readBytes(path, 16 * 1024 * 1024);
  return bytes !== null && (textDigest(bytes) === digest || crypto().createHash('sha256').update(bytes).digest('hex') === digest);
}

/** The kit under tools/brain/ judged against the digests the install stamp recorded. */
export function checkInstallHealth(repository) {
  const kit = normalize(join(repository, 'tools', 'brain')).replace(/\/+$/, '');
  const h = { present: false, state: '', grade: '', severity: '', reason: '', corrupt: [], missing: [], unverifiable: [], customerDeclared: [], customerData: [], undeclared: [], retired: [], covered: 0 };
  const reading = readKitStampRecord(kit);
  const { stamp } = reading;
  h.state = reading.state;
  if (stamp !== undefined) {
    const files = own(stamp, 'files');
    if (!isObjectValue(stamp) && !Array.isArray(stamp)) h.state = 'unreadable';
    else if (Array.isArray(files) && files.length > 0) h.state = 'ok';
  }
  h.grade = installManifestVerdict(h.state).grade;
  for (const floor of RUNTIME_FLOOR) if (exists(join(kit, floor))) h.present = true;
  if (h.state === 'ok') {
    const digests = [...reading.recorded];
    const files = own(stamp, 'files');
    if (Array.isArray(files)) files.forEach((t, i) => typeof t === 'string' && digests.push([String(i), t]));
    const ownedList = own(stamp, 'customerOwned');
    const owned = Array.isArray(ownedList) ? ownedList.filter((e) => typeof e === 'string') : [];
    const names = digests.map(([name]) => name);
    try {
      for (const name of readdirSync(kit)) if (name.endsWith('.mjs') || name === 'skills-router.cjs' || name === 'skills-router.js') names.push(name);
    } catch {
      // A kit folder that cannot be listed adds no names.
    }
    names.push(...owned);
    names.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    const unique = names.filter((n, i) => i === 0 || n !== names[i - 1]);
    for (const name of unique) {
      const at = normalize(join(kit, name));
      if (at !== kit && !at.startsWith(`${kit}/`)) continue;
      const owner = classifyKitFile(name, owned);
      const { gate } = fileClassDescription(owner);
      if (gate === 'excluded' || gate === 'record-state') continue;
      if (!exists(at.replace(/(.)\/+$/, '$1'))) {
        if (gate !== 'note') h.missing.push(name);
        continue;
      }
      if (gate === 'note') {
        (owner === 'retired' ? h.retired : h.undeclared).push(name);
        continue;
      }
      if (gate === 'declared-exempt') continue;
      if (gate === 'declared-reported') {
        h.customerDeclared.push(name);
        continue;
      }
      const recorded = digests.find(([n]) => n === name);
      if (recorded === undefined || recorded[1] === '') {
        h.unverifiable.push(name);
        continue;
      }
      ++h.covered;
      if (!matchesDigest(at, recorded[1])) (gate === 'report' ? h.customerData : h.corrupt).push(name);
    }
  }
  const broken = h.grade === 'broken' || h.corrupt.length > 0 || h.missing.length > 0 || h.unverifiable.length > 0 || h.customerDeclared.length > 0;
  if (!h.present) {
    h.severity = 'not-applicable';
    h.reason = 'no-install-here';
  } else if (broken) {
    h.severity = 'blocking';
    h.reason = h.corrupt.length > 0 ? 'kit-file-altered' : h.missing.length > 0 ? 'kit-file-missing' : h.unverifiable.length > 0 ? 'coverage-stripped'
      : h.customerDeclared.length > 0 ? 'customer-declared-modification' : `manifest-${h.state}`;
  } else if (h.grade === 'presence-only') {
    h.severity = 'attention';
    h.reason = `not-verifiable-${h.state}`;
  } else {
    const flagged = h.customerData.length > 0 || h.undeclared.length > 0 || h.retired.length > 0;
    h.severity = flagged ? 'attention' : 'clean';
    h.reason = h.customerData.length > 0 ? 'customer-data-edited' : h.retired.length > 0 ? 'retired-file-present' : h.undeclared.length > 0 ? 'customer-file-present' : 'verified';
  }
  return h;
}

// ---------------------------------------------------------------------------------------------
// The report.

/** A status finding as the answer carries it. */
export function statusEnvelopeFinding(code, severity, message, safe) {
  return { kind: code === '' ? 'unknown' : code, severity: severity === 'blocking' ? 'blocking' : 'attention', detail: safe ? message : neutral(message, 1000), path: null };
}

function ledgerExists(brainFolder) {
  try {
    statSync(join(brainFolder, 'DECISIONS-LEDGER.md'));
    return true;
  } catch {
    return false;
  }
}

/** The twelve rows in report order, the integrity and surface findings and the documents scanned. */
export function pickChecks(repository, brainRoot, now) {
  const index = scanCorpus(repository, [brainRoot]);
  const brain = join(repository, brainRoot);
  const rows = [...brainChecks(index), corpusCoverageCheck(index, brain), requiredAuthorityCheck(brain)];
  const ledger = checkDecisionsLedger(repository, now);
  rows.push(integrityCheck(ledger, ledgerExists(brain)));
  const integrity = (ledger ?? []).map((f) => statusEnvelopeFinding(f.kind, f.severity, f.detail, f.authority));
  const scan = scanOnce(repository, now);
  const surfaces = readSurfaceAdapterBlocks(repository, now, scan);
  rows.push(surfaceAgainstRecord(rows[6], surfaceCheck(surfaces)));
  const surfaceFindings = (surfaces?.findings ?? []).filter((f) => !lookupSurfaceFinding(f.kind).startsWith('coverage-'))
    .map((f) => statusEnvelopeFinding(f.kind, f.severity, f.detail, f.authority));
  rows.push(projectionCheck(surfaceCoverageSummary(repository, now, scan), surfaces));
  rows.push(toolingCheck(packageScriptsWiring(repository)));
  rows.push(upgradeStateCheck(interruptedUpgradeStatus(repository), unfinishedKitOperations(repository)));
  rows.push(installIntegrityCheck(checkInstallHealth(repository)));
  if (rows.map((row) => row.id).join() !== CUSTOMER_STATUS_CONTRACT.checks.join()) throw new Error('the status rows are not the twelve the status contract declares, in its order');
  return { rows, integrity, surfaces: surfaceFindings, documentsScanned: index.read };
}

// The planning counts of EXECUTION-QUEUE.md.

const WS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';
const ITEM_HEADER = new RegExp(`(?:^|(?<=\\n))###[${WS}]+ID:[${WS}]*`, 'g');
const EDGE_SPACE = new RegExp(`^[${WS}]+|[${WS}]+$`, 'g');
const jsTrim = (text) => text.replace(EDGE_SPACE, '');

// The pattern of each label an item is read for, built once.
const LABEL_PATTERNS = new Map(['Status', 'Ready', 'Title'].map((label) => [label, new RegExp(`(?:^|(?<=\\n))-[${WS}]*\\*\\*${label}\\*\\*:[${WS}]*([^\\n\\r\\u2028\\u2029]*)`)]));

function labelValue(item, label) {
  const m = LABEL_PATTERNS.get(label).exec(item);
  return m ? jsTrim(m[1]) : '';
}

/** The plan counts and the next eligible item of the brain's execution queue, or null without one. */
export function readPlanning(repository) {
  const file = join(repository, ...resolveBrainRoot(repository).split('/'), 'EXECUTION-QUEUE.md');
  let text;
  try {
    const stat = statSync(file);
    if (!stat.isFile() || stat.size > 64 * 1024 * 1024) return null;
    text = readFileText(file);
  } catch {
    return null;
  }
  const planning = { available: true, done: 0, inProgress: 0, pending: 0, nextEligible: null };
  const headers = [...text.matchAll(ITEM_HEADER)];
  headers.forEach((m, i) => {
    const begin = m.index + m[0].length;
    const end = i + 1 < headers.length ? headers[i + 1].index : text.length;
    const item = text.slice(begin, end);
    const lineEnd = item.indexOf('\n');
    const id = jsTrim(lineEnd < 0 ? item : item.slice(0, lineEnd));
    const status = labelValue(item, 'Status').toLowerCase();
    const ready = labelValue(item, 'Ready').toLowerCase();
    if (status === 'done') ++planning.done;
    else if (status === 'in-progress') ++planning.inProgress;
    else if (status === 'pending') {
      ++planning.pending;
      if (planning.nextEligible === null && ready === 'true') planning.nextEligible = { id: neutral(id, 80), title: neutral(labelValue(item, 'Title'), 80) };
    }
  });
  return planning;
}

/** The status model of the brain of the repository folder with the rows it was built from. */
export function statusReport(folder, now = new Date().toISOString()) {
  const repository = brainRootOrigin(folder);
  sweepKitLeftovers(repository, SURFACES.map((surface) => surface.path));
  // From here the status writes nothing: each file it reads is read once for all its checks.
  return asOneReadingRequest(() => {
    const brainRoot = resolveBrainRoot(repository);
    const picked = pickChecks(repository, brainRoot, now);
    const headline = deriveHeadline(picked.rows);
    const model = {
      engine: 'kit',
      headline: serializeHeadline(headline),
      health: { checks: picked.rows.map(checkRowJson) },
      integrity: { findings: picked.integrity },
      planning: readPlanning(repository),
      schema: 'morvik.repository-intelligence',
      scope: { brainRoot, documentsScanned: picked.documentsScanned, roots: [brainRoot] },
      surfaces: { findings: picked.surfaces },
    };
    return { model, rows: picked.rows };
  });
}

/** The status model of the brain of the repository folder: what brain-status.mjs --json prints. */
export function computeIntelligence(folder, now = new Date().toISOString()) {
  return statusReport(folder, now).model;
}
