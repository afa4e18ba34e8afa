// The kit's registry of authorities: each shared rule its modules declare (a frozen table, a state
// list, the function that reads them), the module that declares it and the module that must use
// it. A rule nobody reads any more has silently stopped being enforced, so the check re-proves
// every row against the code installed: the consumer, its comments blanked, must still use what it
// is said to read, and name the authority itself unless it reads it only through that.
//
// The engine builds its own copy of this table from this file when it is built, one row a line in
// the form below; keep that form.

import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const KIT_FILE_LIMIT = 16 << 20;

/** The authorities: name, module (declares it), consumer (must use it), reads (what it uses), viaOnly (why it never names it). */
export const AUTHORITIES = Object.freeze([
  { name: 'GUARD_EXIT', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'GUARD_EXIT' },
  { name: 'GUARD_COULD_NOT_RUN_KINDS', module: 'brain-guards.mjs', consumer: 'brain-guards.mjs', reads: 'GUARD_COULD_NOT_RUN_KINDS' },
  { name: 'BRAIN_CHECK_GUARDS', module: 'brain-guards.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'BRAIN_CHECK_GUARDS' },
  { name: 'BRAIN_RUNTIME_FILES', module: 'brain-guards.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'BRAIN_RUNTIME_FILES' },
  { name: 'COMMAND_FLAGS', module: 'output-authority.mjs', consumer: 'output-authority.mjs', reads: 'commandFlagRows' },
  { name: 'identityKey', module: 'ledger-grammar.mjs', consumer: 'brain-correct.mjs', reads: 'identityKey' },
  { name: 'REGISTRY_FIELDS', module: 'reference-graph.mjs', consumer: 'reference-graph.mjs', reads: 'REGISTRY_FIELDS' },
  { name: 'SHIPPED_COMMANDS', module: 'installed-manifest.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'SHIPPED_COMMANDS' },
  { name: 'SHIPPED_TYPES', module: 'installed-manifest.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'declaredFiles', viaOnly: 'the declared files end with the type declarations' },
  { name: 'HANDSHAKE_PROTOCOL', module: 'check-brain-aggregate.mjs', consumer: 'check-brain.mjs', reads: 'morvik/brain-check/1', viaOnly: 'the launcher holds the protocol it speaks and refuses a stage that speaks another' },
  { name: 'AUTHORITIES', module: 'authority-registry.mjs', consumer: 'authority-registry.mjs', reads: 'AUTHORITIES' },
  { name: 'unwiredAuthorities', module: 'authority-registry.mjs', consumer: 'check-brain-aggregate.mjs', reads: 'unwiredAuthorities' },
]);

const OPENERS = new Set('(,=:[!&|?{};+-*%~^');
const SPACES = new Set(['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff']);
const isSpace = (c) => SPACES.has(c) || (c >= '\u2000' && c <= '\u200a');

/**
 * A script's text with its comments blanked and its code kept: one left-to-right scan that knows
 * strings, templates and regular-expression literals; each character of a comment becomes a space
 * and each line feed stays, so lines keep their numbers.
 */
export function codeOnly(text) {
  const c = Array.from(text);
  const n = c.length;
  let out = '';
  let last = null;
  const blank = (from, to) => {
    for (let k = from; k < to; ++k) out += c[k] === '\n' ? '\n' : ' ';
  };
  let i = 0;
  while (i < n) {
    const ch = c[i];
    if (ch === '"' || ch === "'" || ch === '`') {
      let j = i + 1;
      if (j >= n) {
        out += ch;
        last = ch;
        ++i;
        continue;
      }
      while (j < n) {
        if (c[j] === '\\') j += 2;
        else if (c[j] === ch) {
          ++j;
          break;
        } else ++j;
      }
      j = Math.min(j, n);
      out += c.slice(i, j).join('');
      last = ch;
      i = j;
      continue;
    }
    if (ch === '/' && c[i + 1] === '*') {
      let end = n;
      for (let k = i + 2; k + 1 < n; ++k) {
        if (c[k] === '*' && c[k + 1] === '/') {
          end = k + 2;
          break;
        }
      }
      blank(i, end);
      i = end;
      continue;
    }
    if (ch === '/' && c[i + 1] === '/') {
      let end = i;
      while (end < n && c[end] !== '\n') ++end;
      blank(i, end);
      i = end;
      continue;
    }
    if (ch === '/') {
      if ((last !== null && !OPENERS.has(last)) || i + 1 >= n) {
        out += ch;
        last = ch;
        ++i;
        continue;
      }
      let close = -1;
      let inClass = false;
      for (let k = i + 1; k < n; ++k) {
        const d = c[k];
        if (d === '\\') {
          ++k;
          continue;
        }
        if (d === '\n') break;
        if (inClass) {
          if (d === ']') inClass = false;
        } else if (d === '[') inClass = true;
        else if (d === '/') {
          close = k;
          break;
        }
      }
      if (close < 0) {
        out += ch;
        last = ch;
        ++i;
        continue;
      }
      out += c.slice(i, close + 1).join('');
      last = '/';
      i = close + 1;
      continue;
    }
    out += ch;
    if (!isSpace(ch)) last = ch;
    ++i;
  }
  return out;
}

const escapePattern = (token) => token.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
const IDENTIFIER = /[A-Za-z0-9_-]/;

/** Whether `token` stands in `code` with no identifier character (ASCII letter, digit, "_", "-") right before or after it. */
export function usesIdentifier(code, token) {
  return new RegExp(`(?:^|[^A-Za-z0-9_-])${escapePattern(token)}(?:[^A-Za-z0-9_-]|$)`).test(code);
}

// The uses of `name`: matches taken left to right without overlap, each after the start of the
// code or a character that is no identifier character, counted when no identifier character follows.
function countedUses(code, name) {
  const pattern = new RegExp(`(?:^|[^A-Za-z0-9_-])${escapePattern(name)}`, 'g');
  let count = 0;
  for (let m = pattern.exec(code); m !== null; m = pattern.exec(code)) {
    const end = m.index + m[0].length;
    if (end >= code.length || !IDENTIFIER.test(code[end])) ++count;
  }
  return count;
}

function readKitText(kit, name) {
  try {
    const path = join(kit, name);
    if (statSync(path).size > KIT_FILE_LIMIT) return null;
    return readFileSync(path).toString('utf8');
  } catch {
    return null;
  }
}

/** The rows whose consumer in the kit folder `kit` no longer enforces the authority, in row order: {name, module, consumer, reason}. */
export function unwiredAuthorities(kit, rows = AUTHORITIES) {
  const out = [];
  for (const row of rows) {
    let reason = null;
    const text = readKitText(kit, row.consumer);
    if (text === null) {
      reason = 'its declared consumer is not present';
    } else {
      const code = codeOnly(text);
      if (!usesIdentifier(code, row.reads)) {
        reason = `its declared consumer does not use ${row.reads} in code`;
      } else if (!usesIdentifier(code, row.name)) {
        if (!row.viaOnly) reason = `its declared consumer uses ${row.reads} but never names ${row.name} itself, so the row proves nothing about ${row.name}`;
      } else if (row.consumer === row.module && !row.viaOnly && countedUses(code, row.name) < 2) {
        reason = 'it is declared in its own module and never used there \u2014 a declaration is not an enforcement';
      }
    }
    if (reason !== null) out.push({ name: row.name, module: row.module, consumer: row.consumer, reason });
  }
  return out;
}
