// The one policy that makes text from a repository or a person safe for the place the kit prints
// it, and the command lines the kit's commands take. Controls and bidirectional-format characters
// become visible spaces, invisible characters go, white space is reshaped, Markdown and HTML
// structure is neutralised, and the text is cut to a bound; every caller names one of the five
// profiles. The native engine prints the same bytes for the same text.

// The invisibles' pattern is made when a character that may be one first asks for it: V8 builds
// the two properties' sets of characters as it reads a pattern, which a literal would cost every
// load. Below U+034F only the soft hyphen is invisible or a format character, and none of the
// dashes, quotes, bullets and separators from U+2010 to U+2029 is.
let invisible = null;
function isInvisible(cp) {
  if (cp < 0x34f) return cp === 0xad;
  if (cp >= 0x2010 && cp <= 0x2029) return false;
  invisible ??= new RegExp('^[\\p{Default_Ignorable_Code_Point}\\p{Cf}]$', 'u');
  return invisible.test(String.fromCodePoint(cp));
}
const JS_SPACE = /^\s$/u;

/** The five output profiles: where a text is printed decides what is done to it. */
export const PROFILES = Object.freeze({
  // One bounded line of guard or status output.
  label: Object.freeze({ name: 'label', zwj: 'drop', apparatus: 'fullwidth', collapse: true, quotes: false, bound: 80 }),
  // One already-split line of a surface that agents read.
  surface: Object.freeze({ name: 'surface', zwj: 'contextual', apparatus: 'fullwidth', collapse: false, quotes: true, bound: null }),
  // Text a capture writes back into the ledger.
  capture: Object.freeze({ name: 'capture', zwj: 'contextual', apparatus: 'escape', collapse: true, quotes: false, bound: null }),
  // A finished sentence of the product's own, whose values were escaped when they were put in.
  prose: Object.freeze({ name: 'prose', zwj: 'drop', apparatus: 'none', collapse: true, quotes: false, bound: 1000 }),
  // A value of --json output.
  machine: Object.freeze({ name: 'machine', zwj: 'drop', apparatus: 'fullwidth', collapse: true, quotes: false, bound: 2000 }),
});

const KEEP = 0;
const REMOVE = 1;
const SPACE = 2;
const JOINER = 3;

const SPACED = [
  [0x0000, 0x0000], [0x0002, 0x0008], [0x000b, 0x000c], [0x000e, 0x001f], [0x007f, 0x009f], [0x061c, 0x061c],
  [0x200e, 0x200f], [0x2028, 0x2029], [0x202a, 0x202e], [0x2066, 0x2069],
];

function classify(cp) {
  if (cp === 0x0001 || cp === 0x2800) return REMOVE;
  // Indexed: this is asked of every character escaped, mostly before the loop is optimised, when
  // each step of a for-of over pairs makes objects.
  for (let i = 0; i < SPACED.length; ++i) if (cp >= SPACED[i][0] && cp <= SPACED[i][1]) return SPACE;
  if (cp === 0x200c || cp === 0x200d) return JOINER;
  return isInvisible(cp) ? REMOVE : KEEP;
}

/** The full-width twin of each structure character a profile folds. */
export const FOLDED_APPARATUS = Object.freeze({ '<': '\uff1c', '>': '\uff1e', '`': '\uff40', '|': '\uff5c', '*': '\uff0a', '#': '\uff03', '[': '\uff3b', ']': '\uff3d' });

function isSpace(ch) {
  return ch !== undefined && ch !== '\ufffd' && JS_SPACE.test(ch);
}

