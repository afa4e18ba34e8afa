// Whether package.json wires each brain command to the files it needs, read without running
// anything: for each of the fifteen `brain:*` script keys the kit plants, whether the script exists,
// which files its command runs (followed through the other scripts of the same package.json),
// whether they are inside the repository, whether one is the key's own kit engine, whether they are
// present, and whether every module they load is present.

import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { escapeHumanText, renderCatalogueMessage } from './output-authority.mjs';
import { readJsonFile } from './filesystem-authority.mjs';

/** The members of one wiring capability, in the order they are written. */
export const CAPABILITY_FIELDS = Object.freeze(['key', 'state', 'verified', 'detail']);
/** The members the status report reads of a capability. */
export const PROJECTED_CAPABILITY_FIELDS = Object.freeze(CAPABILITY_FIELDS.slice());

const DISPATCHER = 'check-brain.mjs';
const GUARD_SCRIPTS = Object.freeze(['check-no-versioning.mjs', 'check-structure.mjs', 'check-skills-router.mjs', 'check-references.mjs', 'check-record.mjs']);
const GUARD_PURPOSE = 'one of the five guards brain:check runs \u2014 wired here as its own script key';
const LONGEST_CHAIN = 32;
const LARGEST_MODULE = 4 * 1024 * 1024;

/** The fifteen rows: ten capabilities, then the five guard keys in the order brain:check runs them. */
export const WIRING_CATALOGUE = Object.freeze([
  ['brain:status', 'brain-status.mjs', 'Repository Intelligence', 'your repository explains itself in one glance'],
  ['brain:check', 'check-brain.mjs', 'Brain health guards', 'the health guards this command runs, reporting the worst thing any of them finds'],
  ['brain:adopt', 'brain-adopt.mjs', 'Agent adoption', 'connect the brain to every AI tool you use'],
  ['brain:skills', 'brain-skills.mjs', 'Skills router', 'route work to the right on-demand skill'],
  ['brain:correct', 'brain-correct.mjs', 'Record a correction', 'what you tell it once, it keeps \u2014 as governed judgement, not chat'],
  ['brain:refs:radius', 'refs-radius.mjs', 'Reference blast-radius', 'see what a change touches before you make it'],
  ['brain:version', 'brain-version.mjs', 'Brain version', 'the kit release this brain is running'],
  ['brain:check:updates', 'brain-check-updates.mjs', 'Update check', 'know when a newer kit release is available'],
  ['brain:upgrade', 'brain-upgrade.mjs', 'Upgrade the brain', 'adopt a newer kit release non-destructively'],
  ['brain:check:regions', 'check-regions.mjs', 'Generated-region check', "verify the product's generated pages match the registries that produce them"],
].map(([key, probe, label, purpose]) => Object.freeze({ key, probe, label, purpose, tier: 'active-default', member: 'capability', flagship: key === 'brain:status' }))
  .concat(['brain:check:no-versioning', 'brain:check:structure', 'brain:check:skills-router', 'brain:check:references', 'brain:check:record'].map((key, i) => Object.freeze({
    key, probe: GUARD_SCRIPTS[i], label: ['Guard: no-versioning', 'Guard: structure', 'Guard: skills-router', 'Guard: references', 'Guard: record'][i], purpose: GUARD_PURPOSE, tier: 'active-default', member: 'guard-key', flagship: false,
  }))));

// ---------------------------------------------------------------------------------------------
// Path texts: "/"-separated, compared segment by segment, never asked of the file system.

