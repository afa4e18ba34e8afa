// Where the brain lives: the brain root the install stamp declares, refused when it cannot be
// trusted (not a text, empty, absolute, leading out of the repository, more than one), and the
// default `.ai` when none is declared.

import { existsSync, lstatSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, normalize, relative, resolve, sep } from 'node:path';

const STAMP_LIMIT = 16 * 1024 * 1024;
const DEFAULT_ROOT = '.ai';

export const BRAIN_ROOT_REFUSALS = Object.freeze({
  'not-a-string': 'the configured Brain root is not a text value, so this product cannot tell which directory you meant',
  empty: 'the configured Brain root is empty, so this product cannot tell which directory you meant',
  absolute:
    'the configured Brain root is an absolute path; it must be relative to the repository, so the same setting works on every machine that clones it',
  'escapes-repository':
    'the configured Brain root points outside this repository; a brain this product governs must live inside the repository it governs',
  'multiple-roots':
    'more than one Brain root is configured; exactly one is supported, and checking the first while ignoring the rest would report a clean result over ground nobody opened',
});

/** The install stamp's path in a repository. */
export function installStampPath(repository) {
  return join(repository, 'tools', 'brain', 'brain-kit.json');
}

/** The parsed install stamp at `path`, or undefined when it is absent, unreadable or not JSON. */
export function readStamp(path) {
  try {
    const stat = lstatSync(path);
    if (!stat.isFile() || stat.size > STAMP_LIMIT) return undefined;
    let text = readFileSync(path, 'utf8');
    while (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** `path` with its longest existing prefix resolved through links, the rest appended as written. */
export function weaklyCanonical(path) {
  let head = resolve(path);
  const tail = [];
  for (;;) {
    try {
      const real = realpathSync(head);
      return tail.length ? join(real, ...tail.reverse()) : real;
    } catch {
      const parent = dirname(head);
      if (parent === head) return normalize(resolve(path));
      tail.push(head.slice(parent.length).replace(/^[/\\]+/, ''));
      head = parent;
    }
  }
}

function repositoryTop(start) {
  for (let at = start; ; at = dirname(at)) {
    if (['.git', '.hg', '.svn'].some((marker) => existsSync(join(at, marker)))) return at;
    if (dirname(at) === at) return null;
  }
}

/** The folder whose install stamp governs `folder`: the nearest one up to the repository's top. */
export function brainRootOrigin(folder) {
  let start;
  try {
    start = realpathSync(folder);
  } catch {
    start = resolve(folder);
  }
  const top = repositoryTop(start);
  for (let at = start; ; at = dirname(at)) {
    if (readStamp(installStampPath(at)) !== undefined) return at === start ? folder : at;
    if (at === top || dirname(at) === at) return folder;
  }
}

/** Why the stamp's brain root is refused, or null when it stands (or none is configured). */
export function brainRootRefusal(repository) {
  const origin = brainRootOrigin(repository);
  const stamp = readStamp(installStampPath(origin));
  if (stamp === null || typeof stamp !== 'object' || Array.isArray(stamp)) return null;
  if (!Object.prototype.hasOwnProperty.call(stamp, 'brainRoot')) return null;
  const value = stamp.brainRoot;
  if (typeof value !== 'string') {
    return { outcome: Array.isArray(value) && value.length > 1 ? 'multiple-roots' : 'not-a-string', configured: value };
  }
  if (/^[ \t\r\n]*$/.test(value)) return { outcome: 'empty', configured: value };
  if (value[0] === '/' || value[0] === '\\' || value[1] === ':') return { outcome: 'absolute', configured: value };
  const lexical = normalize(value);
  const base = weaklyCanonical(origin);
  const resolved = weaklyCanonical(join(origin, value));
  const inside = relative(base, resolved);
  if (lexical === '..' || lexical.startsWith('..' + sep) || inside === '..' || inside.startsWith('..' + sep)) {
    return { outcome: 'escapes-repository', configured: value };
  }
  return null;
}

/** The brain root's name relative to the repository, as its own install stamp declares it. */
export function resolveBrainRoot(repository) {
  const stamp = readStamp(installStampPath(repository));
  const root = stamp && typeof stamp === 'object' ? stamp.brainRoot : undefined;
  if (typeof root !== 'string' || root === '' || root[0] === '/' || root.includes('\\')) return DEFAULT_ROOT;
  const parts = [];
  for (const part of root.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') return DEFAULT_ROOT;
    parts.push(part);
  }
  return parts.length ? parts.join('/') : DEFAULT_ROOT;
}

/**
 * The brain root a repository declares: `{ refused: true, configOutcome, configured }` when the
 * setting is refused, otherwise `{ refused: false, rootName }`.
 */
export function declaredBrainRoot(repository) {
  const refusal = brainRootRefusal(repository);
  if (refusal) return { refused: true, configOutcome: refusal.outcome, configured: refusal.configured };
  return { refused: false, rootName: resolveBrainRoot(repository) };
}