// Steps 1 to 6: invisibles removed, controls spaced, joiners judged by their neighbours, white
// space reshaped; leading white space is left out already.
function stripAndReshape(chars, profile) {
  const contextual = profile.zwj === 'contextual';
  let out = '';
  let inRun = false;
  let previous = 0;
  let hasPrevious = false;
  const white = (spaces, run) => {
    if (out !== '' && !(run && inRun)) out += spaces;
    inRun = run;
  };
  const nextSurvivor = (from) => {
    for (let k = from; k < chars.length; ++k) {
      const kind = classify(chars[k].codePointAt(0));
      if (kind === REMOVE) continue;
      return kind === SPACE ? 0x20 : chars[k].codePointAt(0);
    }
    return null;
  };
  for (let i = 0; i < chars.length; ++i) {
    let ch = chars[i];
    let cp = ch.codePointAt(0);
    if (cp >= 0x21 && cp < 0x7f) {
      out += ch;
      previous = cp;
      hasPrevious = true;
      inRun = false;
      continue;
    }
    const kind = classify(cp);
    if (kind === REMOVE) continue;
    if (kind === SPACE) {
      ch = ' ';
      cp = 0x20;
    } else if (kind === JOINER) {
      if (!contextual) continue;
      const afterNonAscii = hasPrevious && previous > 0x7f;
      previous = cp;
      hasPrevious = true;
      if (!afterNonAscii) continue;
      const next = nextSurvivor(i + 1);
      if (next === null || next <= 0x7f) continue;
      inRun = false;
      out += ch;
      continue;
    }
    previous = cp;
    hasPrevious = true;
    if (profile.collapse) {
      if (isSpace(ch)) {
        white(' ', true);
        continue;
      }
    } else if (ch === '\r' || ch === '\n') {
      white(' ', true);
      continue;
    } else if (ch === '\t') {
      white('  ', false);
      continue;
    } else if (isSpace(ch)) {
      if (out !== '') out += ch;
      inRun = false;
      continue;
    }
    inRun = false;
    out += ch;
  }
  return out;
}

// Steps 7 and 8: structure characters neutralised, curly double quotes straightened.
function writeStructure(text, profile) {
  const fullwidth = profile.apparatus === 'fullwidth';
  const escape = profile.apparatus === 'escape';
  let out = '';
  const n = text.length;
  for (let i = 0; i < n; ++i) {
    const ch = text[i];
    if ((ch === '\u201c' || ch === '\u201d') && profile.quotes) {
      out += '\u2033';
      continue;
    }
    if (escape) {
      if (ch === '*' || ch === '`' || ch === '[' || ch === ']') {
        out += '\\' + ch;
        continue;
      }
      if (ch === '_' && text[i + 1] === '_') {
        out += '\\_\\_';
        ++i;
        continue;
      }
      if (ch === '#') {
        let end = i;
        while (end < n && text[end] === '#') ++end;
        const run = end - i;
        const before = i === 0 || isSpace(lastChar(text, i));
        if (run <= 6 && before && isSpace(firstChar(text, end))) out += '\\';
        out += '#'.repeat(run);
        i = end - 1;
        continue;
      }
      if (ch === '<' || ch === '>' || ch === '|') {
        out += FOLDED_APPARATUS[ch];
        continue;
      }
    }
    if (fullwidth && FOLDED_APPARATUS[ch]) {
      out += FOLDED_APPARATUS[ch];
      continue;
    }
    out += ch;
  }
  return out;
}

function lastChar(text, end) {
  if (end === 0) return undefined;
  const code = text.charCodeAt(end - 1);
  if (code >= 0xdc00 && code <= 0xdfff && end >= 2) return text.slice(end - 2, end);
  return text[end - 1];
}

function firstChar(text, at) {
  if (at >= text.length) return undefined;
  return String.fromCodePoint(text.codePointAt(at));
}

/** `text` cut to `bound` UTF-16 code units, never inside a surrogate pair, ended with "…" when cut. */
export function cutToBound(text, bound) {
  let units = 0;
  for (const ch of text) {
    if (units + ch.length > bound) return text.slice(0, units) + '\u2026';
    units += ch.length;
  }
  return text;
}

// A text already in the shape the steps give back comes back as it is: printable ASCII and the
// dashes, quotes and bullets from U+2010 to U+2027, in words parted by single spaces, holding no
// structure character the profile changes. Each way of treating structure has its pattern, made
// at its first use.
const CHANGED_BY = Object.freeze({ fullwidth: '<>`|*#[]', escape: '<>`|*#[]_', none: '' });
const plainPatterns = new Map();
function plainPattern(apparatus) {
  let pattern = plainPatterns.get(apparatus);
  if (pattern === undefined) {
    const changed = CHANGED_BY[apparatus];
    pattern = null;
    if (changed !== undefined) {
      let kept = '';
      for (let c = 0x21; c < 0x7f; ++c) if (!changed.includes(String.fromCharCode(c))) kept += `\\x${c.toString(16)}`;
      const word = `[${kept}\\u2010-\\u2027]+`;
      pattern = new RegExp(`^${word}(?: ${word})*$`);
    }
    plainPatterns.set(apparatus, pattern);
  }
  return pattern;
}