function trimTrailingSeparators(path) {
  let end = path.length;
  while (end > 0 && path[end - 1] === '/') --end;
  return end === 0 ? path : path.slice(0, end);
}
function splitPathSegments(path) {
  let p = path;
  while (p.endsWith('/')) p = p.slice(0, -1);
  return p.split('/');
}
const pathBaseName = (path) => {
  const p = trimTrailingSeparators(path);
  const slash = p.lastIndexOf('/');
  return slash < 0 ? p : p.slice(slash + 1);
};
function pathDirName(path) {
  const slash = path.lastIndexOf('/');
  if (slash < 0) return '.';
  if (slash === 0) return '/';
  return path.slice(0, slash);
}
function resolvePathText(base, target) {
  const joined = target.startsWith('/') ? target : `${base}/${target}`;
  const rooted = joined.startsWith('/');
  const kept = [];
  for (const segment of splitPathSegments(joined)) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (kept.length > 0 && kept[kept.length - 1] !== '..') kept.pop();
      else if (!rooted) kept.push(segment);
      continue;
    }
    kept.push(segment);
  }
  const out = (rooted ? '/' : '') + kept.join('/');
  return out === '' ? '.' : out;
}
function relativePath(base, target) {
  const from = splitPathSegments(base);
  const to = splitPathSegments(target);
  if (from[0] !== to[0]) return target;
  let common = 0;
  while (common < from.length && common < to.length && from[common] === to[common]) ++common;
  return Array(from.length - common).fill('..').concat(to.slice(common)).join('/');
}
const escapesRepository = (relative) => relative.startsWith('..') || relative.startsWith('/');

// ---------------------------------------------------------------------------------------------
// The modules a script loads: `import … from`, `export … from`, bare and literal dynamic imports.

const isWord = (c) => c !== undefined && /[A-Za-z0-9_]/.test(c);
const isQuote = (c) => c === '"' || c === "'";
const JS_SPACE = /\s/u;
const spaceAt = (text, at) => (at < text.length && JS_SPACE.test(text[at]) ? 1 : 0);
function skipSpaces(text, at) {
  let p = at;
  while (spaceAt(text, p)) ++p;
  return p;
}
function quotedAt(text, at) {
  if (!isQuote(text[at])) return null;
  let end = at + 1;
  while (end < text.length && !isQuote(text[end])) ++end;
  if (end >= text.length || end === at + 1) return null;
  return { spec: text.slice(at + 1, end), next: end + 1 };
}
function statementStart(text, at) {
  if (at === 0) return true;
  const before = text[at - 1];
  return before === ';' || before === '}' || JS_SPACE.test(before);
}
const boundaryAt = (text, at) => (at > 0 && isWord(text[at - 1])) !== isWord(text[at]);

function fromForm(text, at) {
  if (!text.startsWith('import', at) && !text.startsWith('export', at)) return null;
  const p = at + 6;
  if (!statementStart(text, at) || isWord(text[p])) return null;
  for (let q = p; q < text.length; ++q) {
    if (text[q] === ';' || isQuote(text[q])) return null;
    if (boundaryAt(text, q) && text.startsWith('from', q)) {
      const spec = quotedAt(text, skipSpaces(text, q + 4));
      if (spec) return spec.spec;
    }
  }
  return null;
}
function bareForm(text, at) {
  if (!text.startsWith('import', at) || !statementStart(text, at)) return null;
  const spec = quotedAt(text, skipSpaces(text, at + 6));
  return spec ? spec.spec : null;
}
function dynamicForm(text, at) {
  if (!text.startsWith('import', at) || !boundaryAt(text, at)) return null;
  let p = skipSpaces(text, at + 6);
  if (text[p] !== '(') return null;
  const spec = quotedAt(text, skipSpaces(text, p + 1));
  if (!spec) return null;
  p = skipSpaces(text, spec.next);
  return text[p] === ')' ? spec.spec : null;
}
function specifiersOf(text) {
  const out = { from: [], bare: [], dynamic: [] };
  let nextImport = text.indexOf('import');
  let nextExport = text.indexOf('export');
  while (nextImport >= 0 || nextExport >= 0) {
    const at = nextImport < 0 ? nextExport : nextExport < 0 ? nextImport : Math.min(nextImport, nextExport);
    const spec = fromForm(text, at);
    if (spec !== null) out.from.push(spec);
    if (at === nextImport) {
      const bare = bareForm(text, at);
      if (bare !== null) out.bare.push(bare);
      const dynamic = dynamicForm(text, at);
      if (dynamic !== null) out.dynamic.push(dynamic);
      nextImport = text.indexOf('import', at + 1);
    } else nextExport = text.indexOf('export', at + 1);
  }
  return out;
}

