// refs-radius — the references around named files, read from the reference index the references
// guard builds: every mention a named file makes of an anchor, and every mention anywhere of an
// anchor whose canonical name is a named file. It reports; it judges nothing and writes nothing.
//
//   node tools/brain/refs-radius.mjs [--json] <file> [<file> ...]
//
// Exit codes: 0 the index was read, 1 it could not be (or the command line was refused).

import { resolve } from 'node:path';
import { buildReferenceIndex, loadRegistry } from './reference-graph.mjs';
import { brainRootOrigin } from './filesystem-authority.mjs';
import { escapeHumanText } from './output-authority.mjs';
import { sortedJson } from './brain-guards.mjs';

const slashed = (path) => path.replace(/\\/g, '/');

/** The references in and to `files` (paths relative to the repository) of the repository at `repository`. */
export function referenceRadius(repository, files) {
  const home = brainRootOrigin(repository);
  const loaded = loadRegistry(resolve(home, 'tools', 'brain', 'reference-anchors.json'), repository);
  if (loaded.error) return { error: `cannot load registry: ${loaded.error}` };
  const built = buildReferenceIndex(loaded.registry, loaded.registry.roots, repository);
  if (built.error) return { error: built.error.split('\n')[0] };
  const named = files.map((f) => slashed(f).replace(/^\.\//, ''));
  return {
    files: named.map((file) => ({
      file,
      mentions: built.index.references.filter((r) => r.file === file),
      mentionedBy: built.index.references.filter((r) => r.canonical === file && r.file !== file),
    })),
    scanned: built.index.scanned,
    anchors: built.index.anchors,
  };
}

function main(words) {
  const asJson = words.includes('--json');
  const files = words.filter((w) => w !== '--json');
  const unknown = files.filter((w) => w.startsWith('-'));
  if (unknown.length > 0 || files.length === 0) {
    const what = unknown.length > 0 ? `${escapeHumanText(unknown[0], 'label', 200)} is not a flag this command has.` : 'it needs at least one file to look around.';
    return { out: `refs-radius \u2014 ${what} It takes --json and one or more files.\n`, exit: 1 };
  }
  const radius = referenceRadius(process.cwd(), files);
  if (radius.error) return { out: asJson ? `${sortedJson({ error: radius.error })}\n` : `refs-radius FAILED \u2014 ${escapeHumanText(radius.error, 'label', 300)}\n`, exit: 1 };
  if (asJson) return { out: `${sortedJson(radius)}\n`, exit: 0 };
  const lines = [];
  for (const entry of radius.files) {
    lines.push(`${escapeHumanText(entry.file, 'label', 200)}:`);
    for (const r of entry.mentions) lines.push(`  line ${r.line} names ${escapeHumanText(r.token, 'label', 200)} (${r.kind}${r.kind === 'stale' ? `, ${r.status}` : ''})`);
    for (const r of entry.mentionedBy) lines.push(`  named by ${escapeHumanText(r.file, 'label', 200)}${r.line > 0 ? ` line ${r.line}` : ''} as ${escapeHumanText(r.token, 'label', 200)} (${r.kind})`);
    if (entry.mentions.length === 0 && entry.mentionedBy.length === 0) lines.push('  no reference in or to it');
  }
  return { out: `${lines.join('\n')}\n`, exit: 0 };
}

if (process.argv[1] && process.argv[1].endsWith('refs-radius.mjs')) {
  const answer = main(process.argv.slice(2));
  process.stdout.write(answer.out);
  process.exitCode = answer.exit;
}