function trimEndJs(text) {
  return text.replace(/\s+$/u, '');
}

/**
 * `text` made safe under `profile` (a name or one of PROFILES), then, when `bound` is given
 * and the result is longer than that many UTF-16 code units, cut to it and ended with "…". The
 * profile's own bound is not applied by itself: callers pass the bound they want.
 */
export function escapeHumanText(text, profile = 'label', bound = null) {
  const p = typeof profile === 'string' ? PROFILES[profile] : profile;
  const plain = p.collapse && !p.quotes ? plainPattern(p.apparatus) : null;
  if (plain !== null) {
    const whole = String(text ?? '');
    if (plain.test(whole)) return bound === null || bound === undefined ? whole : cutToBound(whole, bound);
  }
  const chars = Array.from(String(text ?? ''));
  let out = stripAndReshape(chars, p);
  if (p.apparatus !== 'none' || p.quotes) out = writeStructure(out, p);
  out = trimEndJs(out);
  return bound === null || bound === undefined ? out : cutToBound(out, bound);
}

/** A label: the profile of one bounded line of guard or status output. */
export function labelText(text, bound = 80) {
  return escapeHumanText(text, 'label', bound);
}

// The command lines of the guards: each command's flags (a value placeholder for those that take
// one), how many positional words it takes (null for any number) and its usage exit code.
export const COMMAND_FLAGS = Object.freeze({
  'brain:adopt': { flags: [['--apply', null], ['--json', null], ['--exclude', '<ids>'], ['--include', '<ids>'], ['--root', '<repo>'], ['--allow-foreign-root', null]], positionals: 0, positionalName: null, refusalExit: 1 },
  'brain:check': { flags: [['--json', null], ['--quiet', null]], positionals: 0, positionalName: null, refusalExit: 1 },
  'brain:check:structure': { flags: [['--json', null]], positionals: null, positionalName: '<brainRoot>', refusalExit: 1 },
  'brain:check:references': { flags: [['--json', null], ['--registry', '<path>'], ['--roots', '<a,b,c>']], positionals: 0, positionalName: null, refusalExit: 1 },
  'brain:check:no-versioning': { flags: [['--json', null]], positionals: null, positionalName: '<root>', refusalExit: 1 },
  'brain:check:skills-router': { flags: [['--json', null], ['--roots', '<a,b>'], ['--repo-only', null]], positionals: 0, positionalName: null, refusalExit: 1 },
  'brain:check:record': { flags: [['--json', null], ['--root', '<repo>']], positionals: 0, positionalName: null, refusalExit: 1 },
  'brain:check:updates': { flags: [['--json', null], ['--quiet', null], ['--force', null]], positionals: 0, positionalName: null, refusalExit: 3 },
  'brain:skills': { flags: [['--json', null], ['--roots', '<a,b>'], ['--repo-only', null]], positionals: 0, positionalName: null, refusalExit: 1 },
});

/** The flag rows of `command`, or null for a command the table does not hold. */
export function commandFlagRows(command) {
  return Object.prototype.hasOwnProperty.call(COMMAND_FLAGS, command) ? COMMAND_FLAGS[command] : null;
}

function editDistance(a, b) {
  const row = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; ++i) {
    let diagonal = row[0];
    row[0] = i;
    for (let j = 1; j <= b.length; ++j) {
      const above = row[j];
      row[j] = Math.min(above + 1, row[j - 1] + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
      diagonal = above;
    }
  }
  return row[b.length];
}