/** A script without its block comments and without its lines that begin with "//" or "*". */
function stripComments(text) {
  let stripped = '';
  for (let at = 0; ;) {
    const open = text.indexOf('/*', at);
    const close = open < 0 ? -1 : text.indexOf('*/', open + 2);
    if (close < 0) {
      stripped += text.slice(at);
      break;
    }
    stripped += text.slice(at, open);
    at = close + 2;
  }
  return stripped.split('\n').map((raw) => {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    const lead = line.trimStart();
    return lead.startsWith('//') || lead.startsWith('*') ? '' : line;
  }).join('\n');
}

const isScript = (path) => path.endsWith('.mjs') || path.endsWith('.cjs') || path.endsWith('.js');
const utf8 = new TextDecoder('utf-8');

// Each path is looked up, and each module read, once for the whole report.
class ImportCache {
  constructor() {
    this.exists = new Map();
    this.imports = new Map();
  }
  pathExists(path) {
    if (!this.exists.has(path)) {
      let found = false;
      if (!path.includes('\0')) {
        try {
          statSync(path);
          found = true;
        } catch {
          found = false;
        }
      }
      this.exists.set(path, found);
    }
    return this.exists.get(path);
  }
  importsOf(file, root) {
    if (this.imports.has(file)) return this.imports.get(file);
    let found = null;
    if (!file.includes('\0')) {
      try {
        const stat = statSync(file);
        if (stat.isFile() && stat.size <= LARGEST_MODULE) {
          const text = stripComments(utf8.decode(readFileSync(file)));
          const folder = pathDirName(file);
          const specs = specifiersOf(text);
          found = [];
          const add = (list, isStatic) => {
            for (const spec of list) {
              if (!spec.startsWith('.')) continue;
              const module = resolvePathText(folder, spec);
              if (escapesRepository(relativePath(root, module))) continue;
              found.push({ module, isStatic });
            }
          };
          add(specs.from, true);
          add(specs.bare, true);
          add(specs.dynamic, false);
        }
      } catch {
        found = null;
      }
    }
    this.imports.set(file, found);
    return found;
  }
}

/** The first module `entry` needs statically and the first it loads while running that are not here. */
function unresolvedImports(entry, repository, budget, cache) {
  const scan = { staticMissing: null, dynamicMissing: null };
  const root = resolvePathText(repository, '');
  const visited = new Set();
  const queue = [resolvePathText(entry, '')];
  let left = budget;
  for (let next = 0; next < queue.length && left > 0; --left) {
    const file = queue[next++];
    if (visited.has(file)) continue;
    visited.add(file);
    const imports = cache.importsOf(file, root);
    if (imports === null) {
      if (scan.staticMissing === null) scan.staticMissing = file;
      continue;
    }
    for (const m of imports) {
      if (!cache.pathExists(m.module)) {
        if (m.isStatic && scan.staticMissing === null) scan.staticMissing = m.module;
        if (!m.isStatic && scan.dynamicMissing === null) scan.dynamicMissing = m.module;
      } else if (isScript(m.module)) queue.push(m.module);
    }
  }
  return scan;
}

// ---------------------------------------------------------------------------------------------
// The script table and its commands.

function jsString(value) {
  if (value === undefined) return 'undefined';
  if (value === null) return 'null';
  if (Array.isArray(value)) return value.map((v) => (v === null || v === undefined ? '' : jsString(v))).join(',');
  if (typeof value === 'object') return '[object Object]';
  return String(value);
}

