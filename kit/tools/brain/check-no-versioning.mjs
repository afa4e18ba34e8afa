// brain:check:no-versioning — a brain is changed in place or superseded, never copied into a
// second, numbered identity. It reports versioned file and folder names, a document sitting beside
// a numbered successor of itself, and versioned words in the lines of its Markdown, YAML and JSON
// documents, less what the repository declared legitimate and what its authors exempted by marker.
//
//   node tools/brain/check-no-versioning.mjs [--json] [<root>…]
//
// Exit codes: 0 clean, 1 blocking (or nothing could be checked), 2 attention.

import { closeSync, existsSync, fstatSync, lstatSync, openSync, readSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { brainRootOrigin, DOCUMENT_READ_STATES, exclusionsFor, resolveBrainRoot, readJsonFile } from './filesystem-authority.mjs';
import { escapeHumanText, parseCommandArgs } from './output-authority.mjs';
import { normalizeGovernedName, nameOrderLess } from './reference-graph.mjs';
import { isJsSpace, trimJs } from './ledger-grammar.mjs';
import { brainLocation } from './check-references.mjs';
import { brainRootRefusalLines } from './brain-corpus.mjs';

const guards = await import('./brain-guards.mjs');
const { EXTERNAL_IDENTITY_KINDS, GOVERNED_EXTENSION_RULE, GUARD_SCANNED_UNITS, VERSION_TOKEN_FAMILIES, composeGuardResult, guardFailure, refusalPathLabel, lookupBoundaryKind, boundaryExplanation, newScanBoundary, walkScanTree, readGuardMarkers, readHeaderFields, classifyHeaderValues, recogniseStanding, splitTextLines, LEGITIMATE_NAME_SHAPE, noVersioningHeadline, resolveLegitimateToken } = guards;

const COMMAND = 'brain:check:no-versioning';
const STAMP = 'tools/brain/brain-kit.json';
const DOCUMENT_LIMIT = 16 * 1024 * 1024;
const EXAMPLE = '{"name":"V8","reason":"the JavaScript engine \u2014 a product identity"}';

const isLetter = (c) => c !== undefined && c.length === 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
const isDigit = (c) => c !== undefined && c >= '0' && c <= '9';
const isAlnum = (c) => isLetter(c) || isDigit(c);
const asciiLower = (t) => (/[A-Z]/.test(t) ? t.replace(/[A-Z]/g, (c) => c.toLowerCase()) : t);
const asciiLowerUnit = (c) => (c >= 'A' && c <= 'Z' ? String.fromCharCode(c.charCodeAt(0) + 32) : c);
const unicodeLower = (t) => t.toLowerCase();
const ROMAN = 'ivxIVX';
const isRomanChar = (c) => c !== undefined && c !== '' && ROMAN.includes(c);
const isDigits = (t) => t.length > 0 && [...t].every(isDigit);
const utf16Length = (t) => t.length;

/** What is left after skipping whole characters until at least `n` UTF-16 units are skipped. */
export function skipUtf16Units(text, n) {
  let units = 0;
  let at = 0;
  while (at < text.length && units < n) {
    const c = text.codePointAt(at);
    const w = c > 0xffff ? 2 : 1;
    units += w;
    at += w;
  }
  return text.slice(at);
}

export const jsonQuote = (text) => JSON.stringify(text);
export function clipForMessage(text) {
  if (utf16Length(text) <= 40) return text;
  // The longest prefix of at most 40 units: a character whose pair would cross the bound stays out.
  const high = text.charCodeAt(39);
  return `${text.slice(0, high >= 0xd800 && high <= 0xdbff ? 39 : 40)}\u2026`;
}

export function isRomanNumeral(text) {
  if (text.length < 2 || !isRomanChar(text[0])) return false;
  const l = asciiLower(text);
  if (![...l].every((c) => c === 'i' || c === 'v' || c === 'x')) return false;
  let at = 0;
  while (at < 3 && at < l.length && l[at] === 'x') ++at;
  let rest = l.slice(at);
  if (rest === 'ix' || rest === 'iv') return true;
  if (rest.startsWith('v')) rest = rest.slice(1);
  return rest.length <= 3 && [...rest].every((c) => c === 'i');
}
const isNumber = (t) => isDigits(t) || isRomanNumeral(t);

function markerThenNumber(text, prefix) {
  if (text.length <= prefix.length) return false;
  for (let i = 0; i < prefix.length; ++i) if (asciiLowerUnit(text[i]) !== prefix[i]) return false;
  return isNumber(text.slice(prefix.length));
}

function hasVersionDigits(word) {
  for (let i = 0; i + 1 < word.length; ++i) if ((word[i] === 'v' || word[i] === 'V') && isDigit(word[i + 1])) return true;
  return false;
}

export function isVInteger(text) {
  if (text.length < 2 || (text[0] !== 'v' && text[0] !== 'V')) return false;
  const rest = text.slice(1);
  let k = 0;
  while (k < rest.length && isDigit(rest[k])) ++k;
  if (k > 0 && (k === rest.length || (k + 1 === rest.length && isLetter(rest[k])))) return true;
  return rest.length >= 2 && isRomanNumeral(rest);
}

export const isRevInteger = (t) => markerThenNumber(t, 'revision') || markerThenNumber(t, 'rev');

export function versionTokenClass(token) {
  if (isDigits(token) || isRomanNumeral(token)) return null;
  if (isVInteger(token)) return 'v-integer';
  for (const { family, markers } of VERSION_TOKEN_FAMILIES) for (const p of markers) if (markerThenNumber(token, p)) return family;
  if (isRevInteger(token)) return 'rev-integer';
  return null;
}

export function identifierVersionTailClass(token) {
  if (token === '' || !isLetter(token[0])) return null;
  let v = 0;
  let mk = 0;
  let rev = 0;
  for (let p = 1; p < token.length; ++p) {
    if (!isAlnum(token[p - 1])) break;
    const suffix = token.slice(p);
    if (!v && isVInteger(suffix)) v = suffix.length;
    if (!mk && (markerThenNumber(suffix, 'mk') || markerThenNumber(suffix, 'mark'))) mk = suffix.length;
    if (!rev && isRevInteger(suffix)) rev = suffix.length;
  }
  let choice = null;
  let length = 0;
  if (mk) { choice = 'mk-integer'; length = mk; }
  if (v && (!choice || v >= length)) { choice = 'identifier-V-integer'; length = v; }
  if (rev && (!choice || rev > length)) { choice = 'rev-integer'; length = rev; }
  if (choice === 'identifier-V-integer') {
    let run = 0;
    while (run < token.length && isRomanChar(token[token.length - 1 - run])) ++run;
    if (run > 0 && isRomanNumeral(token.slice(token.length - run)) && run >= length) return null;
  }
  return choice;
}

export function isFusedVersionHead(token) {
  if (token === '' || isDigits(token) || isRomanNumeral(token)) return false;
  if (token[0] !== 'v' && token[0] !== 'V') return false;
  const rest = token.slice(1);
  if (token.length >= 3 && [...rest].every(isRomanChar)) return true;
  let k = 0;
  while (k < rest.length && isDigit(rest[k])) ++k;
  return k > 0 && k < rest.length && isLetter(rest[k]) && [...rest.slice(k)].every(isAlnum);
}

export function terminalPairClass(first, second) {
  if (!isDigits(second) && !isRomanNumeral(second)) return null;
  if (first === 'v') return 'v-integer';
  const l = asciiLower(first);
  if (l === 'ver' || l === 'vers' || l === 'version') return 'version-integer';
  if (l === 'mk' || l === 'mark') return 'mk-integer';
  if (l === 'rev' || l === 'revision') return 'rev-integer';
  return null;
}

export function isSemverPin(text, bound) {
  if (text === '' || (text[0] !== 'v' && text[0] !== 'V')) return false;
  const parts = text.slice(1).split('.');
  if (!parts.every(isDigits)) return false;
  return parts.length > bound;
}

export function externalPinCategory(word) {
  const l = unicodeLower(word);
  for (const [kind, names] of Object.entries(EXTERNAL_IDENTITY_KINDS)) if (names.includes(l)) return kind;
  if (word.length > 3 && asciiLower(word.slice(-3)) === '.js') {
    const before = word.slice(0, -3);
    if (before !== '' && isLetter(before[0]) && [...before].every(isAlnum)) return 'framework';
  }
  return null;
}

export function splitExtension(text) {
  const dot = text.lastIndexOf('.');
  if (dot < 0) return [text, ''];
  const candidate = text.slice(dot + 1);
  // the byte length bound of the engine: only ASCII letters and digits pass the test after it
  if (candidate.length > GOVERNED_EXTENSION_RULE.longest || !GOVERNED_EXTENSION_RULE.shape.test(candidate)) return [text, ''];
  if (versionTokenClass(candidate) || identifierVersionTailClass(candidate)) return [text, ''];
  return [text.slice(0, dot), `.${candidate}`];
}

const isSeparatorChar = (ch) => ch === '-' || ch === '_' || isJsSpace(ch);

function wordsOf(text) {
  const words = [];
  let start = -1;
  let at = 0;
  for (const ch of text) {
    if (isSeparatorChar(ch)) {
      if (start >= 0) words.push({ text: text.slice(start, at), start, end: at });
      start = -1;
    } else if (start < 0) {
      start = at;
    }
    at += ch.length;
  }
  if (start >= 0) words.push({ text: text.slice(start), start, end: text.length });
  return words;
}

function couldHoldVersion(word) {
  let run = 0;
  for (const c of word) {
    if (isDigit(c)) return true;
    run = isRomanChar(c) ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

const quoted = (token, bounded) => jsonQuote(bounded ? clipForMessage(token) : token);
const isDeclared = (token, declared) => resolveLegitimateToken(token, declared) !== null;

function judgeToken(token, last, scope, declared, evidence, findings, matches) {
  const where = scope === 'name' ? 'the governed name' : 'a compound';
  const cls = versionTokenClass(token);
  if (cls) {
    if (isDeclared(token, declared)) matches.push([token, evidence]);
    else if (last) findings.push([`${cls} (terminal in ${where} \u2014 declare the exact complete token ${quoted(token, false)} in legitimateNames if it names a real identity)`, evidence]);
    else findings.push([`${cls} (heads a compound \u2014 declare it in legitimateNames if it is a product name)`, evidence]);
    return;
  }
  const tail = identifierVersionTailClass(token);
  if (tail) {
    if (!last) return;
    if (isDeclared(token, declared)) matches.push([token, evidence]);
    else if (scope === 'name') findings.push([`${tail} (terminal in the governed name \u2014 declaring the complete token ${quoted(token, true)} in legitimateNames clears it if it names a real technical identity; declaring only its version tail cannot)`, evidence]);
    else findings.push([`${tail} (identifier junction \u2014 declaring the complete token ${quoted(token, true)} in legitimateNames clears it if it names a real technical identity)`, evidence]);
    return;
  }
  if (isFusedVersionHead(token)) {
    if (isDeclared(token, declared)) matches.push([token, evidence]);
    else findings.push([`identifier-V-integer (a version-shaped head fused onto an identifier \u2014 declaring the complete token ${quoted(token, true)} in legitimateNames clears it if it names a real identity)`, evidence]);
  }
}

// A protocol's or a standard's name with its version fused on ("tls1.3", "oauth2"), as a token, or
// null; no such name begins another, so at most one is found.
function fusedPin(word, lowered) {
  for (const kind of ['protocol', 'standard']) {
    for (const name of EXTERNAL_IDENTITY_KINDS[kind]) {
      if (!lowered.startsWith(name)) continue;
      const rest = skipUtf16Units(word, name.length);
      if (isSemverPin(rest, 0)) return { text: word, name, version: rest, kind: 'fused-pin' };
    }
  }
  return null;
}

export function tokenizeName(text, context) {
  const words = wordsOf(text);
  const whitespaceGap = (i) => !/[-_]/.test(text.slice(words[i - 1].end, words[i].start));
  const tokens = [];
  for (let i = 0; i < words.length; ++i) {
    const w = words[i].text;
    if (isSemverPin(w, 1)) {
      tokens.push({ text: w, name: null, version: null, kind: 'semver-pin' });
      continue;
    }
    const lw = hasVersionDigits(w) ? unicodeLower(w) : '';
    const fused = lw === '' ? null : fusedPin(w, lw);
    if (fused) {
      tokens.push(fused);
      continue;
    }
    if (versionTokenClass(w) === 'v-integer' && (i + 1 === words.length || whitespaceGap(i + 1))) {
      let c = [];
      if (i === 0) {
        c = context.slice(Math.max(0, context.length - 2));
      } else if (whitespaceGap(i)) {
        if (i === 1 && context.length > 0) c.push(context[context.length - 1]);
        if (i >= 2 && whitespaceGap(i - 1)) c.push(words[i - 2].text);
        c.push(words[i - 1].text);
      }
      if (c.length > 0) {
        const l = c[c.length - 1];
        let name = null;
        const ll = unicodeLower(l);
        if (l !== '' && externalPinCategory(l)) {
          name = l;
        } else if ((ll === 'api' || ll === 'sdk' || ll === 'cli') && c.length >= 2) {
          const p = c[c.length - 2];
          if (p !== '' && externalPinCategory(p)) name = `${p} ${l}`;
        }
        if (name !== null) {
          tokens.push({ text: w, name, version: null, kind: 'runtime-pin' });
          continue;
        }
      }
    }
    for (const piece of w.split('.')) if (piece !== '') tokens.push({ text: piece, name: null, version: null, kind: 'token' });
  }
  return tokens;
}

export function analyseName(name, folder) {
  const a = { given: name, governed: normalizeGovernedName(name), texts: [], tokens: [] };
  let text = folder ? a.governed : splitExtension(a.governed)[0];
  let digits = 0;
  while (digits < text.length && isDigit(text[digits])) ++digits;
  if (digits > 0 && digits < text.length && (text[digits] === '-' || text[digits] === '_')) text = text.slice(digits + 1);
  a.tokens = tokenizeName(text, []);
  a.texts = a.tokens.map((t) => t.text);
  return a;
}

export function assessNameTokens(analysis, declared) {
  const out = { findings: [], declared: [] };
  analysis.tokens.forEach((t, i) => {
    if (t.kind === 'token') judgeToken(t.text, i + 1 === analysis.tokens.length, 'name', declared, analysis.given, out.findings, out.declared);
  });
  const n = analysis.texts.length;
  if (n >= 2) {
    const cls = terminalPairClass(analysis.texts[n - 2], analysis.texts[n - 1]);
    if (cls) out.findings.push([`${cls} (terminal pair in the governed name)`, analysis.given]);
  }
  return out;
}

function assessCompound(compound, context, where, declared, out) {
  if (!couldHoldVersion(compound)) return;
  const stem = splitExtension(compound)[0];
  if (stem === '') return;
  const tokens = tokenizeName(stem, context);
  tokens.forEach((t, i) => {
    if (t.kind === 'runtime-pin') {
      out.pins.push({ name: t.name ?? (context.length === 0 ? '?' : context[context.length - 1]), version: t.text, where, kind: 'runtime-pin' });
    } else if (t.kind === 'fused-pin') {
      out.pins.push({ name: t.name ?? '?', version: t.version ?? t.text, where, kind: 'fused-pin' });
    } else if (t.kind === 'token') {
      const cls = tokens.length === 1 ? versionTokenClass(t.text) : null;
      if (cls && !isDeclared(t.text, declared)) out.findings.push([cls, t.text]);
      else judgeToken(t.text, i + 1 === tokens.length, 'compound', declared, where, out.findings, out.declared);
    }
  });
  if (tokens.length >= 2) {
    const cls = terminalPairClass(tokens[tokens.length - 2].text, tokens[tokens.length - 1].text);
    if (cls) out.findings.push([`${cls} (joined pair)`, where]);
  }
}

export function lineCouldHoldVersion(line) {
  let run = 0;
  for (const ch of line) {
    const c = ch.codePointAt(0);
    if (c >= 0x80) {
      const inert = (c >= 0x2010 && c <= 0x2015) || (c >= 0x2018 && c <= 0x201f) || c === 0x2026;
      if (!inert) return true;
      run = 0;
      continue;
    }
    if (isDigit(ch)) return true;
    run = isRomanChar(ch) ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

const wordChar = (c) => isAlnum(c) || c === '.' || c === '-' || c === '_' || c === '/' || c === ':';

export function scanLineReferences(line, declared) {
  const out = { findings: [], declared: [], pins: [], normalised: false };
  const governed = normalizeGovernedName(line);
  out.normalised = governed !== line;
  const words = [];
  let previousEnd = 0;
  for (let at = 0; at < governed.length;) {
    if (!wordChar(governed[at])) {
      ++at;
      continue;
    }
    let end = at;
    while (end < governed.length && wordChar(governed[end])) ++end;
    let b = at;
    let e = end;
    while (b < e && '.-:'.includes(governed[b])) ++b;
    while (e > b && './-:'.includes(governed[e - 1])) --e;
    if (e > b) {
      const gap = governed.slice(previousEnd, b);
      words.push({ text: governed.slice(b, e), afterSpaceOnly: trimJs(gap) === '' });
      previousEnd = e;
    }
    at = end;
  }
  const isUrl = (w) => {
    if (w === '' || !isLetter(w[0])) return false;
    let k = 1;
    while (k < w.length && (isAlnum(w[k]) || w[k] === '+' || w[k] === '-' || w[k] === '.')) ++k;
    return w.slice(k).startsWith('://');
  };
  for (let i = 0; i < words.length; ++i) {
    const w = words[i].text;
    if (isUrl(w)) continue;
    const context = [];
    if (i > 0 && words[i].afterSpaceOnly && !words[i - 1].text.includes('/')) {
      if (i > 1 && words[i - 1].afterSpaceOnly && !words[i - 2].text.includes('/')) context.push(words[i - 2].text);
      context.push(words[i - 1].text);
    }
    if (w.includes('/')) {
      const pieces = w.split('/');
      pieces.forEach((raw, k) => {
        let b = 0;
        let e = raw.length;
        while (b < e && !isAlnum(raw[b])) ++b;
        while (e > b && !isAlnum(raw[e - 1])) --e;
        const piece = raw.slice(b, e);
        if (piece === '') return;
        if (piece.length >= 2 && (piece[0] === 'v' || piece[0] === 'V') && isDigits(piece.slice(1))) {
          const before = pieces.slice(0, k).join('/');
          out.pins.push({ name: before === '' ? '/' : before, version: piece, where: w, kind: 'route-segment' });
        } else {
          assessCompound(piece, [], w, declared, out);
        }
      });
      continue;
    }
    assessCompound(w, context, w, declared, out);
    if (i + 1 < words.length) {
      const cls = terminalPairClass(w, words[i + 1].text);
      if (cls) out.findings.push([`${cls} (spaced pair)`, `${w} ${words[i + 1].text}`]);
    }
  }
  return out;
}

// ---- the declarations ------------------------------------------------------------------------

function describe(v, present) {
  if (!present) return 'nothing \u2014 the field is not there';
  if (v === null) return 'null';
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'string') return jsonQuote(utf16Length(v) > 60 ? `${v.slice(0, v.length - skipUtf16Units(v, 60).length)}\u2026` : v);
  if (Array.isArray(v)) return `an array of ${v.length} item(s)`;
  if (typeof v === 'object') {
    const keys = Object.keys(v);
    if (keys.length === 0) return 'an object with no fields';
    keys.sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b))));
    return `an object with field(s) ${keys.slice(0, 5).join(', ')}${keys.length > 5 ? ', \u2026' : ''}`;
  }
  return String(v);
}