/** The candidate nearest to `typed` by edit distance in UTF-16 units, or '' when none is near. */
export function nearestFrom(typed, candidates) {
  let best = -1;
  let bestDistance = 0;
  let bestLength = 0;
  candidates.forEach((c, k) => {
    const d = editDistance(typed, c);
    if (best < 0 || d < bestDistance) {
      best = k;
      bestDistance = d;
      bestLength = c.length;
    }
  });
  if (best < 0 || bestDistance > Math.max(2, Math.floor(bestLength / 3))) return '';
  return candidates[best];
}

const isFlagToken = (arg) => arg.length > 0 && arg[0] === '-' && arg !== '-' && arg !== '--';
const shown = (token) => escapeHumanText(token, 'label', 200);
const piece = (text) => escapeHumanText(text, 'label', 1000);
const shownPiece = (token) => piece(shown(token));

/**
 * The argument words of `command` read against its flag rows: help asked for, the positional
 * words, the values given and one issue (kind, token, message) per problem, in order.
 */
export function parseCommandArgs(command, args) {
  const contract = commandFlagRows(command);
  const rows = [...contract.flags, ['-h', null], ['--help', null]];
  const result = { command, help: args.some((a) => a === '-h' || a === '--help'), positionals: [], booleans: new Map(), values: new Map(), lists: new Map(), issues: [], refusalExit: contract.refusalExit };
  const occurrences = new Map();
  const add = (kind, token, message) => result.issues.push({ kind, token, message });
  const nextIsValue = (i) => i + 1 < args.length && !isFlagToken(args[i + 1]);
  const spelling = (row) => (row[1] ? `${row[0]} ${row[1]}` : row[0]);
  let i = 0;
  while (i < args.length) {
    const arg = args[i];
    if (!isFlagToken(arg)) {
      result.positionals.push(arg);
      i += 1;
      continue;
    }
    const eq = arg.indexOf('=');
    const name = eq < 0 ? arg : arg.slice(0, eq);
    const attached = eq < 0 ? null : arg.slice(eq + 1);
    const row = rows.find((r) => r[0] === name);
    if (!row) {
      const near = nearestFrom(name, rows.map((r) => r[0]));
      let message = `${shownPiece(name)} is not a flag this command has.`;
      if (near) message += ` ${piece(`Did you mean ${near}?`)}`;
      add('unknown-flag', name, message);
      i += attached === null && nextIsValue(i) ? 2 : 1;
      continue;
    }
    const count = (occurrences.get(name) ?? 0) + 1;
    occurrences.set(name, count);
    if (count > 1) {
      add('repeated-flag', name, `${shownPiece(name)} was given ${piece(String(count))} times; it takes exactly one value.`);
      i += row[1] && attached === null && nextIsValue(i) ? 2 : 1;
      continue;
    }
    if (name === '-h' || name === '--help') {
      i += 1;
      continue;
    }
    if (!row[1]) {
      if (attached === null) {
        result.booleans.set(name, true);
      } else {
        const v = attached.replace(/[A-Z]/g, (c) => c.toLowerCase());
        if (['true', '1', 'yes', 'on'].includes(v)) result.booleans.set(name, true);
        else if (['false', '0', 'no', 'off'].includes(v)) result.booleans.set(name, false);
        else {
          const t = shownPiece(name);
          add('bad-boolean', name, `${t} was given the value ${piece(shown(JSON.stringify(attached)))}, which is neither true nor false. Use ${t} on its own, or omit it.`);
        }
      }
      i += 1;
      continue;
    }
    if (row[1].endsWith('...>')) {
      const values = attached ? [attached] : [];
      let j = i + 1;
      while (j < args.length && !isFlagToken(args[j])) values.push(args[j++]);
      if (values.length === 0) add('missing-value', row[0], `${spelling(row)} needs at least one value, but got none.`);
      else result.lists.set(row[0], values);
      i = j;
      continue;
    }
    let value;
    let next = i + 1;
    if (attached !== null) {
      value = attached;
    } else if (nextIsValue(i)) {
      value = args[i + 1];
      next = i + 2;
    } else {
      const what = i + 1 < args.length ? `the flag '${shown(args[i + 1].split('=')[0])}'` : 'nothing';
      add('missing-value', row[0], `${spelling(row)} needs a value, but got ${piece(what)}.`);
      i = next;
      continue;
    }
    if (value === '') add('empty-value', row[0], `${spelling(row)} was given an empty value. An empty value is not an absent flag \u2014 supply the value, or drop the flag.`);
    else result.values.set(row[0], value);
    i = next;
  }
  const n = contract.positionals;
  if (n !== null && result.positionals.length > n) {
    for (const token of result.positionals.slice(n)) {
      let message;
      if (n === 0) message = `${shownPiece(token)} is not an argument this command takes; it takes flags only.`;
      else message = `${shownPiece(token)} is one argument too many \u2014 this command takes ${piece(n === 1 ? 'one' : String(n))} ${contract.positionalName ?? 'argument'}.`;
      add('stray-positional', token, message);
    }
    result.positionals.length = n;
  }
  result.refused = !result.help && result.issues.length > 0;
  result.boolean = (flag) => result.booleans.get(flag) === true;
  result.value = (flag) => (result.values.has(flag) ? result.values.get(flag) : null);
  return result;
}

