// The reference graph: the registry of anchors (the canonical documents others refer to, their old
// names and the paths allowed to keep them), the names a line of text mentions, and the index of
// every place in a repository that mentions an anchor by its current or an old name. Names are
// compared by identity (folded and lower-cased), never by substring.

import { existsSync, openSync, readSync, closeSync, readFileSync, statSync } from 'node:fs';
import { basename, relative, resolve } from 'node:path';
import { SPINE_MEMBER_NAMES } from './brain-corpus.mjs';
import { ledgerMatchKey } from './ledger-grammar.mjs';
import { escapeHumanText } from './output-authority.mjs';
import { exclusionsFor, resolveBrainRoot, readJsonFile } from './filesystem-authority.mjs';
import { byteOrder, LATIN_HOMOGLYPHS, newScanBoundary, readGuardMarkers, sortedJson, walkScanTree } from './brain-guards.mjs';

const DOCUMENT_LIMIT = 16 << 20;
const PROBE_BYTES = 8192;

/** The six required brain documents, in the order the spine lists them. */
export const SPINE = SPINE_MEMBER_NAMES;
export const REGISTRY_FIELDS = ['description', 'roots', 'ignore', 'scanExts', 'scanNames', 'anchors'];
const ANCHOR_FIELDS = ['id', 'canonical', 'summary', 'aliases', 'frozen'];
const ALIAS_FIELDS = ['token', 'status', 'note'];
/** The statuses a rename record may give its old name: a dead name blocks, a transitional one asks for attention. */
export const ALIAS_STATUSES = Object.freeze(['dead', 'transitional']);
/** The roots the registry's scan takes after the brain root, and the names it leaves out, when the registry names none. */
export const REFERENCE_SCAN_DEFAULTS = Object.freeze({ roots: Object.freeze(['docs', 'planning']), ignore: exclusionsFor('reference-corpus-scan') });

function foldHomoglyphs(text) {
  let out = '';
  for (const c of text) {
    const cp = c.codePointAt(0);
    out += cp >= 0x0391 && cp <= 0x051d && LATIN_HOMOGLYPHS.has(cp) ? LATIN_HOMOGLYPHS.get(cp) : c;
  }
  return out;
}

const isReferenceSpace = (cp) => (cp >= 0x09 && cp <= 0x0d) || cp === 0x20 || cp === 0xa0 || cp === 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp === 0x2028 || cp === 0x2029 || cp === 0x202f || cp === 0x205f || cp === 0x3000 || cp === 0xfeff;
/** What a name a line mentions is made of: any character but white space, the ASCII marks that stop it and the punctuation that opens, closes or quotes. */
export const NAME_MENTION_GRAMMAR = Object.freeze({ stops: '"\'`,;:!?*|<>#', pairs: /^[\p{Ps}\p{Pe}\p{Pi}\p{Pf}]$/u });

function isNameChar(c) {
  const cp = c.codePointAt(0);
  if (isReferenceSpace(cp)) return false;
  if (cp < 0x80 && NAME_MENTION_GRAMMAR.stops.includes(c)) return false;
  return !NAME_MENTION_GRAMMAR.pairs.test(c);
}

const inert = (text, bound) => escapeHumanText(text, 'label', bound);

function trimReference(text) {
  const chars = Array.from(text);
  let b = 0;
  let e = chars.length;
  while (b < e && isReferenceSpace(chars[b].codePointAt(0))) ++b;
  while (e > b && isReferenceSpace(chars[e - 1].codePointAt(0))) --e;
  return chars.slice(b, e).join('');
}

function lastSegment(text) {
  const t = text.replace(/[/\\]+$/, '');
  const cut = Math.max(t.lastIndexOf('/'), t.lastIndexOf('\\'));
  return cut < 0 ? t : t.slice(cut + 1);
}

/** The governed form of a name or line: the ledger's match key with look-alike letters folded. */
export function normalizeGovernedName(text) {
  return foldHomoglyphs(ledgerMatchKey(text));
}