const isDeclaredNameToken = (name) => Buffer.byteLength(name) <= LEGITIMATE_NAME_SHAPE.longestBytes && LEGITIMATE_NAME_SHAPE.pattern.test(name);

/** The declarations of `legitimateNames` in the install stamp found at or above `folder`. */
export function readDeclaredLegitimateNames(folder) {
  const root = brainRootOrigin(folder);
  const read = readJsonFile(join(root, STAMP));
  if (read.state === 'absent') {
    let there = false;
    try {
      lstatSync(join(root, 'tools', 'brain'));
      there = true;
    } catch {
      there = false;
    }
    if (there) return { state: 'absent', detail: 'the file does not exist.', names: [], problems: [] };
    return { state: 'no-install', detail: 'there is no tools/brain/ install here, so no declaration authority exists to read.', names: [], problems: [] };
  }
  if (read.state !== 'parsed') return { state: read.state, detail: read.detail, names: [], problems: [] };
  const value = read.document;
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    return { state: 'not-an-object', detail: `the file parsed as JSON but holds ${describe(value, true)}, not a configuration object.`, names: [], problems: [] };
  }
  const out = { state: 'parsed', detail: '', names: [], problems: [] };
  if (!Object.hasOwn(value, 'legitimateNames')) return out;
  const list = value.legitimateNames;
  if (!Array.isArray(list)) {
    out.problems.push(`\`legitimateNames\` must be an array of { name, reason } entries, got ${describe(list, true)}`);
    return out;
  }
  list.forEach((entry, index) => {
    const number = String(index + 1);
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) {
      out.problems.push(`entry ${number} must be an object of shape ${EXAMPLE}, got ${describe(entry, true)}`);
      return;
    }
    const hasName = Object.hasOwn(entry, 'name');
    const hasReason = Object.hasOwn(entry, 'reason');
    const { name, reason } = entry;
    if (!hasName) {
      out.problems.push(`entry ${number} carries no \`name\` \u2014 a declaration is an exact token with a written reason, e.g. ${EXAMPLE}`);
    } else if (typeof name !== 'string') {
      out.problems.push(`entry ${number} has a \`name\` that is not a string (got ${describe(name, true)}) \u2014 a declared name must be a single bounded token (letters, digits, + or .)`);
    } else if (!isDeclaredNameToken(name)) {
      out.problems.push(`a declared name must be a single bounded token (letters, digits, + or .), got ${describe(name, true)}`);
    } else if (!hasReason || typeof reason !== 'string' || trimJs(reason) === '') {
      out.problems.push(`declared name "${name}" has no reason the declared rule accepts (got ${describe(reason, hasReason)}) \u2014 a reason must be a string with at least one non-whitespace character \u2014 any length, but never empty, written beside the name so the declaration stays reviewable`);
    } else {
      out.names.push({ name, reason: trimJs(reason) });
    }
  });
  return out;
}