// ---------------------------------------------------------------------------------------------
// What the two crossings do to each structure character, measured by running them.

/** How one crossing left one character, in the words a disclosure uses. */
export const APPARATUS_FORMS = Object.freeze(['unchanged', 'backslash-escaped', 'full-width', 'backslash-escaped and full-width', 'varies by context', 'rewritten to a straight double-prime (\u2033)']);

/** The characters probed, each with the texts it is probed in. */
export const APPARATUS_PROBES = Object.freeze([
  ['<', ['a<b']], ['>', ['a>b']], ['`', ['a`b']], ['|', ['a|b']], ['*', ['a*b']], ['#', ['a#b', '#h', 'a # b']],
  ['[', ['a[b']], [']', ['a]b']], ['_', ['a_b', '__x__']], ['\u201c', ['a\u201cb']], ['\u201d', ['a\u201db']],
].map(([ch, texts]) => Object.freeze([ch, Object.freeze(texts)])));

function apparatusForm(ch, out) {
  const curly = ch === '\u201c' || ch === '\u201d';
  const twin = curly ? '\u2033' : FOLDED_APPARATUS[ch] ?? '';
  let folded = false;
  let at = twin === '' ? -1 : out.indexOf(twin);
  if (at >= 0) folded = true;
  else {
    at = out.indexOf(ch);
    if (at < 0) return APPARATUS_FORMS[4];
  }
  if (at > 0 && out[at - 1] === '\\') return folded ? APPARATUS_FORMS[3] : APPARATUS_FORMS[1];
  if (!folded) return APPARATUS_FORMS[0];
  return curly ? APPARATUS_FORMS[5] : APPARATUS_FORMS[2];
}

let rulesTable = null;
/** What a capture does to each probed character as stored, and what a surface then shows of it. */
export function apparatusStages() {
  if (rulesTable) return rulesTable;
  rulesTable = APPARATUS_PROBES.map(([ch, texts]) => {
    const stored = new Set();
    const shown = new Set();
    let agree = true;
    for (const text of texts) {
      const s = escapeHumanText(text, 'capture');
      const v = escapeHumanText(s, 'surface');
      stored.add(apparatusForm(ch, s));
      shown.add(apparatusForm(ch, v));
      agree = agree && s === v;
    }
    const single = (forms) => (forms.size === 1 ? [...forms][0] : APPARATUS_FORMS[4]);
    return { ch, display: ch, stored: single(stored), shown: single(shown), agree };
  });
  return rulesTable;
}

// ---------------------------------------------------------------------------------------------
// The one network resource the kit asks: a repository's releases on the code host.

/** The commands that reach the network, each only when it is run; every other brain command is local. */
export const NETWORK_SURFACES = Object.freeze(['brain:check:updates', 'brain:version --check-updates', 'brain:upgrade']);

/** Where a repository's releases are under the code host's API base, and the two requests made of them. */
export const RELEASE_RESOURCE = Object.freeze({ releases: '/repos/{slug}/releases', latest: '/latest', firstPage: '?per_page=1' });

