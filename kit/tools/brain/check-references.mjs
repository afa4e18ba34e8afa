// brain:check:references — whether the brain's documents still point at each other by the names
// they carry now: every mention of an anchor the reference registry declares under an old name is
// stale (dead: blocking; transitional: attention) unless the path is frozen for it, an anchor whose
// canonical target is gone needs attention, and ground the scan did not read is reported, never
// passed.
//
//   node tools/brain/check-references.mjs [--json] [--registry <path>] [--roots a,b]
//
// Exit codes: 0 clean, 1 blocking (or nothing could be checked), 2 attention.

import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { brainLocation } from './filesystem-authority.mjs';
import { escapeHumanText, parseCommandArgs } from './output-authority.mjs';
import { buildReferenceIndex, findStaleReferences, loadRegistry } from './reference-graph.mjs';
import { brainRootRefusalLines } from './brain-corpus.mjs';

export { brainLocation };

const guards = await import('./brain-guards.mjs');
const { composeGuardResult, guardFailure, refusedCommandLines, refusalPathLabel, lookupBoundaryKind, boundaryExplanation, GUARD_EXIT, GUARD_SCANNED_UNITS } = guards;

const COMMAND = 'brain:check:references';
const REFUSAL = {
  strayBefore: "check:references takes no path argument (got '",
  strayAfter: "'). Point it with `--roots a,b` or `--registry <path>`; it does not read a bare path.",
  valueBefore: 'check:references FAILED \u2014 ',
  valueAfter: ' Point it with `--registry <path>` / `--roots a,b`.',
  otherBefore: '',
};

const composed = (report) => {
  const result = composeGuardResult(COMMAND, report);
  return { lines: [], report: result, exit: result.exit };
};

const referenceFinding = (r, severity) => ({ severity, path: r.file, line: r.line, token: r.token, canonical: r.canonical, detail: r.text });
const lostFinding = (b) => ({ severity: 'attention', path: b.path, reasonCode: b.code, detail: `${boundaryExplanation(lookupBoundaryKind(b.code))} \u2014 so this guard's verdict does NOT cover it` });
const jsOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const distinctSorted = (items) => [...new Set(items)].sort(jsOrder);

/** The first six items made safe and joined by ", ", then ", and {n} more". */
export function humanList(items) {
  let out = items.slice(0, 6).map((item) => escapeHumanText(item, 'label', 200)).join(', ');
  if (items.length > 6) out += `, and ${items.length - 6} more`;
  return out;
}