// ---- documents ---------------------------------------------------------------------------------

const { unreadable: UNREADABLE_DOCUMENT, undecodable: UNDECODABLE_DOCUMENT } = DOCUMENT_READ_STATES;

// One buffer for every read: documents are read one at a time, and what each read gives is copied out.
const READ_CHUNK = Buffer.alloc(1 << 16);
const STRICT_UTF8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function readScannedDocument(path) {
  let fd;
  try {
    fd = openSync(path, 'r');
  } catch (error) {
    if (error.code === 'ENOENT' || error.code === 'ENOTDIR') return { kind: 'absent' };
    const code = error.code === 'EACCES' || error.code === 'EPERM' ? 'EPERM' : 'unknown';
    return { kind: 'boundary', code: UNREADABLE_DOCUMENT.boundary, evidence: { code, readState: UNREADABLE_DOCUMENT.readState } };
  }
  let bytes;
  try {
    const size = fstatSync(fd).size;
    if (size > DOCUMENT_LIMIT) return { kind: 'boundary', code: UNREADABLE_DOCUMENT.boundary, evidence: { code: 'too-large', readState: UNREADABLE_DOCUMENT.readState } };
    const chunks = [];
    let total = 0;
    for (;;) {
      const n = readSync(fd, READ_CHUNK, 0, READ_CHUNK.length, null);
      if (n === 0) break;
      total += n;
      if (total > DOCUMENT_LIMIT) return { kind: 'boundary', code: UNREADABLE_DOCUMENT.boundary, evidence: { code: 'too-large', readState: UNREADABLE_DOCUMENT.readState } };
      chunks.push(Buffer.from(READ_CHUNK.subarray(0, n)));
    }
    bytes = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks);
  } catch (error) {
    const code = error.code === 'EACCES' || error.code === 'EPERM' ? 'EPERM' : 'unknown';
    return { kind: 'boundary', code: UNREADABLE_DOCUMENT.boundary, evidence: { code, readState: UNREADABLE_DOCUMENT.readState } };
  } finally {
    closeSync(fd);
  }
  let text;
  try {
    text = STRICT_UTF8.decode(bytes);
  } catch {
    return { kind: 'boundary', code: UNDECODABLE_DOCUMENT.boundary, evidence: { readState: UNDECODABLE_DOCUMENT.readState } };
  }
  while (text.startsWith('\ufeff')) text = text.slice(1);
  return { kind: 'text', text };
}