/** The address of `slug`'s releases at `apiBase`, followed by the request `part` ("latest" or "firstPage") when given. */
export function releaseResourceUrl(apiBase, slug, part = null) {
  return apiBase + RELEASE_RESOURCE.releases.replace('{slug}', () => String(slug)) + (part === null ? '' : RELEASE_RESOURCE[part]);
}

// ---------------------------------------------------------------------------------------------
// The certification claim gate. A sentence that vouches for a repository is enrolled as a claim
// naming the evidence it needs, wording it may never use and, for a sentence about a set, the two
// evidence values that must describe the same set. The gate gives the sentence back unchanged or a
// bracket beginning "[Morvik withheld" that reads as unknown, never as a pass.

export const WITHHELD_PREFIX = '[Morvik withheld';

const HEADLINE_EVIDENCE = ['checksApplicable', 'universe', 'installIntegrity.state', 'installIntegrity.severity'];
const REACH_EVIDENCE = ['reach.declared', 'reach.reached', 'reach.via'];
const COVERAGE_EVIDENCE = ['reading', 'inForce', 'presented'];
/** The wording a capture's disclosure may never use: it would claim a fidelity the boundary does not keep. */
export const CAPTURE_FORBIDDEN = Object.freeze([
  '\\boriginal bytes\\b', '\\bbytes unchanged\\b', '\\bunchanged bytes\\b', '\\bbyte-for-byte\\b', '\\bbyte-identical\\b',
  '\\bexact(?:ly)? (?:the )?original\\b', '\\bverbatim bytes\\b',
]);

/** The certification classes a claim may declare, and those whose withheld claim costs a command its clean result. */
/**
 * The disclosure a block gives of how it reproduces recorded values: its opening lines, a line for
 * each group of structure-opening characters (their stored and shown forms), then its closing
 * lines; `{ledger}` names the record.
 */
export const CAPTURE_DISCLOSURE = Object.freeze({
  opening: Object.freeze([
    'Every value is reproduced semantically from `{ledger}`. Structure-opening characters are',
    'rewritten TWICE \u2014 once when the value is stored in that record, once when it is shown here \u2014 and',
    'the two rewrites do not always match:',
  ]),
  closing: Object.freeze([
    'This is so recorded text cannot re-open or alter the structure it is quoted inside. What you read',
    'is what the person meant; it is not a character-for-character copy of what they typed, and where a',
    'line above says the record holds something else, opening `{ledger}` shows different',
    'characters again for the same value.',
  ]),
});

export const CERTIFICATION_CLASSES = Object.freeze(['certifying', 'informational', 'advisory']);
export const BLOCKING_CERTIFICATION_CLASSES = Object.freeze(['certifying']);

const claimRow = (id, about, required, forbids, extent, certification) => Object.freeze({ id, about, required, forbids, extent, certification });