function scriptCommand(table, name) {
  if (Array.isArray(table)) {
    if (name === 'length') return String(table.length);
    if (/^(0|[1-9][0-9]*)$/.test(name) && Number(name) < table.length) return jsString(table[Number(name)]);
    return null;
  }
  return Object.prototype.hasOwnProperty.call(table, name) ? jsString(table[name]) : null;
}

/** The words of a command: white space separates them; a quote with a later partner encloses one. */
function tokeniseCommand(command) {
  const out = [];
  let at = 0;
  while (at < command.length) {
    if (JS_SPACE.test(command[at])) {
      ++at;
      continue;
    }
    const c = command[at];
    if (c === '"' || c === "'") {
      const close = command.indexOf(c, at + 1);
      if (close >= 0) {
        out.push(command.slice(at + 1, close));
        at = close + 1;
        continue;
      }
    }
    const start = at;
    while (at < command.length && !JS_SPACE.test(command[at])) ++at;
    out.push(command.slice(start, at));
  }
  return out;
}

const isScriptName = (token) => token.endsWith('.mjs') || token.endsWith('.cjs') || token.endsWith('.js');
const RUNNERS = ['npm', 'pnpm', 'yarn', 'npx', 'bun', 'run-s', 'run-p', 'npm-run-all'];
const isRunner = (token) => RUNNERS.includes(pathBaseName(token));

function expandStep(table, name, visited, out) {
  if (visited.has(name) || visited.size > LONGEST_CHAIN) return;
  visited.add(name);
  const command = scriptCommand(table, name);
  if (command === null) {
    out.dangling.push(name);
    return;
  }
  const tokens = tokeniseCommand(command);
  for (let i = 0; i < tokens.length; ++i) {
    out.tokens.push(tokens[i]);
    if (!isRunner(tokens[i])) continue;
    let taken = 0;
    for (let j = i + 1; j < tokens.length; ++j) {
      const t = tokens[j];
      if (t === 'run' || t.startsWith('-')) continue;
      if (isScriptName(t)) break;
      if (scriptCommand(table, t) === null) {
        if (taken === 0) out.dangling.push(t);
        break;
      }
      expandStep(table, t, visited, out);
      ++taken;
    }
  }
}

function isKitEngine(root, path, name) {
  if (escapesRepository(relativePath(root, path))) return false;
  const folder = pathDirName(path);
  return pathBaseName(path) === name && pathBaseName(folder) === 'brain' && pathBaseName(pathDirName(folder)) === 'tools';
}

const stepText = (k, n) => (n === 1 ? '' : ` (step ${k + 1} of ${n} in that chain)`);
const inert = (text, bound) => escapeHumanText(text, 'label', bound);