// What a scan knows of one document: what reading it gave, and its lines, guard markers and
// Standing once asked for.
function documentLines(f) {
  if (f.lines === null) f.lines = splitTextLines(f.doc.text);
  return f.lines;
}

function documentMarkers(f) {
  if (f.markers === null) f.markers = readGuardMarkers(documentLines(f), 'no-versioning');
  return f.markers;
}

// The recognised Standing word in the first 40 lines of the document's header, or null.
function documentStanding(f) {
  if (f.standing === undefined) {
    f.standing = f.doc.kind !== 'text' ? null : classifyHeaderValues(readHeaderFields(documentLines(f).slice(0, 40), ['STANDING'], 'no-versioning')[0], recogniseStanding).name;
  }
  return f.standing;
}

const readFacts = (path) => ({ doc: readScannedDocument(path), lines: null, markers: null, standing: undefined });

// Once a document's lines are scanned its text goes; what a name can still ask of it stays.
function letTextGo(f) {
  if (f.doc.kind !== 'text') return;
  documentMarkers(f);
  documentStanding(f);
  f.doc = { kind: 'text', text: null };
  f.lines = null;
}

// The documents of one scan by path, each read once however often it is asked about: whether a
// name opts out by its file marker, the Standing of a successor pair's sides, and the lines of a
// document the scan reads.
class ScannedDocuments {
  constructor() {
    this.read = new Map();
  }
  facts(path) {
    let f = this.read.get(path);
    if (f === undefined) {
      f = readFacts(path);
      this.read.set(path, f);
    }
    return f;
  }
  // The facts of a document whose lines are to be scanned, with its text: read again only when the
  // scan of an earlier root (one that holds this one) let its text go.
  withText(path) {
    const f = this.facts(path);
    if (f.doc.kind !== 'text' || f.doc.text !== null) return f;
    const again = readFacts(path);
    this.read.set(path, again);
    return again;
  }
  hasFileMarker(path) {
    const f = this.facts(path);
    return f.doc.kind === 'text' && documentMarkers(f).file !== null;
  }
  standing(path) {
    return documentStanding(this.facts(path));
  }
}