/** The governed form, lower-cased with the full Unicode mapping. */
export function nameIdentity(text) {
  return normalizeGovernedName(text).toLowerCase();
}

/** Not empty, and every character a name character. */
export function isWholeName(text) {
  if (text === '') return false;
  for (const c of text) if (!isNameChar(c)) return false;
  return true;
}

const ORDER_PUNCTUATION = Array.from('_-,;:!?.\'"()[]{}@*/\\&#%`^+<=>|~$');

function orderUnit(c) {
  const at = ORDER_PUNCTUATION.indexOf(c);
  if (at >= 0) return [1, at];
  const cp = c.codePointAt(0);
  if (cp >= 0x30 && cp <= 0x39) return [2, cp];
  if ((cp < 0x80 && /[A-Za-z]/.test(c)) || (cp >= 0xaa && /\p{Alphabetic}/u.test(c))) {
    const lower = c.toLowerCase();
    return [3, lower === '' ? cp : lower.codePointAt(0)];
  }
  return [4, cp];
}

/** Whether `a` sorts before `b` as names are listed: punctuation, digits, letters without case, the rest. */
export function nameOrderLess(a, b) {
  const x = Array.from(a);
  const y = Array.from(b);
  for (let i = 0; i < x.length && i < y.length; ++i) {
    const ux = orderUnit(x[i]);
    const uy = orderUnit(y[i]);
    if (ux[0] !== uy[0]) return ux[0] < uy[0];
    if (ux[1] !== uy[1]) return ux[1] < uy[1];
  }
  return x.length < y.length;
}

const byNameOrder = (a, b) => (nameOrderLess(a, b) ? -1 : nameOrderLess(b, a) ? 1 : 0);