function verifyRow(root, table, entry, cache) {
  const row = { key: entry.key, label: entry.label, purpose: entry.purpose, reach: null, tier: entry.tier, member: entry.member, flagship: entry.flagship, state: '', verified: false, command: null, runs: null, detail: '' };
  const key = `"${entry.key}"`;
  const { probe } = entry;
  const present = cache.pathExists(resolvePathText(root, `tools/brain/${probe}`));
  const command = scriptCommand(table, entry.key);
  if (command === null) {
    row.state = present ? 'not-wired' : 'absent';
    row.detail = inert(present ? `You have tools/brain/${probe}, but no ${key} script runs it. Run it by path, or wire it.` : `tools/brain/${probe} is not in this repository, so this capability is not here to run.`, 1000);
    return row;
  }
  const expansion = { tokens: [], dangling: [] };
  expandStep(table, entry.key, new Set(), expansion);
  const seen = new Set();
  const candidates = [];
  for (const t of expansion.tokens) {
    if (!t.startsWith('-') && isScriptName(t) && !seen.has(t)) {
      seen.add(t);
      candidates.push(t);
    }
  }
  const chain = [];
  for (const c of candidates) {
    chain.push(c);
    if (!isKitEngine(root, resolvePathText(root, c), DISPATCHER)) continue;
    const slash = c.lastIndexOf('/');
    const folder = slash < 0 ? '' : c.slice(0, slash + 1);
    for (const g of GUARD_SCRIPTS) {
      if (!seen.has(folder + g)) {
        seen.add(folder + g);
        chain.push(folder + g);
      }
    }
  }
  const links = chain.map((c) => {
    const abs = resolvePathText(root, c);
    const relative = relativePath(root, abs);
    const outside = escapesRepository(relative);
    return { abs, outside, shown: outside ? c : relative, kit: !outside && isKitEngine(root, abs, pathBaseName(abs)) };
  });
  const ownIsDispatcher = probe === DISPATCHER;
  const ownIndex = links.findIndex((l) => l.kit && (pathBaseName(l.abs) === probe || (ownIsDispatcher && GUARD_SCRIPTS.includes(pathBaseName(l.abs)))));
  if (ownIndex >= 0) row.runs = inert(links[ownIndex].shown, 400);
  else if (links.length > 0) row.runs = inert(links[0].shown, 400);
  row.command = inert(command, 400);
  if (ownIsDispatcher) {
    let dispatcher = false;
    const guards = new Set();
    for (const l of links) {
      if (!l.kit) continue;
      const name = pathBaseName(l.abs);
      if (name === DISPATCHER) dispatcher = true;
      if (GUARD_SCRIPTS.includes(name)) guards.add(name);
    }
    const list = [...guards].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    row.reach = { declared: 5, reached: dispatcher ? 5 : list.length, via: dispatcher ? 'dispatcher' : list.length === 0 ? 'none' : 'direct', guards: list };
  }
  const n = String(links.length);
  const outsideIndex = links.findIndex((l) => l.outside);
  let detail;
  if (links.length === 0) {
    row.state = 'opaque';
    if (expansion.dangling.length > 0) {
      detail = `${key} runs \`${command}\`, and "${expansion.dangling[0]}" is not a script in this package.json \u2014 the chain leads nowhere, so nothing here does this work.`;
    } else if (expansion.tokens.some(isRunner)) {
      detail = `${key} runs \`${command}\` \u2014 following it through this package.json never reaches a file, so there is nothing here that can be checked. Point it at tools/brain/${probe} to make it verifiable.`;
    } else detail = `${key} runs \`${command}\`, which names no script file \u2014 Morvik cannot tell whether that does this work, and does not assume it does.`;
  } else if (ownIndex < 0) {
    if (outsideIndex >= 0) {
      row.state = 'outside';
      detail = `${key} runs a file OUTSIDE this repository (${links[outsideIndex].shown}). Whatever it does is not something this repository owns or can vouch for.`;
    } else {
      row.state = 'foreign';
      detail = links.length === 1
        ? `${key} is a script of your own \u2014 it runs ${links[0].shown}, not tools/brain/${probe}. Morvik makes no claim about it and will not touch it.`
        : `${key} is a composite script of your own \u2014 it runs ${n} files (${links.map((l) => l.shown).join(', ')}) and none of them is tools/brain/${probe}. Morvik makes no claim about it and will not touch it.`;
    }
  } else if (outsideIndex >= 0) {
    row.state = 'outside';
    detail = `${key} runs a file OUTSIDE this repository (${links[outsideIndex].shown})${stepText(outsideIndex, links.length)}. Whatever it does is not something this repository owns or can vouch for.`;
  } else {
    const gone = links.findIndex((l) => !cache.pathExists(l.abs));
    if (gone >= 0) {
      row.state = 'broken-target';
      detail = `${key} runs ${links[gone].shown}${stepText(gone, links.length)}, and that file is not here. This command fails when you run it.`;
    } else {
      let broken = null;
      let degraded = null;
      links.forEach((l, i) => {
        const scan = unresolvedImports(l.abs, root, 400, cache);
        if (scan.staticMissing !== null && broken === null) broken = [i, scan.staticMissing];
        if (scan.dynamicMissing !== null && degraded === null) degraded = [i, scan.dynamicMissing];
      });
      if (broken !== null) {
        row.state = 'broken-import';
        detail = `${key} runs ${links[broken[0]].shown}${stepText(broken[0], links.length)}, which is here, but it needs ${relativePath(root, broken[1])} and that file is not. This command fails on start-up.`;
      } else if (degraded !== null) {
        row.state = 'degraded';
        detail = `${key} runs ${links[degraded[0]].shown}${stepText(degraded[0], links.length)}, which is here, but ${relativePath(root, degraded[1])} \u2014 which it loads while running \u2014 is not. Expect this command to fail, or to do less than it says.`;
      } else {
        row.state = 'verified';
        detail = links.length === 1
          ? `${key} runs ${links[0].shown}; that file and everything it loads are present.`
          : `${key} runs ${n} files in sequence (${links.map((l) => l.shown).join(', ')}); every one of them, and everything they load, is present.`;
      }
    }
  }
  row.verified = row.state === 'verified';
  if (row.verified && row.reach !== null) {
    const r = row.reach;
    const evidence = { reach: { declared: r.declared, guards: r.guards, reached: r.reached, via: r.via } };
    if (r.reached >= r.declared) {
      row.purpose = renderCatalogueMessage('guards.reach', evidence, 'your five guards \u2014 decisions record, structure, references, no-versioning & skills routing \u2014 reporting the worst thing any of them finds');
    } else {
      const names = r.guards.join(', ');
      row.purpose = renderCatalogueMessage('guards.reach.partial', evidence, `${r.reached} of your ${r.declared} declared guards \u2014 this command runs ${names === '' ? 'none of them' : names}, so it cannot report what the other ${r.declared - r.reached} would find`);
    }
  }
  row.detail = inert(detail, 1000);
  return row;
}

