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

import { reportSurfaceRegions, SURFACES } from './agent-surfaces.mjs';
import { escapeHumanText } from './output-authority.mjs';
import { sortedJson } from './brain-guards.mjs';

export { reportSurfaceRegions };

/** Which surfaces the region check answers for: those of this custody, whose whole text the install writes. */
export const REGION_SCOPE = Object.freeze({ custody: 'owned' });

/** The region subjects: the files whose whole text this install answers for. */
export const REGION_SUBJECTS = Object.freeze(SURFACES.filter((s) => s.custody === REGION_SCOPE.custody).map((s) => s.path));

const neutral = (text, bound) => escapeHumanText(text, 'label', bound);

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