function declaresNoVersioning(entry, documents) {
  if (!entry.folder) return documents.hasFileMarker(entry.absolute);
  return ['00_INDEX.md', '00_NAVIGATION.md', '00_OVERVIEW.md', 'README.md'].some((name) => documents.hasFileMarker(join(entry.absolute, name)));
}

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return '';
  return asciiLower(name.slice(dot));
}

const versionShaped = (t) => t.kind === 'semver-pin' || (t.kind === 'token' && (isDigits(t.text) || isRomanNumeral(t.text) || versionTokenClass(t.text) !== null));

// The first position from which every token to the end is version-shaped (the count of tokens when
// the last one is not): the tokens of a successor after its base's count are all version-shaped
// exactly when that count is at least this.
function versionShapedFrom(tokens) {
  let from = tokens.length;
  while (from > 0 && versionShaped(tokens[from - 1])) --from;
  return from;
}

// One name of a folder: what the verdicts need of it, worked out once for every pair it is in.
function nameRecord(name, analysis, entry) {
  return { name, analysis, entry, lowered: analysis.texts.map(unicodeLower), shapedFrom: versionShapedFrom(analysis.tokens) };
}

// The residue that makes the name `b` read as a numbered successor of the name `a`, or null.
function successorResidue(a, b) {
  const la = a.lowered;
  const lb = b.lowered;
  const na = la.length;
  const nb = lb.length;
  if (na < 1 || nb < na) return null;
  for (let i = 0; i + 1 < na; ++i) if (la[i] !== lb[i]) return null;
  const tailShaped = na >= b.shapedFrom;
  const residue = [];
  if (la[na - 1] === lb[na - 1]) {
    if (nb === na || !tailShaped) return null;
  } else {
    if (!lb[na - 1].startsWith(la[na - 1]) || !tailShaped) return null;
    const units = utf16Length(la[na - 1]);
    if (!isNumber(skipUtf16Units(lb[na - 1], units))) return null;
    residue.push(skipUtf16Units(b.analysis.texts[na - 1], units));
  }
  for (let i = na; i < nb; ++i) residue.push(b.analysis.texts[i]);
  return residue.join(' ');
}