/** What package.json establishes about the fifteen `brain:*` keys: the rows, and whether there is one to read. */
export function readScriptWiring(repository) {
  return scriptWiringOf(repository, readJsonFile(join(repository, 'package.json')));
}

// The wiring of the fifteen keys, with `read` the reading of the repository's package.json.
function scriptWiringOf(repository, read) {
  const report = { capabilities: [], hasPackageJson: false, unparseablePackageJson: false };
  const root = resolvePathText(repository, '');
  let table = {};
  if (read.state !== 'absent') {
    report.hasPackageJson = true;
    if (read.state !== 'parsed') report.unparseablePackageJson = true;
    else {
      const document = read.document;
      const scripts = document !== null && typeof document === 'object' && !Array.isArray(document) && Object.prototype.hasOwnProperty.call(document, 'scripts') ? document.scripts : undefined;
      if (scripts !== null && typeof scripts === 'object') {
        const flag = Array.isArray(scripts) ? undefined : scripts.__unparseable;
        if (flag !== undefined && flag !== null && flag !== false && flag !== 0 && flag !== '' && !Number.isNaN(flag)) report.unparseablePackageJson = true;
        else table = scripts;
      }
    }
  }
  const cache = new ImportCache();
  for (const entry of WIRING_CATALOGUE) report.capabilities.push(verifyRow(root, table, entry, cache));
  return report;
}

/** An empty list when the repository has no package.json (nothing can be wired); else one capability per brain key. */
export function packageScriptsWiring(repository) {
  const read = readJsonFile(join(repository, 'package.json'));
  // Without a package.json nothing is wired, so its rows are not worked out only to be dropped.
  if (read.state === 'absent') return [];
  const report = scriptWiringOf(repository, read);
  return report.capabilities.map((c) => Object.fromEntries(PROJECTED_CAPABILITY_FIELDS.map((field) => [field, c[field]])));
}
