// brain:check:skills-router — the firing contract of the repository's agent skills: every skill
// the router enrols names how it fires (always or on a match of its triggers) and carries a
// one-line pointer, at most three skills are always-lenses and at most one is resident in full, and
// every external skill source the install stamp consents to is honoured only when the consent
// can be read, attributed and relied on. A skill root or file that could not be read is reported
// as ground the verdict does not cover, never as a skill that is absent.
//
//   node tools/brain/check-skills-router.mjs [--json] [--roots a,b] [--repo-only]
//
// Exit codes: 0 clean, 1 blocking (or nothing could be checked), 2 attention.

import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { brainRootOrigin } from './filesystem-authority.mjs';
import { checkSkillFrontMatter } from './skills.mjs';
import { escapeHumanText, parseCommandArgs } from './output-authority.mjs';

const { runGuard, isMainModule, composeGuardResult, refusedCommandLines, lookupBoundaryKind, boundaryExplanation, isCoverageLoss, GUARD_EXIT, GUARD_SCANNED_UNITS } = await import('./brain-guards.mjs');

const COMMAND = 'brain:check:skills-router';
const REFUSAL = {
  strayBefore: "check:skills-router takes no path argument (got '",
  strayAfter: "'). It reads this repository's skills; scope roots with `--roots a,b`.",
  valueBefore: 'check:skills-router FAILED \u2014 ',
  valueAfter: ' Point it with `--roots a,b`.',
  otherBefore: '',
};

/** The pieces of a `--roots` value: split at commas, trimmed, empty pieces dropped. */
export function splitRoots(value) {
  return value.split(',').map((piece) => piece.trim()).filter((piece) => piece !== '');
}

/** The guard: (repository folder, argument words, now) to {lines, report, exit}. */
export function checkSkillsRouter(folder, words, now) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { lines: [], report: null, exit: 0 };
  if (parsed.refused) return { lines: refusedCommandLines(parsed, REFUSAL), report: null, exit: 1 };
  const asJson = parsed.boolean('--json');
  const repoOnly = parsed.boolean('--repo-only');
  let roots = null;
  const value = parsed.value('--roots');
  if (value !== null) {
    const pieces = splitRoots(value);
    if (pieces.length > 0) roots = pieces;
  }
  if (roots) {
    const missing = roots.filter((root) => !existsSync(resolve(folder, root))).map((root) => escapeHumanText(root, 'label', 200));
    if (missing.length > 0) {
      return {
        lines: [`check:skills-router \u2014 ${missing.length} named --roots path(s) do not exist and were NOT scanned (${missing.join(', ')}). A named root that scanned nothing is not a pass; fix the path(s). (A root that EXISTS with 0 skills is a normal clean state.)`],
        report: null,
        exit: 1,
      };
    }
  }
  const base = roots ? resolve(folder) : brainRootOrigin(folder);
  const scan = checkSkillFrontMatter(base, folder, roots, repoOnly, now);
  const lost = scan.boundaries.filter((b) => isCoverageLoss(b.code)).length;

  if (!asJson) {
    if (scan.errors.length > 0) {
      return {
        lines: [`check:skills-router FAILED \u2014 ${scan.errors.length} error(s), ${scan.warnings.length} warning(s) across ${scan.found} skill(s) (${scan.enrolled} enrolled)${lost > 0 ? `, with ${lost} NOT read` : ''}.`],
        report: null,
        exit: 1,
      };
    }
    return { lines: [], report: null, exit: scan.warnings.length === 0 && lost === 0 ? GUARD_EXIT.clean : GUARD_EXIT.attention };
  }

  const findings = [];
  for (const e of scan.errors) findings.push({ severity: 'blocking', name: e.skill, detail: e.detail });
  for (const w of scan.warnings) findings.push({ severity: 'attention', name: w.skill, detail: w.detail });
  for (const b of scan.boundaries) {
    const skill = b.evidence && typeof b.evidence.skill === 'string' ? b.evidence.skill : null;
    findings.push({ severity: isCoverageLoss(b.code) ? 'attention' : 'coverage', name: skill ?? b.path, rule: b.code, detail: boundaryExplanation(lookupBoundaryKind(b.code)) });
  }
  const result = composeGuardResult(COMMAND, { skipped: scan.boundaries.length, coverageLost: lost, enrolled: scan.enrolled, findings, unit: GUARD_SCANNED_UNITS['skills-router'], count: scan.found });
  return { lines: [], report: result, exit: result.exit };
}

if (isMainModule(import.meta.url)) runGuard(COMMAND, checkSkillsRouter);