/** The enrolled claims. */
export const CLAIM_REGISTRY = Object.freeze([
  claimRow('health.headline.clean', 'the green everything-passed headline', HEADLINE_EVIDENCE, [], null, 'certifying'),
  claimRow('health.headline.attention', "the needs-attention headline's none-failed sentence", HEADLINE_EVIDENCE, [], null, 'informational'),
  claimRow('health.check.clean', "this check's all-clear verdict", ['examined', 'failing', 'flagged'], [],
    { of: "the set this check's label names", expected: 'extent.expected', observed: 'extent.observed' }, 'certifying'),
  claimRow('health.nothing-to-fix', 'the nothing-to-fix line', ['checksApplicable', 'headlineState', 'installIntegrity.state'], [], null, 'certifying'),
  claimRow('guards.reach', 'the all-five-guards sentence', REACH_EVIDENCE, [], null, 'informational'),
  claimRow('guards.reach.partial', 'the partial guard-reach sentence', REACH_EVIDENCE, ['\\bfive guards\\b', '\\ball (?:of )?(?:your |the )?guards\\b'], null, 'informational'),
  claimRow('coverage.complete', 'the every-declared-projection-carries-your-record sentence', COVERAGE_EVIDENCE, [],
    { of: 'the declared agent projections', expected: 'extent.declared', observed: 'extent.governed' }, 'certifying'),
  claimRow('coverage.configured', 'the configured-projections-carry-your-record sentence', COVERAGE_EVIDENCE, ['\\ball (?:\\d+ )?declared\\b'],
    { of: 'the projections this repository is configured for', expected: 'extent.configured', observed: 'extent.governed' }, 'certifying'),
  claimRow('capture.reproduction', 'the capture-fidelity disclosure', ['ledgerPath', 'transform.classes', 'transform.stages', 'transform.reason'], CAPTURE_FORBIDDEN,
    { of: 'the characters this boundary transforms', expected: 'transform.touched', observed: 'transform.disclosed' }, 'advisory'),
  claimRow('capture.source-pointer', 'the pointer at your record', ['ledgerPath'], CAPTURE_FORBIDDEN, null, 'advisory'),
  claimRow('record.surfaces-match', 'the surfaces-match-your-record sentence', ['surfacesCompared', 'custodyResolved'], ['\\bthe file matches\\b'], null, 'certifying'),
  claimRow('aggregate.verdict.clean', "brain:check's all-guards-clean verdict", ['guardsRan', 'installVerified'], [], null, 'certifying'),
  claimRow('aggregate.verdict.unverified', "brain:check's integrity-not-verified verdict", ['guardsRan', 'manifestState'], [], null, 'informational'),
  claimRow('surfaces.named-everywhere', 'the named-on-every-projection sentence', ['surfacesNamed'], [], null, 'advisory'),
  claimRow('upgrade.already-current', "the upgrade's byte-for-byte already-current verdict", ['verifiedCount', 'manifestCount'], [], null, 'certifying'),
  claimRow('upgrade.nothing-written', "the upgrade's nothing-was-written sentence", ['wrote'], [], null, 'informational'),
]);