/** The six required documents with the paths they are known by under `repository`. */
export function productSpineAnchors(repository) {
  const root = resolveBrainRoot(repository);
  return SPINE.map((name) => ({ name, canonicals: root !== '.ai' ? [`.ai/${name}`, `${root}/${name}`] : [`.ai/${name}`] }));
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// A value as the registry needs it as text, the way JavaScript turns it into a string.
function textForm(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return v.map((e) => (e === null ? '' : textForm(e))).join(',');
  if (typeof v === 'object') return '[object Object]';
  return String(v);
}

function present(v) {
  if (v === undefined || v === null) return false;
  if (typeof v === 'boolean') return v;
  if (typeof v === 'string') return v.length > 0;
  if (typeof v === 'number') return v !== 0;
  return true;
}

function undeclaredField(object, declared) {
  return Object.keys(object).sort(byteOrder).find((k) => !declared.includes(k)) ?? null;
}

function iterate(v) {
  if (Array.isArray(v)) return v.map(textForm);
  if (typeof v === 'string') return Array.from(v);
  return null;
}

/**
 * The registry at `path` (relative paths taken from `repository`): {registry}, or {error} with the
 * one sentence that refuses it whole.
 */
export function loadRegistry(path, repository) {
  const shown = path;
  const refuse = (why) => ({ error: `registry ${shown}: ${why}` });
  const mField = (where, field, declared) => refuse(`${where} carries a field this registry does not declare ("${inert(field, 80)}"). Declared fields: ${declared.join(', ')}. A misspelled optional field would silently drop the governance it configures, so an undeclared one is refused by name rather than tolerated.`);
  const absolute = resolve(repository, path);
  const file = readJsonFile(absolute);
  if (file.state !== 'parsed') return refuse(file.detail);
  const root = file.document;
  if (root === null) return { error: "Cannot read properties of null (reading 'anchors')" };
  const anchors = isObject(root) && has(root, 'anchors') ? root.anchors : undefined;
  if (!Array.isArray(anchors)) return refuse('missing "anchors" array');
  const extraRoot = undeclaredField(root, REGISTRY_FIELDS);
  if (extraRoot !== null) return mField('the registry', extraRoot, REGISTRY_FIELDS);

  const rootName = resolveBrainRoot(repository);
  const spine = productSpineAnchors(repository);
  const registry = { anchors: [], spineMissing: [], registryPath: absolute, isInstalledRegistry: false, roots: [], ignore: [], scanExts: null, scanNames: [] };
  for (const element of anchors) {
    if (element === null) return { error: "Cannot read properties of null (reading 'id')" };
    const id = isObject(element) ? element.id : undefined;
    const canonical = isObject(element) ? element.canonical : undefined;
    if (!present(id) || !present(canonical)) return refuse(`every anchor needs "id" and "canonical" (offender: ${inert(sortedJson(element), 200)})`);
    const anchor = { id: textForm(id), canonical: textForm(canonical), aliases: [], frozen: [], resolution: 'not-a-path', spineMember: null, productRenameContradiction: false };
    const label = `anchor "${inert(anchor.id, 80)}"`;
    const extra = undeclaredField(element, ANCHOR_FIELDS);
    if (extra !== null) return mField(label, extra, ANCHOR_FIELDS);
    if (has(element, 'aliases') && element.aliases !== null) {
      if (!Array.isArray(element.aliases)) return refuse(`${label} has an "aliases" field that is not a list`);
      for (const alias of element.aliases) {
        const token = isObject(alias) ? alias.token : undefined;
        const status = isObject(alias) ? alias.status : undefined;
        if (typeof token !== 'string' || typeof status !== 'string') {
          return refuse(`${label} has an alias that is not a rename record (offender: ${inert(sortedJson(alias), 200)}). Each alias is an object with a "token" \u2014 the old name \u2014 and a "status" of "dead" or "transitional". See docs/REFERENCE-REACHABILITY.md.`);
        }
        const extraAlias = undeclaredField(alias, ALIAS_FIELDS);
        if (extraAlias !== null) return mField(`${label} alias "${inert(token, 80)}"`, extraAlias, ALIAS_FIELDS);
        if (!ALIAS_STATUSES.includes(status)) {
          return refuse(`${label} has an alias whose "status" is "${inert(status, 80)}" \u2014 not a status this product declares. It is "dead" or "transitional"; an unregistered status would silently soften how a stale reference is graded, so it is refused.`);
        }
        if (trimReference(token) === '') return refuse(`${label} has an alias whose "token" is empty. A rename record names the old name; an empty one records nothing.`);
        if (!isWholeName(normalizeGovernedName(token))) {
          return refuse(`${label} has an alias whose "token" (${inert(token, 80)}) carries whitespace or a character the mention grammar treats as a boundary (a bracket, a quote, or one of , ; : ! ? * | < > #), so no mention could ever match it. A rename record names the old name as it is written in a path.`);
        }
        anchor.aliases.push({ token, status, identity: nameIdentity(token) });
      }
    }
    if (has(element, 'frozen') && element.frozen !== null) {
      if (!Array.isArray(element.frozen)) return refuse(`${label} has a "frozen" field that is not a list of paths`);
      for (const pattern of element.frozen) anchor.frozen.push(textForm(pattern));
    }
    if (anchor.canonical.includes('/')) {
      let found = existsSync(resolve(repository, anchor.canonical));
      if (!found && rootName !== '.ai' && anchor.canonical.startsWith('.ai/')) found = existsSync(resolve(repository, `${rootName}/${anchor.canonical.slice(4)}`));
      anchor.resolution = found ? 'resolves' : 'missing';
    }
    registry.anchors.push(anchor);
  }
  const ids = new Set();
  const canonicals = new Set();
  const canonicalNames = new Set();
  for (const a of registry.anchors) {
    if (ids.has(a.id)) return refuse(`two anchors declare the id "${inert(a.id, 80)}". A declaration identity is unique; a duplicated one makes every reading of it ambiguous.`);
    ids.add(a.id);
    if (canonicals.has(a.canonical)) return refuse(`two anchors declare the canonical "${inert(a.canonical, 200)}". One declared object has one row; a second row for the same target is a second authority over it.`);
    canonicals.add(a.canonical);
    canonicalNames.add(nameIdentity(a.canonical));
    canonicalNames.add(nameIdentity(lastSegment(a.canonical)));
  }
  const tokens = new Set();
  for (const a of registry.anchors) {
    for (const alias of a.aliases) {
      if (tokens.has(alias.identity)) return refuse(`the rename token "${inert(alias.token, 200)}" is declared by two rename records (under name identity \u2014 case-folded and normalised). A mention of it cannot be attributed to two anchors at once.`);
      tokens.add(alias.identity);
      if (canonicalNames.has(alias.identity)) return refuse(`the rename token "${inert(alias.token, 200)}" on anchor "${inert(a.id, 80)}" is also a canonical name in this registry (under name identity \u2014 case-folded and normalised). One name cannot be a current name and a dead name at once; every mention of it would be graded both ways.`);
    }
  }
  const memberOf = (name, canonicalOnly) => spine.find((m) => (!canonicalOnly && m.name === name) || m.canonicals.includes(name)) ?? null;
  for (const a of registry.anchors) {
    const member = memberOf(a.canonical, true);
    let hit = null;
    for (const alias of a.aliases) if ((hit = memberOf(alias.token, false))) break;
    if (member) a.spineMember = member.name;
    else if (hit) a.spineMember = hit.name;
    a.productRenameContradiction = (member !== null && a.aliases.length > 0) || hit !== null;
  }
  for (const m of spine) if (!registry.anchors.some((a) => m.canonicals.includes(a.canonical))) registry.spineMissing.push(m.name);
  registry.isInstalledRegistry = absolute === resolve(repository, 'tools', 'brain', 'reference-anchors.json');
  if (!has(root, 'roots') || root.roots === null) registry.roots = [rootName, ...REFERENCE_SCAN_DEFAULTS.roots];
  else {
    const listed = iterate(root.roots);
    if (listed === null) return { error: 'roots is not iterable' };
    registry.roots = listed;
  }
  registry.ignore = !has(root, 'ignore') || root.ignore === null ? [...REFERENCE_SCAN_DEFAULTS.ignore] : iterate(root.ignore) ?? [];
  if (Array.isArray(root.scanExts)) registry.scanExts = iterate(root.scanExts);
  if (Array.isArray(root.scanNames)) registry.scanNames = iterate(root.scanNames);
  return { registry };
}

function runsOf(line) {
  const runs = [];
  let start = -1;
  let at = 0;
  for (const c of line) {
    if (isNameChar(c)) {
      if (start < 0) start = at;
    } else if (start >= 0) {
      runs.push({ offset: start, text: line.slice(start, at) });
      start = -1;
    }
    at += c.length;
  }
  if (start >= 0) runs.push({ offset: start, text: line.slice(start) });
  return runs;
}

function percentDecoded(segment) {
  if (!segment.includes('%')) return segment;
  const bytes = [];
  for (let i = 0; i < segment.length; ++i) {
    if (segment[i] !== '%') {
      bytes.push(...Buffer.from(segment[i], 'utf8'));
      continue;
    }
    if (!(i + 2 < segment.length && /[0-9A-Fa-f]{2}/.test(segment.slice(i + 1, i + 3)))) return segment;
    bytes.push(parseInt(segment.slice(i + 1, i + 3), 16));
    i += 2;
  }
  const buffer = Buffer.from(bytes);
  const text = buffer.toString('utf8');
  return Buffer.from(text, 'utf8').equals(buffer) ? text : segment;
}

// Reads the mentions of lines, remembering the identity of every name it has met. With `wanted`
// (the identities of the last segments of every name looked for), a mention whose last segment is
// none of them keeps only that first tail.
class MentionReader {
  constructor(wanted = null) {
    this.wanted = wanted;
    this.identities = new Map();
  }

  identity(name) {
    let id = this.identities.get(name);
    if (id === undefined) {
      id = nameIdentity(name);
      this.identities.set(name, id);
    }
    return id;
  }

  mentionOf(run) {
    const segments = run.text.split(/[/\\]/).filter((s) => s !== '');
    if (segments.length === 0) return null;
    segments[segments.length - 1] = segments[segments.length - 1].replace(/\.+$/, '');
    if (segments[segments.length - 1] === '') return null;
    const decoded = segments.map(percentDecoded);
    const m = { offset: run.offset, run: run.text, tails: [this.identity(decoded[decoded.length - 1])] };
    if (this.wanted && !this.wanted.has(m.tails[0])) return m;
    let joinedTail = decoded[decoded.length - 1];
    for (let k = decoded.length - 1; k-- > 0; ) {
      joinedTail = `${decoded[k]}/${joinedTail}`;
      m.tails.push(this.identity(joinedTail));
    }
    return m;
  }

  mentions(line) {
    const out = [];
    for (const run of runsOf(line)) {
      const m = this.mentionOf(run);
      if (m) out.push(m);
    }
    return out;
  }

  wrapped(line, next) {
    if (next === null || next === undefined) return null;
    const trimmed = trimReferenceEnd(line);
    if (!trimmed.endsWith('-')) return null;
    const runs = runsOf(trimmed);
    if (runs.length === 0) return null;
    let at = 0;
    for (const c of next) {
      if (!isReferenceSpace(c.codePointAt(0)) && c !== '>') break;
      at += c.length;
    }
    const head = runsOf(next.slice(at));
    if (head.length === 0 || head[0].offset !== 0) return null;
    const joined = this.mentions(runs[runs.length - 1].text + head[0].text);
    return joined.length === 0 ? null : joined[0];
  }
}

function trimReferenceEnd(text) {
  const chars = Array.from(text);
  while (chars.length > 0 && isReferenceSpace(chars[chars.length - 1].codePointAt(0))) chars.pop();
  return chars.join('');
}

/** The names a line mentions, each with the identities of its tails. */
export function nameMentions(line) {
  return new MentionReader().mentions(line);
}

/** The name made by a line ending in a hyphen and the start of the next line, or null. */
export function wrappedMention(line, next) {
  return new MentionReader().wrapped(line, next);
}

/** Whether one of the mentions (or the wrapped one) names `identity`. */
export function mentionsName(mentions, wrapped, identity) {
  const names = (m) => m.tails.includes(identity);
  return mentions.some(names) || (wrapped !== null && names(wrapped));
}

function globExpression(pattern) {
  const p = pattern.split('\\').join('/');
  let out = '^';
  for (let i = 0; i < p.length; ++i) {
    const c = p[i];
    if ('$()+.[\\]^{|}'.includes(c)) out += `\\${c}`;
    else if (c === '*' && p[i + 1] === '*') {
      out += '.*';
      ++i;
    } else if (c === '*') out += '[^/]*';
    else out += c;
  }
  return `${out}$`;
}

/** {matched} when `path` matches one of the glob patterns, or {error} with the sentence of one that does not compile. */
export function matchesAny(path, patterns) {
  for (const pattern of patterns) {
    const expression = globExpression(pattern);
    let re;
    try {
      re = new RegExp(expression, 'u');
    } catch (error) {
      // The runtime writes the flags after the expression; the sentence names the expression alone.
      const flagged = `Invalid regular expression: /${expression}/u: `;
      if (!error.message.startsWith(flagged)) return { error: error.message };
      return { error: `Invalid regular expression: /${expression}/: ${error.message.slice(flagged.length)}` };
    }
    if (re.test(path)) return { matched: true };
  }
  return { matched: false };
}

/** The stale references of an index: dead old names (errors) and transitional ones (warnings) outside frozen paths. */
export function findStaleReferences(index) {
  const out = { errors: [], warnings: [] };
  for (const r of index.references) if (r.kind === 'stale' && !r.frozen) (r.status === 'dead' ? out.errors : out.warnings).push(r);
  return out;
}

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return '';
  return name.slice(dot).toLowerCase();
}

