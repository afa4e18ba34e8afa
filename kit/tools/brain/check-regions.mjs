// check-regions — text outside the managed region of an agent surface this install wrote
// outright. An agent reads the whole of such a file as standing instructions, so a line placed
// below the markers is read by every agent and reconciled against nothing: each such file is
// named, with how many lines it carries outside the region and how the first begins. It reports;
// it writes nothing.
//
//   node tools/brain/check-regions.mjs [--json]
//
// Exit codes: 0 nothing outside a region, 1 a file carries text outside its region (or the
// command line was refused).

import { join } from 'node:path';
import { governingRegion, locateMarkedRegion, MDC_FRONTMATTER, normalisedSurfaceText, outsideRegionIsOurs, readCustody, SURFACES } from './agent-surfaces.mjs';
import { resolveBrainRoot } from './filesystem-authority.mjs';
import { trimJs } from './ledger-grammar.mjs';
import { escapeHumanText } from './output-authority.mjs';
import { readJsonFileChecked } from './skills.mjs';
import { sortedJson } from './brain-guards.mjs';

/** The region subjects: the files whose whole text this install answers for. */
export const REGION_SUBJECTS = Object.freeze(SURFACES.filter((s) => s.custody === 'owned').map((s) => s.path));

const neutral = (text, bound) => escapeHumanText(text, 'label', bound);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function arrayIndex(text) {
  return /^(0|[1-9][0-9]*)$/.test(text) && Number(text) < 2 ** 32 - 1 ? Number(text) : null;
}

// Whether the stamp records the file as written by this install, or its text says as much.
function surfaceOrigin(path, text, stamp, format) {
  const origins = isObject(stamp) ? stamp.surfaceOrigins : undefined;
  let found;
  if (isObject(origins)) found = Object.prototype.hasOwnProperty.call(origins, path) ? origins[path] : undefined;
  else if (Array.isArray(origins)) {
    const index = arrayIndex(path);
    if (index !== null && index < origins.length) found = origins[index];
  }
  if (found === 'written-by-this-install') return 'recorded';
  return outsideRegionIsOurs(text, format) ? 'sole-content' : 'unknown';
}

function nonblankLines(text) {
  return text.split('\n').map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line)).filter((line) => trimJs(line) !== '');
}

/** One finding ({kind, severity, detail}) per owned surface that carries text outside its managed region. */
export function reportSurfaceRegions(repository) {
  const out = [];
  const read = readJsonFileChecked(join(repository, 'tools', 'brain', 'brain-kit.json'));
  const stamp = read.state === 'parsed' ? read.document : null;
  const ledger = neutral(`${resolveBrainRoot(repository)}/DECISIONS-LEDGER.md`, 1000);
  for (const surface of SURFACES) {
    if (surface.custody !== 'owned') continue;
    const custody = readCustody(repository, surface.path);
    if (custody.text === undefined) continue;
    const text = custody.text;
    if (locateMarkedRegion(text).governedCount === 0) continue;
    if (surface.canonical === false || surfaceOrigin(surface.path, text, stamp, surface.format) === 'unknown') continue;
    if (outsideRegionIsOurs(text, surface.format)) continue;
    const rest = text.replace(/^\ufeff+/, '');
    const region = governingRegion(rest);
    if (!region) continue;
    let prefix = rest.slice(0, region[0]);
    let suffix = rest.slice(region[1]);
    if (normalisedSurfaceText(prefix) === normalisedSurfaceText(surface.format === 'mdc' ? MDC_FRONTMATTER : '')) prefix = '';
    if (normalisedSurfaceText(suffix) === '') suffix = '';
    const lines = nonblankLines(`${prefix}\n${suffix}`);
    const beginning = lines.length === 0 ? '' : `, beginning: "${neutral(trimJs(lines[0]), 120)}"`;
    out.push({
      kind: 'surface-outside-region-content',
      severity: 'blocking',
      detail: `${neutral(surface.path, 200)} is a file this install wrote outright \u2014 the evidence is a "written-by-this-install" entry under "surfaceOrigins" in the install stamp \u2014 and it now carries ${lines.length} line${lines.length === 1 ? '' : 's'} of content OUTSIDE the managed brain:adapter region that this install did not write${beginning}. An agent reads the whole of this file as your standing instructions, and a check that stopped at the markers would not see this \u2014 so text placed one line below them is read by every agent and reconciled against nothing. That is where a suspended commitment and a forged record attributed to a real person both hide. If you wrote that text, it is preserved \u2014 the adopt command replaces only the managed region and leaves every byte outside it untouched \u2014 but this file's record says this install authored the whole file, so text outside the region will be reported here on every run: move it to a file you own. If you did not write it, delete it and re-run the adopt command. Your record in ${ledger} is untouched either way.`,
    });
  }
  return out;
}

function main(words) {
  const asJson = words.includes('--json');
  const other = words.find((w) => w !== '--json');
  if (other !== undefined) return { out: `check-regions \u2014 ${neutral(other, 200)} is not an argument this command takes; it takes --json only.\n`, exit: 1 };
  const findings = reportSurfaceRegions(process.cwd());
  if (asJson) return { out: `${sortedJson({ findings, subjects: REGION_SUBJECTS })}\n`, exit: findings.length > 0 ? 1 : 0 };
  const lines = findings.length === 0 ? [`check-regions OK \u2014 none of the ${REGION_SUBJECTS.length} files this install writes outright carries text outside its managed region.`] : findings.map((f) => f.detail);
  return { out: `${lines.join('\n')}\n`, exit: findings.length > 0 ? 1 : 0 };
}

if (process.argv[1] && process.argv[1].endsWith('check-regions.mjs')) {
  const answer = main(process.argv.slice(2));
  process.stdout.write(answer.out);
  process.exitCode = answer.exit;
}