export function claim(id) {
  return CLAIM_REGISTRY.find((row) => row.id === id) ?? null;
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function evidenceStep(value, segment) {
  if (isPlainObject(value)) return Object.prototype.hasOwnProperty.call(value, segment) ? { v: value[segment] } : null;
  if (Array.isArray(value)) {
    const digits = segment.startsWith('+') ? segment.slice(1) : segment;
    if (!/^[0-9]+$/.test(digits)) return null;
    const index = Number(digits);
    return index < value.length ? { v: value[index] } : null;
  }
  return null;
}

function evidenceWalk(value, path) {
  let at = { v: value };
  for (const segment of path.split('.')) {
    at = evidenceStep(at.v, segment);
    if (at === null) return null;
  }
  return at;
}

function readEvidence(evidence, path) {
  const found = evidenceWalk(evidence, path);
  if (found !== null) return found;
  const dot = path.lastIndexOf('.');
  if ((dot < 0 ? path : path.slice(dot + 1)) !== 'length') return null;
  const base = dot < 0 ? { v: evidence } : evidenceWalk(evidence, path.slice(0, dot));
  return base !== null && Array.isArray(base.v) ? { v: base.v.length } : null;
}

function evidencePresent(evidence, path) {
  const found = readEvidence(evidence, path);
  if (found === null || found.v === null || found.v === undefined) return false;
  if (typeof found.v === 'string') return found.v.trim() !== '';
  if (Array.isArray(found.v)) return found.v.length > 0;
  return true;
}

function compactSorted(value) {
  if (Array.isArray(value)) return `[${value.map(compactSorted).join(',')}]`;
  if (isPlainObject(value)) {
    const keys = Object.keys(value).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    return `{${keys.map((k) => `${JSON.stringify(k)}:${compactSorted(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value ?? null);
}

function plainDecimal(x) {
  if (Number.isNaN(x)) return 'NaN';
  if (!Number.isFinite(x)) return x < 0 ? '-Infinity' : 'Infinity';
  if (x === 0) return '0';
  if (Number.isInteger(x) && Math.abs(x) < 1e21) return x.toFixed(0);
  const [mantissa, exp] = Math.abs(x).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const k = digits.length;
  const n = Number(exp) + 1;
  const sign = x < 0 ? '-' : '';
  if (n >= k) return sign + digits + '0'.repeat(n - k);
  if (n > 0) return `${sign}${digits.slice(0, n)}.${digits.slice(n)}`;
  return `${sign}0.${'0'.repeat(-n)}${digits}`;
}

function describeExtent(value) {
  if (Array.isArray(value)) return `${value.length} ${value.length === 1 ? 'item' : 'items'}`;
  if (typeof value === 'number') return plainDecimal(value);
  return compactSorted(value);
}

const sameMember = (a, b) => {
  if ((a !== null && typeof a === 'object') || (b !== null && typeof b === 'object')) return false;
  return a === b;
};

function distinctMembers(array) {
  const kept = [];
  for (const element of array) if (!kept.some((k) => sameMember(k, element))) kept.push(element);
  return kept;
}

function sameExtent(expected, observed) {
  if (Array.isArray(expected) || Array.isArray(observed)) {
    if (!Array.isArray(expected) || !Array.isArray(observed)) return false;
    const a = distinctMembers(expected);
    const b = distinctMembers(observed);
    return a.length === b.length && a.every((m) => b.some((o) => sameMember(m, o)));
  }
  return sameMember(expected, observed);
}

const withheldBracket = (row, why) => `${WITHHELD_PREFIX} ${row.about}: ${why} Treat this as UNKNOWN, not as a pass.]`;

function forbiddenMatch(source, sentence) {
  try {
    return new RegExp(source, 'i').test(sentence);
  } catch {
    return true;
  }
}

/** `sentence` when claim `id` may be made on `evidence`, else the withheld bracket that says why. */
export function renderCatalogueMessage(id, evidenceIn, sentence) {
  const row = claim(id);
  if (row === null) {
    return `${WITHHELD_PREFIX} a certification sentence: "${id}" is not an enrolled claim. This is a fault in the product, not a verdict on your repository.]`;
  }
  const evidence = isPlainObject(evidenceIn) ? evidenceIn : {};
  const missing = row.required.filter((path) => !evidencePresent(evidence, path));
  if (missing.length > 0) return withheldBracket(row, `it requires evidence this command did not hold (${missing.join(', ')}).`);
  for (const source of row.forbids) {
    if (forbiddenMatch(source, sentence)) return withheldBracket(row, `the sentence carries wording this claim may not use (${source}).`);
  }
  if (row.extent !== null) {
    const { of, expected, observed } = row.extent;
    const absent = [expected, observed].filter((path) => !evidencePresent(evidence, path));
    if (absent.length > 0) return withheldBracket(row, `it quantifies over ${of} and this command did not supply the extent (${absent.join(', ')}).`);
    const e = readEvidence(evidence, expected).v;
    const o = readEvidence(evidence, observed).v;
    if (!sameExtent(e, o)) {
      return withheldBracket(row, `it speaks for ${of} \u2014 ${describeExtent(e)} \u2014 and the evidence covers ${describeExtent(o)}. A verdict over one set may not be stated about another.`);
    }
  }
  return sentence;
}

/** What a rendered claim costs the command: only a blocking consequence carries a reason. */
export function claimConsequence(id, rendered) {
  const c = { id, enrolled: false, withheld: rendered.startsWith(WITHHELD_PREFIX), certification: null, blocking: false, reason: null };
  const row = claim(id);
  if (row === null) {
    c.blocking = true;
    c.reason = `"${id}" is not an enrolled claim, so no consequence was declared for it. An unreviewed claim cannot license a clean result.`;
    return c;
  }
  c.enrolled = true;
  c.certification = row.certification;
  const cls = row.certification;
  if (!CERTIFICATION_CLASSES.includes(cls)) {
    c.blocking = true;
    c.reason = `"${id}" declares no recognised certification class (got ${cls ? JSON.stringify(cls) : 'null'}). A claim whose cost nobody declared cannot license a clean result.`;
  } else if (BLOCKING_CERTIFICATION_CLASSES.includes(cls) && c.withheld) {
    c.blocking = true;
    c.reason = `the "${id}" certification was withheld, so this command cannot represent this repository as clean. ${rendered}`.trim();
  }
  return c;
}

/** The blocking consequences of [id, rendered] pairs, in order. */
export function claimConsequences(rendered) {
  return rendered.map(([id, text]) => claimConsequence(id, text)).filter((c) => c.blocking);
}