function probeBinary(file) {
  let fd;
  try {
    fd = openSync(file, 'r');
  } catch {
    return null;
  }
  try {
    const buffer = Buffer.alloc(PROBE_BYTES);
    let got = 0;
    while (got < PROBE_BYTES) {
      const n = readSync(fd, buffer, got, PROBE_BYTES - got, null);
      if (n === 0) break;
      got += n;
    }
    return buffer.subarray(0, got).includes(0);
  } catch {
    return null;
  } finally {
    closeSync(fd);
  }
}

function readDocument(path) {
  let stat;
  try {
    stat = statSync(path);
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { missing: true };
    return { error, code: error.code === 'EACCES' || error.code === 'EPERM' ? 'EPERM' : 'unknown' };
  }
  if (!stat.isFile()) return { code: 'unknown' };
  if (stat.size > DOCUMENT_LIMIT) return { code: 'too-large' };
  try {
    return { bytes: readFileSync(path) };
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { missing: true };
    return { code: error.code === 'EACCES' || error.code === 'EPERM' ? 'EPERM' : 'unknown' };
  }
}

const utf16Units = (text) => text.length;

/**
 * Every mention of the registry's anchors under `roots` (relative to `repository`): {index}, or
 * {error} with the sentence of a root that could not be walked or a frozen pattern that does not
 * compile.
 */