const byUnits = (x, y) => (x < y ? -1 : x > y ? 1 : 0);

// The pairs of `names` (one folder's) that read as succession, each base in the folder's order
// and its successors in the same order. A name can succeed another only when its lowered texts,
// joined, begin with the other's (a name holds no NUL, which joins them): in the order of those
// keys such names come right after the base's own key and those equal to it. So each name is
// compared only with the names of that run, found by a binary search, not with every other.
function successorPairs(names) {
  const keys = names.map((r) => r.lowered.join('\0'));
  const order = names.map((_, i) => i).sort((x, y) => byUnits(keys[x], keys[y]));
  const pairs = [];
  names.forEach((a, ai) => {
    if (a.lowered.length === 0) return;
    const key = keys[ai];
    let low = 0;
    let high = order.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (keys[order[middle]] <= key) low = middle + 1;
      else high = middle;
    }
    const successors = [];
    for (let at = low; at < order.length && keys[order[at]].startsWith(key); ++at) successors.push(order[at]);
    successors.sort((x, y) => x - y);
    for (const bi of successors) {
      const residue = successorResidue(a, names[bi]);
      if (residue !== null) pairs.push({ a, b: names[bi], residue });
    }
  });
  return pairs;
}

function declaredNameBoundaries(names, out, path, matches, where) {
  for (const [token, match] of matches) {
    const found = names.find((d) => d.name === token);
    out.push(newScanBoundary('declared-legitimate-name', path, { name: token, reason: found ? found.reason : 'declared', match, where }));
  }
}

function externalPinBoundaries(out, path, pins, where) {
  for (const p of pins) out.push(newScanBoundary('external-pin-recognised', path, { identity: p.name, token: p.version, match: p.where, where, kind: p.kind }));
}

const nameExternalPins = (a) => a.tokens.filter((t) => t.kind === 'fused-pin' || t.kind === 'runtime-pin').map((t) => ({ name: t.name ?? '?', version: t.version ?? t.text, where: a.given, kind: t.kind }));

function boundaryFinding(b) {
  const kind = lookupBoundaryKind(b.code);
  const lost = !kind || kind.coverage === 'lost';
  const f = { detail: boundaryExplanation(kind), path: b.path, rule: b.code, severity: lost ? 'attention' : 'coverage' };
  const ev = b.evidence !== null && typeof b.evidence === 'object' && !Array.isArray(b.evidence) ? b.evidence : {};
  const field = (key) => (Object.hasOwn(ev, key) ? ev[key] : null);
  const marker = field('marker');
  if (typeof marker === 'string' && marker !== '') {
    f.marker = marker;
    f.markerLine = field('line');
    f.markerReason = field('reason');
  }
  if (b.code === 'declared-legitimate-name') for (const key of ['name', 'reason', 'match', 'where']) f[key] = field(key);
  if (b.code === 'external-pin-recognised') for (const key of ['identity', 'token', 'match', 'where']) f[key] = field(key);
  return f;
}

const EXCLUDED = exclusionsFor('guard-document-scan');

