// brain:status: the brain of the repository explains itself in one answer. It runs the status
// report's twelve checks, derives the one-line verdict from them and reads the execution queue for
// the plan counts. `--json` prints the status model as one line of JSON; otherwise the verdict and
// one line per check. It only reads: it takes no lock and writes nothing.
// Exit: 0 healthy, 1 violated, 2 needs attention or not yet checked, 3 could not examine or vouch.
// The modules of the report are loaded only once the arguments and the brain root are accepted.

import { brainRootRefusalLines } from './brain-corpus.mjs';
import { locateBrain } from './brain-guards.mjs';
import { resolveBrainRoot } from './filesystem-authority.mjs';
import { escapeHumanText } from './output-authority.mjs';

const EXIT = Object.freeze({ healthy: 0, violated: 1, attention: 2, unchecked: 2, couldNotRun: 3 });

// The script brain init wires and the kit's own notes name the brain root after the command
// (`brain-status.mjs .ai`): a word naming the root this repository keeps its brain in asks for the
// same report.
function namesTheBrainRoot(word, repository) {
  const parts = word.split('/').filter((part) => part !== '' && part !== '.');
  return parts.length > 0 && parts.join('/') === resolveBrainRoot(repository);
}

async function main(words, repository) {
  const json = words.includes('--json');
  const stray = words.filter((w) => w !== '--json' && !namesTheBrainRoot(w, repository));
  if (stray.length > 0) {
    const root = escapeHumanText(resolveBrainRoot(repository), 'label', 80);
    process.stderr.write(`brain:status takes --json and the brain root's folder (${root}) only; ${escapeHumanText(stray[0], 'label', 80)} is not one of its arguments.\n`);
    return EXIT.couldNotRun;
  }
  const refusal = locateBrain(repository);
  if (refusal !== null) {
    const lines = brainRootRefusalLines(repository, refusal, (text) => escapeHumanText(text, 'label', 400));
    if (json) process.stdout.write(`${JSON.stringify({ verdict: 'could-not-run', detail: lines.join(' ') })}\n`);
    else process.stderr.write(`${lines.join('\n')}\n`);
    return EXIT.couldNotRun;
  }
  const { checkSummaryLine, statusReport } = await import('./repository-intelligence.mjs');
  const { model, rows } = statusReport(repository);
  const { headline } = model;
  const vouched = headline.unavailable === 0 && headline.certificationsWithheld === 0;
  if (json) process.stdout.write(`${JSON.stringify(model)}\n`);
  else {
    const lines = [headline.summary, ''];
    for (const row of rows) lines.push(`  ${row.certification === 'certified' ? 'ok' : row.result === 'not-applicable' ? '--' : '!!'} ${row.label}: ${checkSummaryLine(row)}`);
    if (model.planning !== null) {
      const p = model.planning;
      lines.push('', `Plan: ${p.done} done, ${p.inProgress} in progress, ${p.pending} pending${p.nextEligible ? `; next: ${p.nextEligible.id} ${p.nextEligible.title}` : ''}.`);
    }
    process.stdout.write(`${lines.join('\n')}\n`);
  }
  if (headline.state === 'violated') return EXIT.violated;
  return vouched ? EXIT[headline.state] : EXIT.couldNotRun;
}

process.exitCode = await main(process.argv.slice(2), process.cwd());