export function buildReferenceIndex(registry, roots, repository) {
  const scanNames = new Set(registry.scanNames.map((n) => n.toLowerCase()));
  const wanted = (name) => !registry.scanExts || registry.scanExts.includes(extensionOf(name)) || scanNames.has(name.toLowerCase());
  const relativeOf = (p) => {
    const r = relative(repository, p);
    return r === '' || r === '..' || r.startsWith('../') ? p : r;
  };
  const index = { references: [], skips: [], scanned: 0, anchors: registry.anchors.length };
  const names = [];
  const files = [];
  const outOfScope = new Map();
  for (const root of roots) {
    const path = resolve(repository, root);
    let stat;
    try {
      stat = statSync(path);
    } catch {
      continue;
    }
    if (!stat.isDirectory()) {
      names.push({ path, kind: 'file' });
      if (wanted(basename(path))) files.push(path);
      continue;
    }
    const walked = walkScanTree(path, {
      base: repository,
      excluded: new Set(registry.ignore),
      followOut: false,
      maxDepth: 64,
      onFile: (e) => {
        names.push({ path: e.path, kind: 'file' });
        if (wanted(e.name)) files.push(e.path);
        else if (registry.scanExts) {
          const key = extensionOf(e.name);
          outOfScope.set(key, (outOfScope.get(key) ?? 0) + 1);
        }
      },
      onFolder: (e) => {
        names.push({ path: e.path, kind: 'directory' });
        return null;
      },
    });
    if (walked.error) return { error: walked.error };
    index.skips.push(...walked.boundaries);
  }
  const counted = (map) => [...map.entries()].sort((a, b) => byteOrder(a[0], b[0])).sort((a, b) => byNameOrder(a[0], b[0]));
  if (registry.scanExts) {
    for (const [ext, count] of counted(outOfScope)) index.skips.push(newScanBoundary('configured-scope', ext === '' ? '(files with no extension)' : `*${ext}`, { extension: ext === '' ? '(no extension)' : ext, files: count }));
  }

  const keys = registry.anchors.map((a) => {
    const k = { anchor: a, canon: [{ name: a.canonical, identity: nameIdentity(a.canonical) }], aliases: [] };
    const last = lastSegment(a.canonical);
    if (last !== a.canonical) k.canon.push({ name: last, identity: nameIdentity(last) });
    if (!a.productRenameContradiction) k.aliases.push(...a.aliases);
    return k;
  });
  const lastSegments = new Set();
  for (const k of keys) {
    for (const c of k.canon) lastSegments.add(nameIdentity(lastSegment(c.name)));
    for (const a of k.aliases) lastSegments.add(nameIdentity(lastSegment(a.token)));
  }
  const reader = new MentionReader(lastSegments);
  const recorded = new Set();
  const nameRefs = [];
  const textRefs = [];
  const record = (into, a, r) => {
    const frozen = matchesAny(r.file, a.frozen);
    if (frozen.error) return frozen.error;
    into.push({ ...r, anchorId: a.id, canonical: inert(a.canonical, 200), frozen: frozen.matched });
    return null;
  };
  const once = (key) => {
    if (recorded.has(key)) return false;
    recorded.add(key);
    return true;
  };

  for (const entry of names) {
    if (resolve(entry.path) === registry.registryPath) continue;
    const file = relativeOf(entry.path);
    const own = basename(entry.path);
    const identity = nameIdentity(own);
    for (const k of keys) {
      const hit = k.aliases.find((a) => a.identity === identity);
      if (!hit) continue;
      if (!once(JSON.stringify([file, 0, k.anchor.id, 'stale']))) continue;
      const failed = record(nameRefs, k.anchor, {
        file,
        line: 0,
        text: inert(`this ${entry.kind} is itself named ${own} \u2014 the old name lives on as a name, and every agent that lists the tree meets it`, 200),
        kind: 'stale',
        token: inert(hit.token, 200),
        status: hit.status,
        mention: entry.kind,
      });
      if (failed) return { error: failed };
    }
  }

  const documentSkips = [];
  const binary = new Map();
  for (const path of files) {
    const file = relativeOf(path);
    if (resolve(path) === registry.registryPath) {
      documentSkips.push(newScanBoundary('declaration-site', file, { anchors: registry.anchors.length }));
      continue;
    }
    if (probeBinary(path) === true) {
      const key = extensionOf(basename(path));
      binary.set(key, (binary.get(key) ?? 0) + 1);
      continue;
    }
    const read = readDocument(path);
    if (read.missing) continue;
    if (!read.bytes) {
      documentSkips.push(newScanBoundary('unreadable-file', file, { code: read.code, readState: 'unreadable' }));
      continue;
    }
    let text = read.bytes.toString('utf8');
    if (!Buffer.from(text, 'utf8').equals(read.bytes)) {
      documentSkips.push(newScanBoundary('undecodable-file', file, { readState: 'undecodable' }));
      continue;
    }
    while (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    ++index.scanned;
    const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
    const markers = readGuardMarkers(lines, 'refs');
    for (let i = 0; i < lines.length; ++i) {
      const number = i + 1;
      const marker = markers.lines.get(number);
      if (marker) {
        documentSkips.push(newScanBoundary('marker-suppressed-line', file, { marker: marker.token, line: marker.line, reason: marker.reason ?? 'none given', ground: 'stale-reference scanning' }));
        continue;
      }
      const mentions = reader.mentions(lines[i]);
      const wrapped = reader.wrapped(lines[i], i + 1 < lines.length ? lines[i + 1] : null);
      if (mentions.length === 0 && !wrapped) continue;
      for (const k of keys) {
        let current = null;
        for (const c of k.canon) if (mentionsName(mentions, wrapped, c.identity) && (!current || utf16Units(c.name) > utf16Units(current.name))) current = c;
        let stale = null;
        for (const a of k.aliases) if (mentionsName(mentions, wrapped, a.identity) && (!stale || utf16Units(a.token) > utf16Units(stale.token))) stale = a;
        let shownOnce = null;
        const shown = () => (shownOnce ??= inert(trimReference(lines[i]), 200));
        if (current && once(JSON.stringify([file, number, k.anchor.id, 'current']))) {
          const failed = record(textRefs, k.anchor, { file, line: number, text: shown(), kind: 'current', token: inert(current.name, 200), status: 'current', mention: 'text' });
          if (failed) return { error: failed };
        }
        if (stale && once(JSON.stringify([file, number, k.anchor.id, 'stale']))) {
          const failed = record(textRefs, k.anchor, { file, line: number, text: shown(), kind: 'stale', token: inert(stale.token, 200), status: stale.status, mention: 'text' });
          if (failed) return { error: failed };
        }
      }
    }
  }
  index.skips.push(...documentSkips);
  for (const [ext, count] of counted(binary)) {
    index.skips.push(newScanBoundary('binary-content', ext === '' ? '(binary files with no extension)' : `*${ext}`, { extension: ext === '' ? '(no extension)' : ext, files: count, probeBytes: PROBE_BYTES }));
  }
  index.references = [...nameRefs, ...textRefs];
  return { index };
}