/** The guard: (folder it runs in, argument words) to {lines, report, exit}. */
export function checkReferences(invoked, words) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { lines: [], report: null, exit: 0 };
  if (parsed.refused) return { lines: refusedCommandLines(parsed, REFUSAL), report: null, exit: 1 };
  const asJson = parsed.boolean('--json');
  const folder = resolve(invoked);
  const location = brainLocation(folder);
  if (location.refusal) {
    const refusal = brainRootRefusalLines(folder, location.refusal, refusalPathLabel);
    const lines = refusal.map((line, i) => (i === 0 ? `check:references \u2014 ${line}` : line));
    return guardFailure(COMMAND, 'brain-root-configuration-refused', ['outcome', location.refusal.reason], refusal.join(', '), asJson, lines);
  }
  const home = location.at ?? folder;
  const repository = location.ascended ? home : folder;
  const registryValue = parsed.value('--registry');
  const registryPath = registryValue !== null ? resolve(folder, registryValue) : resolve(home, 'tools', 'brain', 'reference-anchors.json');
  const named = [];
  const roots = parsed.value('--roots');
  if (roots !== null) for (const piece of roots.split(',').map((p) => p.trim()).filter((p) => p !== '')) named.push(resolve(folder, piece));

  const loaded = loadRegistry(registryPath, repository);
  if (loaded.error) {
    if (!asJson) return { lines: [`check:references FAILED \u2014 cannot load registry: ${loaded.error}`], report: null, exit: 1 };
    return composed({ findings: [{ severity: 'blocking', detail: `cannot load registry: ${loaded.error}` }], unit: GUARD_SCANNED_UNITS.references, count: 0, blocked: true });
  }
  const registry = loaded.registry;
  if (named.length > 0) {
    const missing = named.filter((root) => !existsSync(root));
    if (missing.length > 0) {
      if (!asJson) {
        return {
          lines: [`check:references \u2014 ${missing.length} named root(s) do not exist and were NOT scanned (${missing.map((m) => escapeHumanText(m, 'label', 200)).join(', ')}). A named root that scanned nothing is not a pass; fix the path(s).`],
          report: null,
          exit: 1,
        };
      }
      return composed({ findings: missing.map((m) => ({ severity: 'blocking', path: m, detail: 'this named root does not exist and was NOT scanned' })), unit: GUARD_SCANNED_UNITS.references, count: 0, blocked: true });
    }
  }
  const built = buildReferenceIndex(registry, named.length === 0 ? registry.roots : named, repository);
  if (built.error) {
    let diagnostic = built.error.split('\n')[0];
    if (diagnostic.endsWith('\r')) diagnostic = diagnostic.slice(0, -1);
    diagnostic = escapeHumanText(diagnostic, 'label', 300);
    return guardFailure(COMMAND, 'guard-runtime-failed', null, diagnostic, asJson, [
      'check:references FAILED \u2014 the guard itself failed while running, so NOTHING was checked. This is not a verdict about your repository.',
      `  diagnostic (bounded): ${diagnostic}`,
      '  Re-run it; if this persists, restore tools/brain/ from your copy of the kit (or version control).',
    ]);
  }
  const index = built.index;
  const stale = findStaleReferences(index);
  const coverageLost = [];
  const unrecognised = [];
  const otherLost = [];
  const excluded = [];
  const revisited = [];
  const declaration = [];
  for (const b of index.skips) {
    const kind = lookupBoundaryKind(b.code);
    const cls = kind ? kind.coverage : 'lost';
    const effect = kind ? kind.effect : 'coverage-lost';
    if (b.code === 'declaration-site') declaration.push(b);
    else if (cls === 'lost') (effect === 'coverage-lost' ? coverageLost : effect === 'unrecognised' ? unrecognised : otherLost).push(b);
    else if (cls === 'excluded') excluded.push(b);
    else if (cls === 'elsewhere') revisited.push(b);
  }
  const contradicted = registry.anchors.filter((a) => a.productRenameContradiction);
  const unresolved = registry.anchors.filter((a) => a.resolution === 'missing');
  const presenceOnly = registry.anchors.every((a) => a.aliases.length === 0);
  const unindexed = registry.isInstalledRegistry ? registry.spineMissing : [];
  const lost = coverageLost.length + unrecognised.length + otherLost.length;

  if (!asJson) {
    if (stale.errors.length > 0 || contradicted.length > 0) {
      return { lines: [`check:references FAILED \u2014 ${stale.errors.length} dead reference(s), ${stale.warnings.length} transitional warning(s) across ${index.scanned} doc(s).`], report: null, exit: 1 };
    }
    const clean = unindexed.length === 0 && unresolved.length === 0 && stale.warnings.length === 0 && lost === 0;
    return { lines: [], report: null, exit: clean ? GUARD_EXIT.clean : GUARD_EXIT.attention };
  }

  const findings = [];
  for (const r of stale.errors) findings.push(referenceFinding(r, 'blocking'));
  for (const b of coverageLost) findings.push(lostFinding(b));
  for (const r of stale.warnings) findings.push(referenceFinding(r, 'attention'));
  for (const b of unrecognised) findings.push(lostFinding(b));
  for (const b of otherLost) findings.push(lostFinding(b));
  for (const a of contradicted) {
    findings.push({
      severity: 'blocking',
      path: a.canonical,
      reasonCode: 'product-anchor-rename-record',
      detail: `the anchor ${a.id} is product-owned (${a.spineMember ?? 'null'} is a spine member the corpus declares) and carries a rename record. The spine is not renameable; remove the alias row \u2014 the rename procedure covers anchors you add`,
    });
  }
  for (const a of unresolved) findings.push({ severity: 'attention', path: a.canonical, reasonCode: 'anchor-canonical-missing', detail: `the registry anchor ${a.id} names a canonical target that is not there` });
  for (const name of unindexed) findings.push({ severity: 'attention', path: null, reasonCode: 'spine-member-not-indexed', detail: `the installed registry no longer indexes the product spine member ${name}, so rename governance for it has stopped` });
  if (excluded.length > 0) {
    const paths = distinctSorted(excluded.map((b) => b.path));
    const codes = distinctSorted(excluded.map((b) => b.code));
    findings.push({ severity: 'coverage', path: null, reasonCode: 'declared-exclusion', detail: `${paths.length} path(s) were deliberately not scanned for references (${codes.join(', ')}): ${humanList(paths)} \u2014 this guard's verdict does not extend to them` });
  }
  if (presenceOnly) {
    const resolved = index.anchors - unresolved.length;
    findings.push({
      severity: 'coverage',
      path: null,
      reasonCode: 'presence-only',
      detail: `the registry declares no rename record, so no mention could be stale to it \u2014 this run verified presence only: ${resolved} of ${index.anchors} canonical target(s) resolve${unresolved.length === 0 ? ', which is every declared target' : ''}`,
    });
  }
  if (revisited.length > 0) {
    const paths = distinctSorted(revisited.map((b) => b.path));
    findings.push({ severity: 'coverage', path: null, reasonCode: 'cycle', detail: `${paths.length} path(s) resolve to folders this scan had already read under another name: ${humanList(paths)} \u2014 each was entered once and not followed again, so nothing under them is unexamined` });
  }
  for (const b of declaration) {
    findings.push({
      severity: 'coverage',
      path: b.path,
      reasonCode: 'declaration-site',
      detail: "the registry file itself is the declaration site: an occurrence of a canonical name or rename token inside it is that name's declaration, not a reference \u2014 its contents are validated when the registry is loaded",
    });
  }
  return composed({ skipped: index.skips.length, coverageLost: lost, findings, unit: GUARD_SCANNED_UNITS.references, count: index.scanned });
}

if (guards.isMainModule(import.meta.url)) guards.runGuard(COMMAND, checkReferences);
