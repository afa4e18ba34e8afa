// brain:check — runs every guard the brain kit ships, examines the install under tools/brain/ and
// reports the worst thing any of them found, with one exit code: 0 clean (or clean with notes),
// 2 attention, 1 blocking or nothing could be checked.
//
//   node tools/brain/check-brain.mjs [--json] [--quiet]
//
// The launcher only reads its command line and starts the stage that does the work
// (check-brain-aggregate.mjs), refusing a stage that does not speak its protocol.

import { sortedJson } from './brain-guards.mjs';
import { escapeHumanText, parseCommandArgs } from './output-authority.mjs';

const COMMAND = 'brain:check';
const PROTOCOL = 'morvik/brain-check/1';

function refusedLines(parsed) {
  const lines = parsed.issues.map((issue) => `check \u2014 ${issue.message} It takes --json, --quiet, -h, --help.`);
  lines.push('  NOTHING was checked \u2014 this is not a pass.');
  return lines;
}

function couldNotRun(asJson, detail) {
  if (asJson) return { out: `${JSON.stringify({ command: COMMAND, verdict: 'could-not-run', error: { kind: 'boot-dependency-incomplete', detail } })}\n`, exit: 1 };
  return { out: `brain:check could not run: ${detail}\n  NOTHING was checked \u2014 this is not a pass.\n`, exit: 1 };
}

function humanLines(report) {
  const lines = [];
  for (const g of report.guards) lines.push(`  ${g.severity === 'clean' ? 'ok' : g.severity}  ${g.command}`);
  const i = report.installIntegrity;
  for (const [label, list] of [['missing', i.missing], ['corrupt', i.corrupt], ['unverifiable', i.unverifiable], ['changed by you where the engine needs the shipped file', i.customerDeclared], ['guards that are not working guards', i.hollowGuards]])
    if (list.length > 0) lines.push(`  install: ${label}: ${list.map((n) => escapeHumanText(n, 'label', 200)).join(', ')}`);
  for (const row of report.authorityUnwired) lines.push(`  install: ${escapeHumanText(row.name, 'label', 200)} (${row.module}) is not wired: ${row.reason}`);
  for (const row of report.trustedBoot.managedBlocksMissing) lines.push(`  surface: ${escapeHumanText(row.path, 'label', 200)}: ${row.reason}`);
  if (report.upgradeUnresolved.pending) lines.push(`  install: an upgrade was left unfinished (${report.upgradeUnresolved.kind ?? 'unknown'})`);
  for (const name of report.blocking) if (name.startsWith('interrupted-')) lines.push(`  install: a brain ${name.slice(12)} was interrupted and has not been finished; run it again to finish it`);
  const verdict = { clean: 'brain:check OK', note: 'brain:check OK, with notes', attention: 'brain:check needs attention', blocking: 'brain:check FAILED' }[report.severity];
  lines.push(`${verdict} \u2014 ${report.blocking.length} blocking, ${report.attention.length} to look at, across ${report.guards.length} guards.`);
  return lines;
}

async function main(words, repository) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { out: '', exit: 0 };
  if (parsed.refused) return { out: `${refusedLines(parsed).join('\n')}\n`, exit: parsed.refusalExit };
  const asJson = parsed.boolean('--json');
  let stage;
  try {
    stage = await import('./check-brain-aggregate.mjs');
  } catch (error) {
    return couldNotRun(asJson, `its stage check-brain-aggregate.mjs could not be loaded (${error && error.message ? error.message : String(error)}).`);
  }
  if (stage.HANDSHAKE_PROTOCOL !== PROTOCOL || typeof stage.runBrainCheck !== 'function')
    return couldNotRun(asJson, `its stage check-brain-aggregate.mjs does not speak ${PROTOCOL}, so it is not this launcher's stage.`);
  const report = await stage.runBrainCheck(repository);
  if (asJson) return { out: `${sortedJson(report)}\n`, exit: report.exit };
  if (parsed.boolean('--quiet')) return { out: '', exit: report.exit };
  return { out: `${humanLines(report).join('\n')}\n`, exit: report.exit };
}

const answer = await main(process.argv.slice(2), process.cwd()).catch((error) => couldNotRun(process.argv.includes('--json'), `it stopped: ${error && error.message ? error.message : String(error)}`));
process.stdout.write(answer.out);
process.exitCode = answer.exit;