/** The scan of `roots` (relative to `repository`, or absolute); roots that do not exist are skipped. */
export function scanNoVersioningCorpus(repositoryIn, roots) {
  const repository = resolve(repositoryIn);
  const scan = { findings: [], boundaries: [], error: null };
  const read = new ScannedDocuments();
  const declared = readDeclaredLegitimateNames(repository);
  if (declared.state === 'absent') {
    scan.boundaries.push(newScanBoundary('declaration-authority-absent', STAMP, { state: declared.state, detail: declared.detail }, 'file'));
  } else if (declared.state !== 'no-install' && declared.state !== 'parsed') {
    scan.findings.push({ path: STAMP, rule: `no-versioning configuration unavailable (${declared.state})`, detail: `${STAMP}: ${declared.detail} No legitimateNames declaration could be established or applied during this scan.`, category: 'configuration-problem', line: 0 });
  }
  for (const problem of declared.problems) scan.findings.push({ path: STAMP, rule: 'malformed legitimate-name declaration', detail: problem, category: 'declaration-problem', line: 0 });

  for (const root of roots) {
    const path = resolve(repository, root);
    if (!existsSync(path)) continue;
    const entries = [];
    const documents = [];
    const tallies = new Map();
    const walked = walkScanTree(path, {
      base: repository,
      excluded: new Set(EXCLUDED),
      followOut: false,
      maxDepth: 64,
      onFile: (e) => {
        entries.push({ relative: e.relative, absolute: e.path, folder: false });
        const ext = extensionOf(e.name);
        if (ext === '.md' || ext === '.yml' || ext === '.yaml' || ext === '.json') documents.push({ absolute: e.path, relative: e.relative });
        else {
          const key = ext === '' ? '(no extension)' : ext;
          tallies.set(key, (tallies.get(key) ?? 0) + 1);
        }
      },
      onFolder: (e) => {
        entries.push({ relative: e.relative, absolute: e.path, folder: true });
        return null;
      },
    });
    if (walked.error) {
      let folder = false;
      try {
        folder = statSync(path).isDirectory();
      } catch {
        folder = false;
      }
      scan.error = folder ? `EPERM: operation not permitted, scandir '${path}'` : `ENOTDIR: not a directory, scandir '${path}'`;
      return scan;
    }
    for (const b of walked.boundaries) scan.boundaries.push(b);
    const rootLabel = repositoryLabel(repository, path);
    const sorted = [...tallies.entries()].sort((a, b) => (nameOrderLess(a[0], b[0]) ? -1 : nameOrderLess(b[0], a[0]) ? 1 : 0));
    for (const [ext, files] of sorted) scan.boundaries.push(newScanBoundary('extension-not-scanned', rootLabel, { extension: ext, files }));

    // The folders' groups by folder, and each group's names by name, so that a folder of many
    // entries is grouped in one pass.
    const groups = new Map();
    entries.forEach((e, i) => {
      const slash = Math.max(e.relative.lastIndexOf('/'), e.relative.lastIndexOf('\\'));
      const name = slash < 0 ? e.relative : e.relative.slice(slash + 1);
      const folder = slash < 0 ? '.' : slash === 0 ? '/' : e.relative.slice(0, slash);
      const analysis = analyseName(name, e.folder);
      let group = groups.get(folder);
      if (group === undefined) {
        group = { folder, names: [], places: new Map() };
        groups.set(folder, group);
      }
      const record = nameRecord(name, analysis, i);
      const same = group.places.get(name);
      if (same !== undefined) {
        group.names[same] = record;
      } else {
        group.places.set(name, group.names.length);
        group.names.push(record);
      }

      const kind = e.folder ? 'directory' : 'file';
      const where = `the ${kind} name`;
      const assessment = assessNameTokens(analysis, declared.names);
      if (assessment.declared.length > 0) declaredNameBoundaries(declared.names, scan.boundaries, e.relative, assessment.declared, where);
      const pins = nameExternalPins(analysis);
      if (pins.length > 0) externalPinBoundaries(scan.boundaries, e.relative, pins, where);
      if (assessment.findings.length > 0 && !declaresNoVersioning(e, read)) {
        const suffix = analysis.governed !== name ? ', read after Unicode normalisation' : '';
        for (const [sentence, evidence] of assessment.findings) scan.findings.push({ path: e.relative, rule: `${sentence} (in the ${kind} name${suffix})`, detail: evidence, category: 'versioned-reference', line: 0 });
      }
    });

    const superseded = (r) => !entries[r.entry].folder && read.standing(entries[r.entry].absolute) === 'Superseded';
    for (const group of groups.values()) {
      if (group.names.length < 2) continue;
      const pairs = successorPairs(group.names).filter((p) => !superseded(p.a) && !superseded(p.b));
      for (const p of pairs) {
        if (declaresNoVersioning(entries[p.b.entry], read)) continue;
        scan.findings.push({
          path: entries[p.b.entry].relative,
          rule: 'parallel successor (a second active identity beside its base)',
          detail: `${p.b.name} sits beside ${p.a.name} in ${group.folder} \u2014 the residue \u201c${p.residue}\u201d reads as succession; supersede the old document or fold the change into it`,
          category: 'versioned-reference',
          line: 0,
        });
      }
    }

    for (const document of documents) {
      const rel = document.relative;
      const facts = read.withText(document.absolute);
      const { doc } = facts;
      if (doc.kind === 'absent') continue;
      if (doc.kind === 'boundary') {
        scan.boundaries.push(newScanBoundary(doc.code, rel, doc.evidence));
        continue;
      }
      const lines = documentLines(facts);
      const markers = documentMarkers(facts);
      letTextGo(facts);
      for (const m of markers.malformed) scan.findings.push({ path: rel, rule: 'malformed marker', detail: m.why, category: 'declaration-problem', line: m.line });
      if (markers.file) {
        scan.boundaries.push(newScanBoundary('marker-suppressed-file', rel, { marker: markers.file.token, line: markers.file.line, reason: markers.file.reason ?? 'none given', ground: 'versioned-reference scanning' }));
        continue;
      }
      lines.forEach((line, i) => {
        const n = i + 1;
        if (!lineCouldHoldVersion(line)) return;
        const a = scanLineReferences(line, declared.names);
        const m = markers.lines.get(n);
        if (m) {
          if (a.findings.length > 0) scan.boundaries.push(newScanBoundary('marker-suppressed-line', rel, { marker: m.token, line: m.line, reason: m.reason ?? 'none given', withheld: a.findings.length, ground: 'versioned-reference scanning' }));
          return;
        }
        const where = `line ${n}`;
        declaredNameBoundaries(declared.names, scan.boundaries, rel, a.declared, where);
        externalPinBoundaries(scan.boundaries, rel, a.pins, where);
        for (const [sentence, evidence] of a.findings) scan.findings.push({ path: rel, rule: a.normalised ? `${sentence} (read after Unicode normalisation)` : sentence, detail: evidence, category: 'versioned-reference', line: n });
      });
    }
  }
  return scan;
}

function repositoryLabel(repository, path) {
  if (path === repository) return '.';
  return path.startsWith(repository === '/' ? '/' : `${repository}/`) ? path.slice(repository === '/' ? 1 : repository.length + 1) : path;
}


/** The guard: (folder it runs in, argument words) to {lines, report, exit}. */
export function checkNoVersioning(invoked, words) {
  const parsed = parseCommandArgs(COMMAND, words);
  if (parsed.help) return { lines: [], report: null, exit: 0 };
  if (parsed.refused) {
    const lines = parsed.issues.map((issue) => `${issue.message} It takes --json, -h, --help.`);
    lines.push('  NOTHING was checked \u2014 this is not a pass.');
    return { lines, report: null, exit: 1 };
  }
  const asJson = parsed.boolean('--json');
  const repository = resolve(invoked);
  const roots = [];
  for (const r of parsed.positionals) if (!roots.includes(r)) roots.push(r);
  if (roots.length === 0) {
    const location = brainLocation(repository);
    if (location.refusal) {
      const refusal = brainRootRefusalLines(repository, location.refusal, (t) => escapeHumanText(t, 'label', 400));
      const lines = [`check:no-versioning \u2014 ${refusal.length === 0 ? '' : refusal[0]}`, ...refusal.slice(1)];
      return guardFailure(COMMAND, 'brain-root-configuration-refused', ['outcome', location.refusal.reason], refusal.join(' '), asJson, lines);
    }
    if (location.at !== null) roots.push(location.ascended ? join(location.at, rootNameOf(repository)) : rootNameOf(repository));
  }
  const existing = [];
  const missing = [];
  for (const r of roots) (existsSync(resolve(repository, r)) ? existing : missing).push(r);

  const scan = scanNoVersioningCorpus(repository, roots);
  if (scan.error !== null) {
    let diagnostic = scan.error.split('\n')[0];
    if (diagnostic.endsWith('\r')) diagnostic = diagnostic.slice(0, -1);
    diagnostic = escapeHumanText(diagnostic, 'label', 300);
    return guardFailure(COMMAND, 'guard-runtime-failed', null, diagnostic, asJson, [
      'check:no-versioning FAILED \u2014 the guard itself failed while running, so NOTHING was checked. This is not a verdict about your repository.',
      `  diagnostic (bounded): ${diagnostic}`,
      '  Re-run it; if this persists, restore tools/brain/ from your copy of the kit (or version control).',
    ]);
  }
  let lost = 0;
  for (const b of scan.boundaries) {
    const kind = lookupBoundaryKind(b.code);
    if (!kind || kind.coverage === 'lost') ++lost;
  }

  if (asJson) {
    const findings = scan.findings.map((f) => ({ category: f.category, detail: f.detail, line: f.line, path: f.path, rule: f.rule, severity: 'blocking' }));
    for (const m of missing) findings.push({ detail: 'this named root does not exist and was NOT scanned', path: m, severity: 'blocking' });
    for (const b of scan.boundaries) findings.push(boundaryFinding(b));
    const result = composeGuardResult(COMMAND, {
      skipped: scan.boundaries.length,
      coverageLost: lost,
      findings,
      names: existing,
      categories: noVersioningHeadline(scan.findings.map((f) => f.category)),
      unit: GUARD_SCANNED_UNITS['no-versioning'],
      count: existing.length,
      blocked: missing.length > 0,
    });
    return { lines: [], report: result, exit: result.exit };
  }

  if (scan.findings.length > 0) {
    const scope = roots.map((r) => escapeHumanText(r, 'label', 200)).join(', ');
    const counts = new Map();
    for (const f of scan.findings) counts.set(f.category, (counts.get(f.category) ?? 0) + 1);
    const phrases = [
      ['versioned-reference', `{n} versioned reference(s) in ${scope}`],
      ['declaration-problem', '{n} problem(s) in your declared no-versioning vocabulary'],
      ['configuration-problem', '{n} configuration problem(s) reading your declared no-versioning vocabulary'],
    ];
    const summary = phrases.filter(([c]) => counts.has(c)).map(([c, p]) => p.replace('{n}', String(counts.get(c)))).join(' and ');
    const lines = [`check:no-versioning FAILED \u2014 ${summary}:`];
    for (const f of scan.findings) lines.push(`  ${escapeHumanText(f.path, 'label', 200)}:${f.line}  [${escapeHumanText(f.rule, 'label', 240)}]  ${escapeHumanText(f.detail, 'label', 200)}`);
    return { lines, report: null, exit: 1 };
  }
  if (missing.length === 0) return { lines: [], report: null, exit: lost > 0 ? 2 : 0 };
  const named = missing.join(', ');
  const what = existing.length === 0 ? `none of the named root(s) exist (${named})` : `${missing.length} named root(s) do not exist and were NOT scanned (${named})`;
  return { lines: [`check:no-versioning \u2014 nothing scanned for: ${escapeHumanText(what, 'label', 400)}. This is not a pass; check the path(s).`], report: null, exit: 1 };
}

const rootNameOf = (repository) => resolveBrainRoot(brainRootOrigin(repository));

if (guards.isMainModule(import.meta.url)) guards.runGuard(COMMAND, checkNoVersioning);
