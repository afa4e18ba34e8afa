// The decisions ledger's grammar: the text rules every governed token passes through, the
// Markdown block scan that decides what a reader sees, the record headings and fields, end dates
// and the rules of identity and standing that say which commitments bind. The same reading the
// morvik engine makes, so the two never disagree about what a ledger says. Every function is pure.

// ---------------------------------------------------------------------------------------------
// Character sets and the text rules.

// Each test of one character against a Unicode property is made when it is first asked: V8 builds
// a property's set of characters as it reads a pattern, so a literal would cost every load of this
// module all eight sets, most of which a reading of ASCII text never asks for.
const propertyTest = (property) => {
  let pattern = null;
  return { test: (ch) => (pattern ??= new RegExp(`^\\p{${property}}$`, 'u')).test(ch) };
};
const RE_DEFAULT_IGNORABLE = propertyTest('Default_Ignorable_Code_Point');
const RE_CF = propertyTest('Cf');
const RE_ZS = propertyTest('Zs');
const RE_ND = propertyTest('Nd');
const RE_LETTER = propertyTest('L');
const RE_NUMBER = propertyTest('N');
const RE_MARK = propertyTest('M');
const RE_PC = propertyTest('Pc');

const DASHES = new Set([
  0x002d, 0x058a, 0x05be, 0x1400, 0x1806, 0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015, 0x2053, 0x207b, 0x208b, 0x2212,
  0x2e17, 0x2e1a, 0x2e3a, 0x2e3b, 0x2e40, 0x2e5d, 0x301c, 0x3030, 0x30a0, 0xfe31, 0xfe32, 0xfe58, 0xfe63, 0xff0d, 0x10d6e,
  0x10ead,
]);
const SEPARATORS = new Set([0x2014, 0x2013, 0x2015, 0x2212, 0x2e3a, 0x2e3b, 0xff0d, 0x2d, 0x3a]);

const cp = (ch) => ch.codePointAt(0);
const isSpaceOrTab = (ch) => ch === ' ' || ch === '\t';

/** CommonMark's white space: tab, line feed, line tabulation, form feed, carriage return, space. */
export const CM_WHITESPACE = Object.freeze(['\t', '\n', '\v', '\f', '\r', ' ']);

// CM_WHITESPACE by character code, all of its characters being below U+0080.
const CM_SPACE_CODES = new Uint8Array(0x80);
for (const ch of CM_WHITESPACE) CM_SPACE_CODES[ch.charCodeAt(0)] = 1;

export function isCmSpace(ch) {
  if (typeof ch !== 'string' || ch.length !== 1) return false;
  const c = ch.charCodeAt(0);
  return c < 0x80 && CM_SPACE_CODES[c] === 1;
}

/** The CommonMark set plus what String.prototype.trim removes; not U+0085. */
export function isJsSpace(ch) {
  const c = cp(ch);
  if (c < 0x80) return isCmSpace(ch);
  return isJsSpaceCode(c);
}

// isJsSpace of the character whose code is `c`.
function isJsSpaceCode(c) {
  if (c < 0x80) return CM_SPACE_CODES[c] === 1;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 || c === 0x202f ||
    c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

export function isInvisible(ch) {
  const c = cp(ch);
  if (c < 0xad) return false;
  return c === 0x2800 || RE_DEFAULT_IGNORABLE.test(ch) || RE_CF.test(ch);
}

export function isPerceivedGap(ch) {
  const c = cp(ch);
  if (c < 0x80) return ch === ' ';
  return c === 0x2028 || c === 0x2029 || c === 0x1680 || RE_ZS.test(ch);
}

export function isDash(ch) {
  return DASHES.has(cp(ch));
}

export function isSeparator(ch) {
  return ch !== undefined && SEPARATORS.has(cp(ch));
}

export function isDecimalDigit(ch) {
  const c = cp(ch);
  if (c < 0x80) return c >= 0x30 && c <= 0x39;
  return RE_ND.test(ch);
}

/** For a decimal digit of any script, the ASCII digit of its value; the character itself otherwise. */
export function asciiDigitOf(ch) {
  const c = cp(ch);
  if (c < 0x80 || !RE_ND.test(ch)) return ch;
  let below = 0;
  while (c - below > 0 && RE_ND.test(String.fromCodePoint(c - below - 1))) ++below;
  return String.fromCharCode(0x30 + (below % 10));
}

function trimBy(text, inSet) {
  const chars = Array.from(text);
  let a = 0;
  let b = chars.length;
  while (a < b && inSet(chars[a])) ++a;
  while (b > a && inSet(chars[b - 1])) --b;
  return a === 0 && b === chars.length ? text : chars.slice(a, b).join('');
}

function collapseBy(text, inSet) {
  let out = '';
  let inRun = false;
  for (const ch of text) {
    if (inSet(ch)) {
      if (!inRun) out += ' ';
      inRun = true;
    } else {
      out += ch;
      inRun = false;
    }
  }
  return out;
}

const ASCII_PLAIN = /^[\x21-\x7e ]*$/;

// String.prototype.trim removes exactly this set (white space and line terminators), in one pass
// from each end; a pattern anchored at the end is tried at every run of white space in the text.
export function trimJs(text) {
  return text.trim();
}
export function cmTrim(text) {
  let a = 0;
  let b = text.length;
  while (a < b && isCmSpace(text[a])) ++a;
  while (b > a && isCmSpace(text[b - 1])) --b;
  return a === 0 && b === text.length ? text : text.slice(a, b);
}
export function collapseCm(text) {
  if (!/[\t\n\v\f\r]|  /.test(text)) return text;
  return text.replace(/[\t\n\v\f\r ]+/g, ' ');
}
// White space other than a single space, or two spaces in a row: what collapseJs changes.
const COLLAPSIBLE_JS = /[\t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]|  /;

export function collapseJs(text) {
  if (!COLLAPSIBLE_JS.test(text)) return text;
  return text.replace(/[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/g, ' ');
}
export function deleteInvisibles(text) {
  if (ASCII_PLAIN.test(text)) return text;
  let out = '';
  for (const ch of text) if (!isInvisible(ch)) out += ch;
  return out;
}
export function hasLineSeparator(text) {
  // Two searches for one unit each run faster over a whole ledger than one pattern of both.
  return text.includes('\u2028') || text.includes('\u2029');
}

/**
 * The fold every governed token passes through: invisible characters deleted, NFKC, every dash
 * made "-", every decimal digit made ASCII, gaps and CommonMark white space collapsed, trimmed.
 */
// Printable ASCII, spaces, en and em dashes and curly quotes: no fold changes these but the dashes,
// each "-", and none is white space but the space.
const PLAIN_PROSE = /^[\x20-\x7e\u2013\u2014\u2018\u2019\u201c\u201d]*$/;

export function ledgerMatchKey(text) {
  if (PLAIN_PROSE.test(text)) {
    const dashed = text.includes('\u2013') || text.includes('\u2014') ? text.replace(/[\u2013\u2014]/g, '-') : text;
    if (!dashed.includes('  ') && !dashed.startsWith(' ') && !dashed.endsWith(' ')) return dashed;
    return dashed.replace(/ +/g, ' ').replace(/^ | $/g, '');
  }
  let folded = '';
  for (const ch of deleteInvisibles(text).normalize('NFKC')) folded += isDash(ch) ? '-' : asciiDigitOf(ch);
  return cmTrim(collapseCm(collapseBy(folded, isPerceivedGap)));
}

/** The identity form of a token: the match key, trimmed, upper-cased. */
export function ledgerCompareKey(text) {
  return trimJs(ledgerMatchKey(text)).toUpperCase();
}

const REFERENCES = new Map([
  ['amp', '&'], ['lt', '<'], ['gt', '>'], ['quot', '"'], ['apos', "'"], ['nbsp', '\u00a0'], ['mdash', '\u2014'],
  ['ndash', '\u2013'], ['horbar', '\u2015'], ['dash', '\u2010'], ['hyphen', '\u2010'], ['minus', '\u2212'],
  ['colon', ':'], ['period', '.'], ['comma', ','], ['num', '#'], ['ast', '*'], ['lowbar', '_'], ['grave', '`'],
  ['sol', '/'], ['bsol', '\\'], ['lpar', '('], ['rpar', ')'], ['lsqb', '['], ['rsqb', ']'], ['semi', ';'],
  ['excl', '!'], ['quest', '?'], ['equals', '='], ['plus', '+'], ['commat', '@'], ['dollar', '$'], ['percnt', '%'],
]);

const isAsciiAlpha = (ch) => ch !== undefined && /^[A-Za-z]$/.test(ch);
const isAsciiDigit = (ch) => ch !== undefined && ch >= '0' && ch <= '9' && ch.length === 1;
const isAsciiAlnum = (ch) => isAsciiAlpha(ch) || isAsciiDigit(ch);
const isHexDigit = (ch) => ch !== undefined && /^[0-9A-Fa-f]$/.test(ch);

// The length of the character reference at text[i] ("&") and its character, or length 0.
function referenceAt(text, i) {
  const n = text.length;
  let j = i + 1;
  if (j < n && text[j] === '#') {
    ++j;
    const hex = j < n && (text[j] === 'x' || text[j] === 'X');
    if (hex) ++j;
    const digitsStart = j;
    let value = 0;
    while (j < n && (hex ? isHexDigit(text[j]) : isAsciiDigit(text[j])) && j - digitsStart < (hex ? 6 : 7)) {
      value = value * (hex ? 16 : 10) + parseInt(text[j], 16);
      ++j;
    }
    if (j === digitsStart || j >= n || text[j] !== ';') return [0, null];
    const length = j + 1 - i;
    if (value === 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return [length, null];
    return [length, String.fromCodePoint(value)];
  }
  if (j >= n || !isAsciiAlpha(text[j])) return [0, null];
  const nameStart = j;
  while (j < n && isAsciiAlnum(text[j]) && j - nameStart < 32) ++j;
  if (j - nameStart < 2 || j >= n || text[j] !== ';') return [0, null];
  return [j + 1 - i, REFERENCES.get(text.slice(nameStart, j)) ?? null];
}

function decodeReferences(text) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    if (text[i] === '&') {
      const [length, ch] = referenceAt(text, i);
      if (length > 0) {
        out += ch ?? text.slice(i, i + length);
        i += length;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

function replaceBracketed(text, match) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    if (text[i] === '[') {
      const m = match(i);
      if (m) {
        out += text.slice(i + 1, m.groupEnd);
        i = m.end;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

function closingBracket(text, i) {
  for (let j = i + 1; j < text.length; ++j) {
    if (text[j] === ']') return j;
    if (text[j] === '[') return -1;
  }
  return -1;
}

function unwrapLinksOnce(text) {
  const a = replaceBracketed(text, (i) => {
    const close = closingBracket(text, i);
    if (close < 0 || close + 1 >= text.length || text[close + 1] !== '(') return null;
    let j = close + 2;
    while (j < text.length) {
      if (text[j] === ')') return { groupEnd: close, end: j + 1 };
      if (text[j] === '(') {
        let k = j + 1;
        while (k < text.length && text[k] !== '(' && text[k] !== ')') ++k;
        if (k >= text.length || text[k] !== ')') return null;
        j = k + 1;
        continue;
      }
      ++j;
    }
    return null;
  });
  const b = replaceBracketed(a, (i) => {
    const close = closingBracket(a, i);
    if (close < 0 || close + 1 >= a.length || a[close + 1] !== '[') return null;
    const second = closingBracket(a, close + 1);
    if (second < 0) return null;
    return { groupEnd: close, end: second + 1 };
  });
  return replaceBracketed(b, (i) => {
    const close = closingBracket(b, i);
    if (close < 0 || close === i + 1) return null;
    return { groupEnd: close, end: close + 1 };
  });
}

const isAsciiPunctuation = (ch) => ch !== undefined && /^[!-/:-@[-`{-~]$/.test(ch);

function tagAt(text, i) {
  const n = text.length;
  let j = i + 1;
  if (j < n && text[j] === '/') ++j;
  if (j >= n || !isAsciiAlpha(text[j])) return 0;
  ++j;
  while (j < n && (isAsciiAlnum(text[j]) || text[j] === '-')) ++j;
  if (j < n && isJsSpace(text[j])) {
    let k = j + 1;
    while (k < n && text[k] !== '<' && text[k] !== '>') ++k;
    return k < n && text[k] === '>' ? k + 1 - i : 0;
  }
  if (j < n && text[j] === '/') ++j;
  return j < n && text[j] === '>' ? j + 1 - i : 0;
}

/** `text` without inline HTML tags and without "*", "_", "~" and "`", trimmed. */
export function stripInlineDecoration(text) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === '<') {
      const length = tagAt(text, i);
      if (length) {
        i += length;
        continue;
      }
    }
    if (c !== '*' && c !== '_' && c !== '~' && c !== '`') out += c;
    ++i;
  }
  return trimJs(out);
}

/** What a reader sees of a piece of inline Markdown. */
export function plainInlineText(text) {
  if (/[&[\\]/.test(text)) {
    let s = text.includes('&') ? decodeReferences(text) : text;
    if (s.includes('!')) {
      let shown = '';
      for (let i = 0; i < s.length; ++i) if (!(s[i] === '!' && s[i + 1] === '[')) shown += s[i];
      s = shown;
    }
    for (let pass = 0; pass < 4 && s.includes('['); ++pass) {
      const next = unwrapLinksOnce(s);
      if (next === s) break;
      s = next;
    }
    if (s.includes('\\')) {
      let unescaped = '';
      for (let i = 0; i < s.length; ++i) {
        if (s[i] === '\\' && i + 1 < s.length && isAsciiPunctuation(s[i + 1])) {
          unescaped += s[i + 1];
          ++i;
        } else {
          unescaped += s[i];
        }
      }
      s = unescaped;
    }
    return stripInlineDecoration(s);
  }
  if (/[<*_~`]/.test(text)) return stripInlineDecoration(text);
  return trimJs(text);
}

/** The first `n` UTF-16 units of a text; a lone half of a cut pair becomes U+FFFD. */
export function utf16Prefix(text, n) {
  if (text.length <= n) return text;
  const code = text.charCodeAt(n - 1);
  if (n > 0 && code >= 0xd800 && code <= 0xdbff) return text.slice(0, n - 1) + '\ufffd';
  return text.slice(0, n);
}

// ---------------------------------------------------------------------------------------------
// Block openers.

const isBlank = (text) => /^[ \t]*$/.test(text);
const asciiLower = (text) => text.replace(/[A-Z]/g, (c) => c.toLowerCase());

const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'base', 'basefont', 'blockquote', 'body', 'caption', 'center', 'col', 'colgroup', 'dd',
  'details', 'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form', 'frame',
  'frameset', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'head', 'header', 'hr', 'html', 'iframe', 'legend', 'li', 'link',
  'main', 'menu', 'menuitem', 'nav', 'noframes', 'ol', 'optgroup', 'option', 'p', 'param', 'search', 'section',
  'summary', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'title', 'tr', 'track', 'ul',
]);
const RAW_TEXT_TAGS = new Set(['script', 'pre', 'style', 'textarea']);

function nameRun(body, i) {
  let j = i;
  while (j < body.length && isAsciiAlnum(body[j])) ++j;
  return body.slice(i, j);
}

function skipSpacesTabs(s, i) {
  while (i < s.length && isSpaceOrTab(s[i])) ++i;
  return i;
}

function openTagEnd(body) {
  const n = body.length;
  if (n < 3 || body[0] !== '<' || !isAsciiAlpha(body[1])) return 0;
  let i = 2;
  while (i < n && (isAsciiAlnum(body[i]) || body[i] === '-')) ++i;
  for (;;) {
    const afterSpace = skipSpacesTabs(body, i);
    if (afterSpace === i || afterSpace >= n) break;
    const first = body[afterSpace];
    if (!(isAsciiAlpha(first) || first === '_' || first === ':')) break;
    let j = afterSpace + 1;
    while (j < n && (isAsciiAlnum(body[j]) || '_.:-'.includes(body[j]))) ++j;
    let k = skipSpacesTabs(body, j);
    if (k < n && body[k] === '=') {
      k = skipSpacesTabs(body, k + 1);
      let valueEnd = 0;
      if (k < n && (body[k] === '"' || body[k] === "'")) {
        const close = body.indexOf(body[k], k + 1);
        if (close >= 0) valueEnd = close + 1;
      } else {
        let v = k;
        while (v < n && !(isSpaceOrTab(body[v]) || `"'=<>\``.includes(body[v]))) ++v;
        if (v > k) valueEnd = v;
      }
      if (valueEnd !== 0) j = valueEnd;
    }
    i = j;
  }
  i = skipSpacesTabs(body, i);
  if (i < n && body[i] === '/') ++i;
  return i < n && body[i] === '>' ? i + 1 : 0;
}

function closingTagEnd(body) {
  const n = body.length;
  if (n < 4 || body[0] !== '<' || body[1] !== '/' || !isAsciiAlpha(body[2])) return 0;
  let i = 3;
  while (i < n && (isAsciiAlnum(body[i]) || body[i] === '-')) ++i;
  i = skipSpacesTabs(body, i);
  return i < n && body[i] === '>' ? i + 1 : 0;
}

const prefixDetail = (body) => `a raw HTML block (${utf16Prefix(trimJs(body), 40)})`;

export function fenceOpener(body) {
  const c = body[0];
  if (c !== '`' && c !== '~') return null;
  let run = 0;
  while (run < body.length && body[run] === c) ++run;
  if (run < 3) return null;
  if (c === '`' && body.indexOf('`', run) >= 0) return null;
  return { fenceChar: c, length: run };
}

export function readAtxHeading(chars) {
  let level = 0;
  while (level < chars.length && chars[level] === '#') ++level;
  if (level < 1 || level > 6) return null;
  if (level === chars.length) return { level, content: '' };
  if (!isSpaceOrTab(chars[level])) return null;
  // The content between the spaces and tabs that open and close it.
  let first = level;
  let end = chars.length;
  while (first < end && isSpaceOrTabCode(chars.charCodeAt(first))) ++first;
  while (end > first && isSpaceOrTabCode(chars.charCodeAt(end - 1))) --end;
  return { level, content: chars.slice(first, end) };
}

const isSpaceOrTabCode = (c) => c === 0x20 || c === 0x09;

export function atxHeadingText(content) {
  let end = content.length;
  while (end > 0 && isSpaceOrTab(content[end - 1])) --end;
  let hashes = end;
  while (hashes > 0 && content[hashes - 1] === '#') --hashes;
  if (hashes < end) {
    let gap = hashes;
    while (gap > 0 && isSpaceOrTab(content[gap - 1])) --gap;
    if (gap < hashes) content = content.slice(0, gap);
  }
  return trimJs(content);
}

export function isThematicBreak(body) {
  const c = body[0];
  if (c !== '*' && c !== '-' && c !== '_') return false;
  let count = 0;
  for (const x of body) {
    if (x === c) ++count;
    else if (!isSpaceOrTab(x)) return false;
  }
  return count >= 3;
}

export function setextUnderline(body) {
  const c = body[0];
  if (c !== '=' && c !== '-') return null;
  let run = 0;
  while (run < body.length && body[run] === c) ++run;
  if (!isBlank(body.slice(run))) return null;
  return c === '=' ? 1 : 2;
}

export function listMarker(body, paragraphOpen) {
  if (body.length === 0) return null;
  if (body[0] === '-' || body[0] === '+' || body[0] === '*') {
    if (body.length > 1 && !isSpaceOrTab(body[1])) return null;
    if (paragraphOpen && isBlank(body.slice(1))) return null;
    return 1;
  }
  let digits = 0;
  while (digits < body.length && isAsciiDigit(body[digits])) ++digits;
  if (digits < 1 || digits > 9 || digits >= body.length) return null;
  if (body[digits] !== '.' && body[digits] !== ')') return null;
  if (digits + 1 < body.length && !isSpaceOrTab(body[digits + 1])) return null;
  if (paragraphOpen) {
    if (isBlank(body.slice(digits + 1))) return null;
    if (!/^0*1$/.test(body.slice(0, digits))) return null;
  }
  return digits + 1;
}

export function htmlOpener(body, paragraphOpen) {
  if (body[0] !== '<') return null;
  const literal = (text) => ({ kind: 'literal', literal: text });
  if (body.startsWith('<![CDATA[')) {
    return { kind: 'html-block', detail: 'a CDATA section', closer: literal(']]>'), endsOnBlank: false, visibility: 'hidden' };
  }
  if (body.startsWith('<!--')) {
    return { kind: 'html-comment', detail: 'an HTML comment', closer: literal('-->'), endsOnBlank: false, visibility: 'hidden' };
  }
  if (body.startsWith('<?')) {
    return { kind: 'html-block', detail: 'a processing instruction', closer: literal('?>'), endsOnBlank: false, visibility: 'hidden' };
  }
  if (body.length > 2 && body[1] === '!' && isAsciiAlpha(body[2])) {
    return { kind: 'html-block', detail: 'an HTML declaration', closer: literal('>'), endsOnBlank: false, visibility: 'hidden' };
  }
  const endsName = (i, slashGt) => {
    if (i >= body.length) return true;
    const c = body[i];
    if (c === ' ' || c === '\t' || c === '>') return true;
    return slashGt && c === '/' && body[i + 1] === '>';
  };
  {
    const name = nameRun(body, 1);
    const lower = asciiLower(name);
    if (RAW_TEXT_TAGS.has(lower) && endsName(1 + name.length, false)) {
      const shown = lower === 'pre' || lower === 'textarea';
      return {
        kind: 'html-block',
        detail: `a raw HTML block (<${lower}>)`,
        closer: { kind: 'raw-text-end-tag' },
        endsOnBlank: false,
        visibility: shown ? 'visible-literal' : 'hidden',
      };
    }
  }
  {
    const at = body[1] === '/' ? 2 : 1;
    const name = nameRun(body, at);
    if (name !== '' && BLOCK_TAGS.has(asciiLower(name)) && endsName(at + name.length, true)) {
      return { kind: 'html-block', detail: prefixDetail(body), closer: { kind: 'blank-line' }, endsOnBlank: true, visibility: 'visible-literal' };
    }
  }
  if (!paragraphOpen) {
    let end = openTagEnd(body);
    if (end === 0) end = closingTagEnd(body);
    if (end !== 0 && isBlank(body.slice(end))) {
      return { kind: 'html-block', detail: prefixDetail(body), closer: { kind: 'blank-line' }, endsOnBlank: true, visibility: 'visible-literal' };
    }
  }
  return null;
}

export function htmlBlockCloses(closer, rest) {
  if (closer.kind === 'literal') return rest.includes(closer.literal);
  if (closer.kind === 'raw-text-end-tag') return /<\/(script|pre|style|textarea)>/i.test(rest.replace(/[^\x00-\x7f]/g, '\u0000'));
  return false;
}

/** Reads one link reference definition at `position`; the position past it, or null. */
export function consumeLinkDefinition(text, position) {
  const n = text.length;
  let pos = position;
  for (let spaces = 0; spaces < 3 && pos < n && text[pos] === ' '; ++spaces) ++pos;
  if (pos >= n || text[pos] !== '[') return null;
  ++pos;
  let label = '';
  let labelLength = 0;
  for (;;) {
    if (pos >= n) return null;
    let c = text[pos];
    if (c === ']') break;
    if (c === '[') return null;
    let step = 1;
    if (c === '\\' && pos + 1 < n) {
      c = text[pos + 1];
      step = 2;
    }
    if (labelLength >= 1000) return null;
    label += c;
    ++labelLength;
    pos += step;
  }
  ++pos;
  if (trimJs(label) === '' || pos >= n || text[pos] !== ':') return null;
  ++pos;
  let seenLf = false;
  while (pos < n && (isSpaceOrTab(text[pos]) || text[pos] === '\n')) {
    if (text[pos] === '\n') {
      if (seenLf) return null;
      seenLf = true;
    }
    ++pos;
  }
  if (pos >= n) return null;
  if (text[pos] === '<') {
    ++pos;
    for (;;) {
      if (pos >= n) return null;
      const c = text[pos];
      if (c === '\n' || c === '<') return null;
      if (c === '>') {
        ++pos;
        break;
      }
      pos += c === '\\' ? 2 : 1;
    }
  } else {
    const start = pos;
    let open = 0;
    while (pos < n) {
      const code = text.charCodeAt(pos);
      const c = text[pos];
      if (code <= 32 || code === 127) break;
      if (c === '\\') {
        pos = Math.min(pos + 2, n);
        continue;
      }
      if (c === '(') ++open;
      if (c === ')') {
        if (open === 0) break;
        --open;
      }
      ++pos;
    }
    if (pos === start) return null;
  }
  const destinationEnd = Math.min(pos, n);
  const restOfLineBlank = (from) => {
    const k = skipSpacesTabs(text, from);
    if (k >= n) return n;
    if (text[k] === '\n') return k + 1;
    return null;
  };
  let q = destinationEnd;
  let lf = false;
  let secondLf = false;
  while (q < n && (isSpaceOrTab(text[q]) || text[q] === '\n')) {
    if (text[q] === '\n') {
      if (lf) {
        secondLf = true;
        break;
      }
      lf = true;
    }
    ++q;
  }
  if (!secondLf && q > destinationEnd && q < n && (text[q] === '"' || text[q] === "'" || text[q] === '(')) {
    const open = text[q];
    const close = open === '(' ? ')' : open;
    let r = q + 1;
    let closed = false;
    while (r < n) {
      const c = text[r];
      if (c === '\n' && text[r + 1] === '\n') break;
      if (c === '\\') {
        r += 2;
        continue;
      }
      if (open === '(' && c === '(') break;
      if (c === close) {
        closed = true;
        ++r;
        break;
      }
      ++r;
    }
    if (closed) {
      const end = restOfLineBlank(r);
      if (end !== null) return end;
    }
  }
  return restOfLineBlank(destinationEnd);
}

/** `text` after the link reference definitions at its start (at most 64). */
export function afterLinkDefinitions(text) {
  let pos = 0;
  for (let i = 0; i < 64; ++i) {
    const next = consumeLinkDefinition(text, pos);
    if (next === null || next <= pos) break;
    pos = next;
  }
  return text.slice(pos);
}

// ---------------------------------------------------------------------------------------------
// The block scan.

const UNTERMINATED = ', UNTERMINATED, which runs to the end of the file';
const nextTabStop = (column) => (Math.floor(column / 4) + 1) * 4;

function isFrontMatterDelimiter(line, dots) {
  const dashes = line.startsWith('---');
  if (!dashes && !(dots && line.startsWith('...'))) return false;
  return isBlank(line.slice(3));
}

// More lines than any text holds; kept a small integer, as every count of lines is.
const ALL_LINES = 2 ** 30;

/**
 * The lines of a text, split at LF, CR and CR LF: line k runs from `starts[k]` to `ends[k]`, its
 * break left out; a text ending with a break ends with an empty line. Only the positions are kept:
 * a line's text is cut from the source when it is asked for. With a `limit`, only the first
 * `limit` lines are split, and the text past the break that ends the last of them is not looked at
 * for breaks.
 */
export class TextLines {
  constructor(source, limit = ALL_LINES) {
    this.source = source;
    let count = 1;
    let lf = source.indexOf('\n');
    for (; lf >= 0 && count < limit; lf = source.indexOf('\n', lf + 1)) ++count;
    // The lines asked for lie before the line feed that ends the last of them, and carriage returns
    // only make them shorter: one past it does not count.
    const cr = source.indexOf('\r');
    const crs = cr >= 0 && (lf < 0 || cr < lf);
    if (crs) {
      for (let at = cr; at >= 0; at = source.indexOf('\r', at + 1)) if (source.charCodeAt(at + 1) !== 10) ++count;
      count = Math.min(count, limit);
    }
    this.count = count;
    this.starts = new Int32Array(count);
    this.ends = new Int32Array(count);
    let start = 0;
    let k = 0;
    if (!crs) {
      for (let at = source.indexOf('\n'); at >= 0 && k < count - 1; at = source.indexOf('\n', at + 1)) {
        this.starts[k] = start;
        this.ends[k++] = at;
        start = at + 1;
      }
    } else {
      for (let i = 0; i < source.length && k < count - 1; ++i) {
        const c = source.charCodeAt(i);
        if (c !== 10 && c !== 13) continue;
        this.starts[k] = start;
        this.ends[k++] = i;
        if (c === 13 && source.charCodeAt(i + 1) === 10) ++i;
        start = i + 1;
      }
    }
    // The last line runs to its break: the end of the text unless a limit stopped the split.
    let end = start;
    if (!crs) end = source.indexOf('\n', start);
    else while (end < source.length && source.charCodeAt(end) !== 10 && source.charCodeAt(end) !== 13) ++end;
    this.starts[k] = start;
    this.ends[k] = end < 0 ? source.length : end;
  }

  /** The text of line k. */
  at(k) {
    return this.source.slice(this.starts[k], this.ends[k]);
  }
}

/** Splits a text at LF, CR and CR LF into its `TextLines`. */
export function splitLines(text) {
  return new TextLines(text);
}

// The key open() keeps the container of a list item at column 2 inside nothing by (parent 0,
// column 2, not a quote).
const TOP_LIST_ITEM = 2 * 2;

/** The kinds of block the scan gives a line, by the code it keeps for each. */
export const BLOCK_KINDS = Object.freeze(['blank', 'paragraph', 'atx-heading', 'setext-underline', 'thematic-break', 'fence', 'fenced-code', 'indented-code', 'html']);
const [BLANK, PARAGRAPH, ATX_HEADING, SETEXT_UNDERLINE, THEMATIC_BREAK, FENCE, FENCED_CODE, INDENTED_CODE, HTML] = BLOCK_KINDS.keys();

// The visibility words of VISIBILITY (below), by the code the scan keeps for each.
const VISIBILITY_WORDS = Object.freeze(['governing', 'visible-non-governing', 'visible-literal', 'hidden', 'ambiguous']);
const [GOVERNING, VISIBLE_NON_GOVERNING, VISIBLE_LITERAL, HIDDEN, AMBIGUOUS] = VISIBILITY_WORDS.keys();
const visibilityCode = (word) => VISIBILITY_WORDS.indexOf(word);

/**
 * The block each line of a text stands in, one per line, kept as codes beside the line positions:
 * its kind, what a reader sees of it, where its content starts, the containers open around it,
 * the inert region it lies in, and whether it continues an open paragraph. The visible content of
 * a line is its block's content with the inline comments a document scan found cut out.
 */
export class ScannedLines {
  constructor(lines) {
    const n = lines.count;
    this.source = lines.source;
    this.count = n;
    this.starts = lines.starts;
    this.ends = lines.ends;
    // The six codes of a line share one buffer: a scan of a few lines makes one, not six.
    const buffer = new ArrayBuffer(15 * n);
    this.contentStarts = new Int32Array(buffer, 0, n);
    // Container keys and inert causes by number; 0 is no container and no cause.
    this.containerIds = new Int32Array(buffer, 4 * n, n);
    this.causeIds = new Int32Array(buffer, 8 * n, n);
    this.kinds = new Uint8Array(buffer, 12 * n, n);
    this.visibilities = new Uint8Array(buffer, 13 * n, n);
    this.opens = new Uint8Array(buffer, 14 * n, n);
    this.containerKeys = [''];
    this.causes = [null];
    // The visible content of the lines an inline comment cuts, by line.
    this.cut = null;
  }

  text(k) {
    return this.source.slice(this.starts[k], this.ends[k]);
  }

  start(k) {
    return this.starts[k];
  }

  end(k) {
    return this.ends[k];
  }

  kind(k) {
    return BLOCK_KINDS[this.kinds[k]];
  }

  visibility(k) {
    return VISIBILITY_WORDS[this.visibilities[k]];
  }

  containers(k) {
    return this.containerKeys[this.containerIds[k]];
  }

  /** The cause `{ kind, detail }` of the inert region line k lies in, or null. */
  inert(k) {
    return this.causes[this.causeIds[k]];
  }

  isInert(k) {
    return this.causeIds[k] !== 0;
  }

  paragraphOpen(k) {
    return this.opens[k] === 1;
  }

  contentStart(k) {
    return this.contentStarts[k];
  }

  /** The content of line k's block: the line past its container markers. */
  blockContent(k) {
    return this.source.slice(this.contentStarts[k], this.ends[k]);
  }

  /** What a reader sees of line k's block: its content without the inline comments in it. */
  content(k) {
    if (this.cut !== null) {
      const cut = this.cut.get(k);
      if (cut !== undefined) return cut;
    }
    return this.source.slice(this.contentStarts[k], this.ends[k]);
  }

  /** Line k's block as one object: `{ content, contentStart, containers, inert, paragraphOpen, kind, visibility }`. */
  block(k) {
    return {
      content: this.blockContent(k),
      contentStart: this.contentStarts[k],
      containers: this.containers(k),
      inert: this.inert(k),
      paragraphOpen: this.paragraphOpen(k),
      kind: this.kind(k),
      visibility: this.visibility(k),
    };
  }

  /** Line k as one object: `{ text, block, content, start, end }`. */
  line(k) {
    return { text: this.text(k), block: this.block(k), content: this.content(k), start: this.starts[k], end: this.ends[k] };
  }
}

// The characters a block opener may open with: a fence's "`" and "~", an ATX heading's "#", raw
// HTML's "<", a block quote's ">", a setext underline's "=" and "-", a thematic break's "*", "-"
// and "_", a list marker's "-", "+", "*" and digits.
const OPENS_A_BLOCK = new Uint8Array(128);
for (const c of '`~#<>=-*_+0123456789') OPENS_A_BLOCK[c.charCodeAt(0)] = 1;

class Scanner {
  constructor(lines, honour) {
    this.source = lines.source;
    this.lineStarts = lines.starts;
    this.lineEnds = lines.ends;
    this.count = lines.count;
    this.out = new ScannedLines(lines);
    this.honour = honour;
    this.headings = [];
    this.regions = [];
    this.openRegions = [];
    this.stack = [];
    // The containers opened, by their parent's number, kind and column; the number of each key.
    this.containers = new Map();
    this.containerNumberOf = new Map();
    this.leaf = 'none';
    this.paragraphFirst = 0;
    this.paragraphLast = 0;
    this.paragraphKey = 0;
    this.frontMatterOpen = false;
    this.frontMatterClose = null;
    this.frontMatterRegion = null;
    this.frontMatter = null;
    // The line being read and the leaf block it is in, set as the scan goes; made here so that every
    // scanner has the one shape.
    this.i = 0;
    this.line = '';
    this.fence = null;
    this.html = null;
    this.leafRegion = 0;
    // The line's cursor and the cursors its steps look ahead with, made once and set again for each
    // use: a line is read with no cursor made for it.
    this.cur = { ci: 0, col: 0 };
    this.ahead = { ci: 0, col: 0 };
    this.marker = { ci: 0, col: 0 };
  }

  // `this.ahead` set to the line's cursor.
  lookAhead() {
    this.ahead.ci = this.cur.ci;
    this.ahead.col = this.cur.col;
    return this.ahead;
  }

  lineText(k) {
    return this.source.slice(this.lineStarts[k], this.lineEnds[k]);
  }

  // Scans the lines up to `last` and on until their blocks are settled: past `last`, a line can
  // change what an earlier one is only as the underline of a paragraph that holds it.
  run(last) {
    this.findFrontMatter();
    for (let i = 0; i < this.count; ++i) {
      this.scanLine(i);
      if (i >= last && (this.leaf !== 'paragraph' || this.paragraphFirst > last)) break;
    }
    this.finish();
    return { lines: this.out, headings: this.headings, regions: this.regions, frontMatter: this.frontMatter ?? null };
  }

  rest() {
    return this.line.slice(this.cur.ci);
  }

  // Whether the line holds only spaces and tabs past the cursor.
  restIsBlank() {
    const line = this.line;
    for (let i = this.cur.ci; i < line.length; ++i) {
      const c = line.charCodeAt(i);
      if (c !== 0x20 && c !== 0x09) return false;
    }
    return true;
  }

  skipIndent(c, limit) {
    const start = c.col;
    while (c.ci < this.line.length) {
      const ch = this.line[c.ci];
      let next;
      if (ch === ' ') next = c.col + 1;
      else if (ch === '\t') next = nextTabStop(c.col);
      else break;
      if (limit >= 0 && next - start > limit) break;
      c.col = next;
      ++c.ci;
    }
  }

  skipToColumn(c, target) {
    while (c.col < target && c.ci < this.line.length && isSpaceOrTab(this.line[c.ci])) {
      c.col = this.line[c.ci] === ' ' ? c.col + 1 : nextTabStop(c.col);
      ++c.ci;
    }
    return c.col >= target;
  }

  consumeQuoteMarker() {
    ++this.cur.ci;
    ++this.cur.col;
    if (this.cur.ci < this.line.length) {
      if (this.line[this.cur.ci] === ' ') {
        ++this.cur.ci;
        ++this.cur.col;
      } else if (this.line[this.cur.ci] === '\t') {
        ++this.cur.ci;
        this.cur.col = nextTabStop(this.cur.col);
      }
    }
  }

  // The containers open, as "list@2/quote@4": each container carries the key of the stack up to it.
  key() {
    return this.stack.length ? this.stack[this.stack.length - 1].key : '';
  }

  // The number of the key of the containers open; 0 for none.
  keyNumber() {
    return this.stack.length ? this.stack[this.stack.length - 1].number : 0;
  }

  // Opens a container; an open container is never changed, so one is made for each kind and
  // column inside each parent and opened again from there (TOP_LIST_ITEM for a list item at
  // column 2 inside nothing).
  open(quote, column) {
    const parent = this.keyNumber();
    const known = column < 0x4000 && parent < 0x4000 ? (parent * 0x4000 + column) * 2 + (quote ? 1 : 0) : `${parent}/${quote ? 1 : 0}/${column}`;
    let container = this.containers.get(known);
    if (container === undefined) {
      const name = `${quote ? 'quote' : 'list'}@${column}`;
      const key = this.stack.length ? `${this.key()}/${name}` : name;
      let number = this.containerNumberOf.get(key);
      if (number === undefined) {
        number = this.out.containerKeys.length;
        this.out.containerKeys.push(key);
        this.containerNumberOf.set(key, number);
      }
      container = { quote, column, key, number };
      this.containers.set(known, container);
    }
    this.stack.push(container);
  }

  emit(kind, visibility = -1, cause = 0, paragraphOpen = false, containers = -1) {
    const i = this.i;
    const out = this.out;
    out.kinds[i] = kind;
    out.visibilities[i] = visibility >= 0 ? visibility : kind === BLANK ? VISIBLE_NON_GOVERNING : GOVERNING;
    out.opens[i] = paragraphOpen ? 1 : 0;
    out.contentStarts[i] = this.lineStarts[i] + this.cur.ci;
    out.containerIds[i] = containers >= 0 ? containers : this.keyNumber();
    out.causeIds[i] = cause;
  }

  // The number of a new inert region's cause.
  openRegion(kind, detail, visibility) {
    const cause = { kind, detail };
    this.out.causes.push(cause);
    this.openRegions.push({ first: null, last: 0, cause, number: this.out.causes.length - 1, detail, unterminated: false, visibility });
    return this.openRegions.length - 1;
  }

  mark(region, line) {
    const r = this.openRegions[region];
    if (r.first === null) r.first = line;
    r.last = line;
  }

  causeOf(region) {
    return this.openRegions[region].number;
  }

  findFrontMatter() {
    if (!this.honour || this.count === 0 || !isFrontMatterDelimiter(this.lineText(0), false)) return;
    this.frontMatterOpen = true;
    for (let i = 1; i < this.count; ++i) {
      if (isFrontMatterDelimiter(this.lineText(i), true)) {
        this.frontMatterClose = i;
        this.frontMatterRegion = this.openRegion('front-matter', 'YAML front matter', 'visible-literal');
        return;
      }
    }
  }

  scanLine(i) {
    this.i = i;
    if (this.leaf !== 'fence' && this.leaf !== 'html' && this.leaf !== 'indented' && this.commonLine(i)) return;
    this.line = this.lineText(i);
    this.cur.ci = 0;
    this.cur.col = 0;
    const matched = this.matchContainers();
    const allMatched = matched === this.stack.length;
    if (this.leaf === 'fence' || this.leaf === 'html' || this.leaf === 'indented') {
      if (!allMatched) {
        this.leaf = 'none';
        this.stack.length = matched;
      } else if (this.continueOpenLeaf()) {
        return;
      }
    } else if (!allMatched) {
      if (this.leaf === 'paragraph' && !this.startsBlock()) {
        this.emit(PARAGRAPH, -1, 0, true, this.paragraphKey);
        this.paragraphLast = i;
        return;
      }
      this.leaf = 'none';
      this.stack.length = matched;
    }
    this.openBlocks();
  }

  // The two shapes most lines of a ledger take, read here without the steps whose outcome their
  // shape fixes (outside a fence, an HTML block or indented code): an empty line inside nothing
  // but lists closes the open paragraph and keeps the lists; a line "- " at the left margin whose
  // content opens with no opener's character, or with "**" and a character that is neither "*"
  // nor white space, matches no container, opens an item of a top-level list and starts a
  // paragraph in it; inside no container, a line opening with "**" and such a character, as a
  // document's header fields do, continues the open paragraph or starts one. Any other line takes
  // the steps.
  commonLine(i) {
    const source = this.source;
    const start = this.lineStarts[i];
    const end = this.lineEnds[i];
    this.cur.ci = 0;
    this.cur.col = 0;
    if (start === end) {
      for (let k = 0; k < this.stack.length; ++k) if (this.stack[k].quote) return false;
      this.leaf = 'none';
      this.emit(BLANK);
      return true;
    }
    if (this.stack.length === 0 && end - start >= 3 && source.charCodeAt(start) === 0x2a && source.charCodeAt(start + 1) === 0x2a) {
      const third = source.charCodeAt(start + 2);
      if (third === 0x2a || third === 0x20 || third === 0x09) return false;
      if (this.leaf === 'paragraph') {
        this.emit(PARAGRAPH, -1, 0, true);
        this.paragraphLast = i;
      } else {
        this.leaf = 'paragraph';
        this.paragraphFirst = this.paragraphLast = i;
        this.paragraphKey = this.keyNumber();
        this.emit(PARAGRAPH);
      }
      return true;
    }
    if (end - start < 4 || source.charCodeAt(start) !== 0x2d || source.charCodeAt(start + 1) !== 0x20) return false;
    const first = source.charCodeAt(start + 2);
    if (first === 0x2a) {
      const third = source.charCodeAt(start + 4);
      if (end - start < 5 || source.charCodeAt(start + 3) !== 0x2a || third === 0x2a || third === 0x20 || third === 0x09) return false;
    } else if (first === 0x20 || first === 0x09 || OPENS_A_BLOCK[first] === 1) {
      return false;
    }
    // Most such lines follow another in the same list, whose item stays the one container open:
    // emptying the stack would drop its storage, and each line would make it again.
    if (this.stack.length !== 1 || this.stack[0] !== this.containers.get(TOP_LIST_ITEM)) {
      this.stack.length = 0;
      this.open(false, 2);
    }
    this.leaf = 'paragraph';
    this.paragraphFirst = this.paragraphLast = i;
    this.paragraphKey = this.keyNumber();
    this.cur.ci = 2;
    this.cur.col = 2;
    this.emit(PARAGRAPH);
    return true;
  }

  matchContainers() {
    let matched = 0;
    for (; matched < this.stack.length; ++matched) {
      const savedCi = this.cur.ci;
      const savedCol = this.cur.col;
      const c = this.stack[matched];
      if (c.quote) {
        this.skipIndent(this.cur, 3);
        if (this.line[this.cur.ci] === '>') {
          this.consumeQuoteMarker();
          continue;
        }
      } else if (this.restIsBlank()) {
        this.cur.ci = this.line.length;
        this.cur.col = c.column;
        continue;
      } else if (this.skipToColumn(this.cur, c.column)) {
        continue;
      }
      this.cur.ci = savedCi;
      this.cur.col = savedCol;
      break;
    }
    return matched;
  }

  continueOpenLeaf() {
    if (this.leaf === 'fence') {
      const c = this.lookAhead();
      this.skipIndent(c, 3);
      let run = 0;
      while (c.ci + run < this.line.length && this.line[c.ci + run] === this.fence.fenceChar) ++run;
      const closes = run >= this.fence.length && isBlank(this.line.slice(c.ci + run));
      this.mark(this.leafRegion, this.i);
      if (closes) {
        this.emit(FENCE, VISIBLE_NON_GOVERNING, this.causeOf(this.leafRegion));
        this.leaf = 'none';
      } else {
        this.emit(FENCED_CODE, VISIBLE_LITERAL, this.causeOf(this.leafRegion));
      }
      return true;
    }
    if (this.leaf === 'html') {
      if (this.html.endsOnBlank && this.restIsBlank()) {
        this.leaf = 'none';
        this.emit(BLANK);
        return true;
      }
      this.mark(this.leafRegion, this.i);
      this.emit(HTML, visibilityCode(this.html.visibility), this.causeOf(this.leafRegion));
      if (htmlBlockCloses(this.html.closer, this.rest())) this.leaf = 'none';
      return true;
    }
    if (this.restIsBlank()) {
      this.emit(BLANK, VISIBLE_NON_GOVERNING);
      return true;
    }
    const c = this.lookAhead();
    this.skipIndent(c, -1);
    if (c.col - this.cur.col >= 4) {
      this.mark(this.leafRegion, this.i);
      this.emit(INDENTED_CODE, VISIBLE_LITERAL, this.causeOf(this.leafRegion));
      return true;
    }
    this.leaf = 'none';
    return false;
  }

  startsBlock() {
    if (this.restIsBlank()) return true;
    const c = this.lookAhead();
    this.skipIndent(c, -1);
    if (c.col - this.cur.col >= 4) return false;
    // Each opener opens with one of a few characters: a line that opens with none starts no block.
    if (!OPENS_A_BLOCK[this.line.charCodeAt(c.ci)]) return false;
    const body = this.line.slice(c.ci);
    return Boolean(
      fenceOpener(body) || readAtxHeading(body) || htmlOpener(body, true) || body[0] === '>' || isThematicBreak(body) ||
        listMarker(body, false) !== null,
    );
  }

  openBlocks() {
    for (;;) {
      const paragraph = this.leaf === 'paragraph';
      if (this.restIsBlank()) {
        this.leaf = 'none';
        this.emit(BLANK);
        return;
      }
      const at = this.lookAhead();
      this.skipIndent(at, -1);
      const indent = at.col - this.cur.col;
      // The openers below each ask for one of a few first characters: a line that opens with none
      // of them is a paragraph's, and its body is not cut out to ask them.
      const opens = OPENS_A_BLOCK[this.line.charCodeAt(at.ci)] === 1;
      const body = opens ? this.line.slice(at.ci) : '';
      if (indent >= 4) {
        if (paragraph) {
          this.emit(PARAGRAPH, -1, 0, true);
          this.paragraphLast = this.i;
        } else {
          this.leafRegion = this.openRegion('indented-code', 'an indented code block', 'visible-literal');
          this.leaf = 'indented';
          this.mark(this.leafRegion, this.i);
          this.emit(INDENTED_CODE, VISIBLE_LITERAL, this.causeOf(this.leafRegion));
        }
        return;
      }
      if (this.honour && opens) {
        const fence = fenceOpener(body);
        if (fence) {
          this.leafRegion = this.openRegion('fenced-code', 'a fenced code block', 'visible-literal');
          this.leaf = 'fence';
          this.fence = fence;
          this.mark(this.leafRegion, this.i);
          this.emit(FENCE, VISIBLE_NON_GOVERNING, this.causeOf(this.leafRegion));
          return;
        }
      }
      const atx = opens ? readAtxHeading(body) : null;
      if (atx) {
        this.leaf = 'none';
        this.headings.push({
          text: atxHeadingText(atx.content),
          containers: this.key(),
          level: atx.level,
          start: this.lineStarts[this.i],
          lineIndex: this.i,
          endLineIndex: this.i,
          kind: 'atx',
        });
        this.emit(ATX_HEADING);
        return;
      }
      if (this.honour && opens) {
        const opener = htmlOpener(body, paragraph);
        if (opener) {
          this.html = opener;
          this.leafRegion = this.openRegion(opener.kind, opener.detail, opener.visibility);
          this.leaf = 'html';
          this.mark(this.leafRegion, this.i);
          this.emit(HTML, visibilityCode(opener.visibility), this.causeOf(this.leafRegion));
          if (htmlBlockCloses(opener.closer, this.rest())) this.leaf = 'none';
          return;
        }
      }
      if (opens && body[0] === '>') {
        this.leaf = 'none';
        this.cur.ci = at.ci;
        this.cur.col = at.col;
        this.consumeQuoteMarker();
        this.open(true, this.cur.col);
        continue;
      }
      const level = opens ? setextUnderline(body) : null;
      if (level !== null && paragraph && this.paragraphKey === this.keyNumber()) {
        this.underline(level);
        return;
      }
      if (opens && isThematicBreak(body)) {
        this.leaf = 'none';
        this.emit(THEMATIC_BREAK);
        return;
      }
      const width = opens ? listMarker(body, paragraph) : null;
      if (width !== null) {
        this.leaf = 'none';
        this.openListItem(at, width);
        if (this.restIsBlank()) {
          this.emit(BLANK);
          return;
        }
        continue;
      }
      if (paragraph) {
        this.emit(PARAGRAPH, -1, 0, true);
        this.paragraphLast = this.i;
      } else {
        this.leaf = 'paragraph';
        this.paragraphFirst = this.paragraphLast = this.i;
        this.paragraphKey = this.keyNumber();
        this.emit(PARAGRAPH);
      }
      return;
    }
  }

  openListItem(at, width) {
    const marker = this.marker;
    marker.ci = at.ci + width;
    marker.col = at.col + width;
    const after = this.lookAhead();
    after.ci = marker.ci;
    after.col = marker.col;
    this.skipIndent(after, -1);
    const spacing = after.col - marker.col;
    let contentColumn;
    if (spacing >= 1 && spacing <= 4 && after.ci < this.line.length) {
      contentColumn = after.col;
      this.cur.ci = after.ci;
      this.cur.col = after.col;
    } else {
      contentColumn = marker.col + 1;
      this.cur.ci = marker.ci;
      this.cur.col = contentColumn;
    }
    this.open(false, contentColumn);
  }

  underline(level) {
    const parts = [];
    for (let k = this.paragraphFirst; k <= this.paragraphLast; ++k) parts.push(this.out.blockContent(k));
    const left = afterLinkDefinitions(parts.join('\n'));
    if (trimJs(left) === '') {
      this.emit(PARAGRAPH, -1, 0, true);
      this.paragraphFirst = this.paragraphLast = this.i;
      this.paragraphKey = this.keyNumber();
      return;
    }
    this.headings.push({
      text: trimJs(collapseCm(left)),
      containers: this.key(),
      level,
      start: this.lineStarts[this.paragraphFirst],
      lineIndex: this.paragraphFirst,
      endLineIndex: this.i,
      kind: 'setext',
    });
    this.leaf = 'none';
    this.emit(SETEXT_UNDERLINE);
  }

  finish() {
    const out = this.out;
    if (this.frontMatterRegion !== null) {
      const region = this.frontMatterRegion;
      for (let k = 0; k <= this.frontMatterClose && k < this.count; ++k) {
        this.mark(region, k);
        if (out.causeIds[k] === 0) {
          out.causeIds[k] = this.causeOf(region);
          out.visibilities[k] = VISIBLE_LITERAL;
        }
      }
    }
    if (this.leaf === 'fence' || this.leaf === 'html') {
      const r = this.openRegions[this.leafRegion];
      r.unterminated = true;
      r.detail += UNTERMINATED;
      r.visibility = 'ambiguous';
      out.visibilities.fill(AMBIGUOUS, r.first);
    }
    for (const r of this.openRegions) {
      if (r.first === null) continue;
      this.regions.push({
        kind: r.cause.kind,
        detail: r.detail,
        start: this.lineStarts[r.first],
        end: r.unterminated ? this.lineEnds[this.count - 1] : this.lineEnds[r.last],
        unterminated: r.unterminated,
        visibility: r.visibility,
      });
    }
    stableSortByStart(this.regions);
    if (!this.frontMatterOpen) return;
    const facts = { opened: true, closed: false, endLineIndex: null, opensInert: false, ambiguous: false };
    if (this.frontMatterClose !== null) {
      const close = this.frontMatterClose;
      const closeEnd = this.lineEnds[close];
      facts.closed = true;
      facts.endLineIndex = close;
      facts.opensInert = this.regions.some((r) => r.kind !== 'front-matter' && r.start < closeEnd && r.end > closeEnd);
      facts.ambiguous = close + 1 < this.count && isFrontMatterDelimiter(this.lineText(close + 1), true);
    }
    this.frontMatter = facts;
  }
}

function stableSortByStart(list) {
  const indexed = list.map((value, index) => ({ value, index }));
  indexed.sort((a, b) => a.value.start - b.value.start || a.index - b.index);
  for (let k = 0; k < list.length; ++k) list[k] = indexed[k].value;
}

/** The block scan of a text's `TextLines`: `{ lines, headings, regions, frontMatter }`, one block per line in `lines`. */
export function scanBlocks(lines, honour = true) {
  return new Scanner(lines, honour).run(lines.count - 1);
}

/**
 * The block scan of `lines` as far as the blocks of its lines up to `last` are settled: those lines
 * and the headings over them are as the whole scan gives them; the lines after them, the regions
 * and the front matter's facts are not to be read.
 */
export function scanBlocksThrough(lines, last, honour = true) {
  return new Scanner(lines, honour).run(last);
}

// ---------------------------------------------------------------------------------------------
// The document scan: inline comments, visible contents and heading texts.

function findInlineComments(text, scan) {
  const comments = [];
  const unclosed = [];
  const { lines, regions } = scan;
  const n = lines.count;
  const leafEnd = new Int32Array(n);
  for (let k = n - 1; k >= 0; --k) {
    leafEnd[k] = k + 1 < n && lines.kinds[k + 1] === PARAGRAPH && lines.opens[k + 1] === 1 ? leafEnd[k + 1] : lines.ends[k];
  }
  const lineOf = (p) => {
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (lines.ends[mid] < p) lo = mid + 1;
      else hi = mid;
    }
    if (lo === n || lines.starts[lo] > p) return n - 1;
    return lo;
  };
  let nextRegion = 0;
  let furthest = 0;
  for (let p = text.indexOf('<!--'); p >= 0; p = text.indexOf('<!--', p + 1)) {
    while (nextRegion < regions.length && regions[nextRegion].start <= p) {
      furthest = Math.max(furthest, regions[nextRegion].end);
      ++nextRegion;
    }
    if (furthest > p) continue;
    if (comments.length && comments[comments.length - 1].end > p) continue;
    const line = lineOf(p);
    const closer = text.indexOf('-->', p + 4);
    if (closer < 0 || closer + 3 > leafEnd[line]) {
      unclosed.push({ start: p, line });
      continue;
    }
    comments.push({ start: p, end: closer + 3 });
  }
  return { comments, unclosed };
}

function withoutSpans(content, contentStart, comments, first, last) {
  let out = '';
  const contentEnd = contentStart + content.length;
  let keptFrom = contentStart;
  for (let i = first; i < last; ++i) {
    const c = comments[i];
    if (c.end <= keptFrom || c.start >= contentEnd) continue;
    if (c.start > keptFrom) out += content.slice(keptFrom - contentStart, c.start - contentStart);
    keptFrom = Math.min(c.end, contentEnd);
  }
  if (keptFrom < contentEnd) out += content.slice(keptFrom - contentStart);
  return out;
}

/**
 * Scans a document unchanged: `{ text, lines, headings, regions, unclosedComments, frontMatter }`,
 * where `lines` holds each line's block and visible content, and each heading carries its text as
 * a reader sees it.
 */
export function scanDocument(text) {
  const scan = scanBlocks(new TextLines(text), true);
  const { comments, unclosed } = findInlineComments(text, scan);
  const lines = scan.lines;
  if (comments.length > 0) {
    lines.cut = new Map();
    let first = 0;
    for (let k = 0; k < lines.count; ++k) {
      const contentStart = lines.contentStarts[k];
      const contentEnd = lines.ends[k];
      while (first < comments.length && comments[first].end <= contentStart) ++first;
      let last = first;
      while (last < comments.length && comments[last].start < contentEnd) ++last;
      if (last > first) lines.cut.set(k, withoutSpans(lines.blockContent(k), contentStart, comments, first, last));
    }
  }
  const headings = scan.headings.map((heading) => {
    let raw = '';
    if (heading.kind === 'atx') {
      const content = lines.content(heading.lineIndex).replace(/^[ \t]+/, '');
      const atx = readAtxHeading(content);
      if (atx) raw = atxHeadingText(atx.content);
    } else {
      const parts = [];
      for (let k = heading.lineIndex; k < heading.endLineIndex; ++k) parts.push(lines.content(k));
      raw = afterLinkDefinitions(parts.join('\n'));
    }
    let inert = null;
    for (let k = heading.lineIndex; k <= heading.endLineIndex && !inert; ++k) inert = lines.inert(k);
    return { heading, rawText: raw, text: trimJs(collapseCm(raw)), inert };
  });
  return { text, lines, headings, regions: documentRegions(scan.regions, comments), unclosedComments: unclosed, frontMatter: scan.frontMatter };
}

/** The regions of a document no reader sees as its structure: the block scan's inert regions and its inline comments, in text order. */
export function documentRegions(regions, comments) {
  const all = regions.concat(
    comments.map((c) => ({ kind: 'html-comment', detail: 'an HTML comment', start: c.start, end: c.end, unterminated: false, visibility: 'hidden' })),
  );
  stableSortByStart(all);
  return all;
}

// ---------------------------------------------------------------------------------------------
// Managed-region placement: where a region delimited by two marker lines stands in a document, and
// whether it governs what a reader sees. It is answered from the document scan of the whole text,
// never from the region's own text: a region wrapped whole in a comment or a fence keeps its text
// while no reader sees a line of it.

// White space by the White_Space property: below U+0080 tab to carriage return and the space.
const RE_WHITE_SPACE = propertyTest('White_Space');
const isWhiteSpaceCharacter = (c) => {
  const code = c.charCodeAt(0);
  return c.length === 1 && code < 0x80 ? code === 0x20 || (code >= 0x09 && code <= 0x0d) : RE_WHITE_SPACE.test(c);
};

/** The visibility every content line of a region has when the region presents nothing to a reader. */
export const PLACEMENT_REFUSED_VISIBILITY = 'hidden';

function occurrences(text, marker) {
  const out = [];
  for (let at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.length)) out.push(at);
  return out;
}

function lineHolding(lines, index) {
  let lo = 0;
  let hi = lines.count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (lines.ends[mid] < index) lo = mid + 1;
    else hi = mid;
  }
  if (lo === lines.count || lines.starts[lo] > index) return null;
  return lo;
}

function isBare(text, lines, k, marker) {
  const from = Math.min(Math.max(lines.contentStart(k), lines.start(k)), text.length);
  let rest = text.slice(from, Math.min(lines.end(k) + 1, text.length));
  rest = rest.replace(/[\r\n]+$/, '');
  let a = 0;
  let b = rest.length;
  while (a < b && isWhiteSpaceCharacter(rest[a])) ++a;
  while (b > a && isWhiteSpaceCharacter(rest[b - 1])) --b;
  return rest.slice(a, b) === marker;
}

function placePair(scan, regions, furthest, extent, closingLength) {
  const lines = scan.lines;
  const first = lineHolding(lines, extent.start);
  const last = lineHolding(lines, extent.end - closingLength);
  if (first === null || last === null) return { extent, eligible: false, codes: ['markers-unlocatable'], evidence: [''] };
  const contiguous = last >= first;
  const topLevel = lines.containers(first) === '' && lines.containers(last) === '';
  const range = { start: lines.start(first), end: lines.end(last) };
  const firstReaching = (end) => {
    let lo = 0;
    let hi = furthest.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (furthest[mid] < end) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  let enclosing = null;
  const e = firstReaching(range.end);
  if (e < regions.length && regions[e].start <= range.start) enclosing = regions[e];
  const coversContent = (r) => {
    let lo = 0;
    let hi = lines.count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (lines.ends[mid] <= r.start) lo = mid + 1;
      else hi = mid;
    }
    const k = Math.max(lo, first + 1);
    return k < last && lines.starts[k] < r.end;
  };
  const crossings = [];
  for (let i = firstReaching(range.start + 1); i < regions.length; ++i) {
    const r = regions[i];
    if (r.start >= range.end) break;
    if (r === enclosing || r.end <= range.start) continue;
    if (r.start >= range.start && r.end <= range.end) continue;
    if (coversContent(r)) crossings.push(r);
  }
  const crossing = crossings.length > 0;
  let contentLines = 0;
  let allHidden = true;
  for (let i = first; i <= last && contiguous; ++i) {
    if (i !== first && i !== last) {
      ++contentLines;
      allHidden = allHidden && lines.visibility(i) === PLACEMENT_REFUSED_VISIBILITY;
    }
  }
  const codes = [];
  const evidence = [];
  const add = (code, text) => {
    codes.push(code);
    evidence.push(text);
  };
  const described = (r) => ` (a ${r.kind} region, which is ${r.visibility}`;
  const endOf = (r) => (r.start <= range.start && r.end >= range.end ? 'both' : r.start < range.start ? 'opening' : 'closing');
  if (!contiguous) add('region-not-contiguous', '');
  if (!topLevel) {
    const keys = [lines.containers(first), lines.containers(last)].filter((k) => k !== '').join(' and ');
    add('markers-contained', ` (${keys === '' ? 'a container' : keys})`);
  }
  if (enclosing) add('region-enclosed', `${described(enclosing)})`);
  for (const r of crossings) add('region-crosses-boundary', `${described(r)}, crossing the ${endOf(r)} marker)`);
  if (contentLines > 0 && allHidden) add('content-not-presented', ` (${contentLines} line(s), every one hidden)`);
  const eligible = contiguous && topLevel && !enclosing && !crossing && !(contentLines > 0 && allHidden);
  return { extent, eligible, codes, evidence };
}

/**
 * The malformations a managed region can have, each with what it means. Placement gives the first
 * ten but "undeclared-visibility", which no line can carry while every visibility the scan gives is
 * one of VISIBILITY's; the last four are the marker-line census's.
 */
export const REGION_MALFORMATIONS = Object.freeze({
  'markers-absent': 'both markers were not found in this document',
  'markers-reversed': 'the closing marker appears before the opening marker',
  'markers-unlocatable': 'the markers could not be placed on any line of the structural pass',
  'region-not-contiguous': 'the managed region is not contiguous in the structural pass',
  'markers-contained': "the managed region's markers are inside a container rather than at the top level",
  'region-enclosed': 'a structural region encloses the complete managed region',
  'region-crosses-boundary': 'a structural region crosses one end of the managed region without lying inside it',
  'undeclared-visibility': 'a line of the managed region carries a visibility state this product does not declare',
  'duplicate-regions': 'this document carries more than one managed region',
  'content-not-presented': 'every line between the markers stands in a context no reader sees, so the region presents nothing',
  'unterminated-start': 'an opening marker line has no closing marker line after it, so the region has no determinate extent',
  'duplicate-start-marker': 'a second opening marker line for this region stands inside it',
  'duplicate-end-marker': "a closing marker line stands after this region's own closing marker, so bytes a reader sees inside the region are outside it",
  'stray-marker-line': 'a bare marker line stands outside every managed region \u2014 a delimiter with nothing to delimit',
});

/** What each reason code a placement gives means: the malformations placement can find. */
export const PLACEMENT_REASONS = Object.freeze(
  Object.fromEntries(
    ['markers-absent', 'markers-reversed', 'markers-unlocatable', 'region-not-contiguous', 'markers-contained', 'region-enclosed', 'region-crosses-boundary', 'content-not-presented', 'duplicate-regions'].map(
      (code) => [code, REGION_MALFORMATIONS[code]],
    ),
  ),
);

/**
 * Where the managed region delimited by lines `opening` and `closing` stands in a text and whether
 * it governs what a reader sees, from the document scan of the whole text: `{ region, governedCount,
 * pairCount, strayStructural, startCount, endCount, strayTokens, reasonCodes, reasons }`.
 */
export function managedRegionPlacement(text, opening, closing) {
  const starts = occurrences(text, opening);
  const ends = occurrences(text, closing);
  const out = { region: null, governedCount: 0, pairCount: 0, strayStructural: 0, startCount: starts.length, endCount: ends.length, strayTokens: [], reasonCodes: [], reasons: [] };
  const refuse = (code) => {
    out.reasonCodes = [code];
    out.reasons = [PLACEMENT_REASONS[code]];
    return out;
  };
  if (!starts.length && !ends.length) return refuse('markers-absent');
  const scan = scanDocument(text);
  const regions = scan.regions;
  const furthest = [];
  let reach = 0;
  for (const r of regions) furthest.push((reach = Math.max(reach, r.end)));
  const startingBy = (at, strictly) => {
    let lo = 0;
    let hi = regions.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (strictly ? regions[mid].start < at : regions[mid].start <= at) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const endOfFirst = (count) => (count === 0 ? 0 : furthest[count - 1]);
  const occurrencesOf = [];
  for (const [token, marker, list] of [['start', opening, starts], ['end', closing, ends]]) {
    for (const index of list) {
      const o = { token, index, line: null, containers: '?', bare: false, covered: false };
      const k = lineHolding(scan.lines, index);
      if (k !== null) {
        const start = scan.lines.start(k);
        const end = scan.lines.end(k);
        o.line = k;
        o.containers = scan.lines.containers(k);
        o.bare = isBare(text, scan.lines, k, marker);
        o.covered = endOfFirst(startingBy(start, true)) >= end || endOfFirst(startingBy(start, false)) > end;
      }
      occurrencesOf.push(o);
    }
  }
  occurrencesOf.sort((a, b) => a.index - b.index);
  const pairs = [];
  const closings = occurrencesOf.filter((o) => o.token === 'end' && o.bare);
  let next = 0;
  for (const o of occurrencesOf) {
    if (o.token !== 'start' || !o.bare) continue;
    if (pairs.length && o.index < pairs[pairs.length - 1].end) continue;
    while (next < closings.length && closings[next].index < o.index + opening.length) ++next;
    if (next === closings.length) break;
    pairs.push({ start: o.index, end: closings[next++].index + closing.length });
  }
  for (const o of occurrencesOf) {
    if (pairs.some((p) => o.index >= p.start && o.index < p.end)) continue;
    const structural = o.bare && o.containers === '' && !o.covered;
    out.strayTokens.push({ token: o.token, structural });
    if (structural) ++out.strayStructural;
  }
  if (!starts.length || !ends.length) return refuse('markers-absent');
  if (!pairs.length) return refuse('markers-reversed');
  out.pairCount = pairs.length;
  let firstPlaced = null;
  for (const extent of pairs) {
    const placed = placePair(scan, regions, furthest, extent, closing.length);
    if (!firstPlaced) firstPlaced = placed;
    if (!placed.eligible) continue;
    ++out.governedCount;
    if (!out.region) out.region = placed.extent;
  }
  let evidence = [];
  if (out.governedCount === 0) {
    out.reasonCodes = firstPlaced.codes;
    evidence = firstPlaced.evidence;
  } else if (out.governedCount > 1) {
    out.reasonCodes = ['duplicate-regions'];
    evidence = [` (${out.governedCount} structurally governing managed regions, from ${out.startCount} opening and ${out.endCount} closing marker tokens; the product writes exactly one)`];
  }
  out.reasons = out.reasonCodes.map((code, i) => PLACEMENT_REASONS[code] + evidence[i]);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The record grammar.

function idEnd(text) {
  if (text.length < 3 || (text[0] !== 'D' && text[0] !== 'd') || text[1] !== '-' || !isAsciiDigit(text[2])) return 0;
  let i = 3;
  while (i < text.length && isAsciiDigit(text[i])) ++i;
  return i;
}

const hasLineBreak = (text) => /[\r\n]/.test(text);

/** The strict heading form: an id, then the end, or a separator and the rest. */
export function matchRecordHead(text) {
  const end = idEnd(text);
  if (end === 0) return null;
  const m = { id: text.slice(0, end), rest: '' };
  let i = skipSpacesTabs(text, end);
  if (i === text.length) return m;
  if (!isSeparator(text[i])) return null;
  i = skipSpacesTabs(text, i + 1);
  const rest = text.slice(i);
  if (hasLineBreak(rest)) return null;
  m.rest = rest;
  return m;
}

function writtenId(text, count) {
  const chars = Array.from(text);
  let i = 0;
  while (i < chars.length && isJsSpace(chars[i])) ++i;
  return chars.slice(i, i + count).join('');
}

/** 'U+2011 "‑"' for each character that is not "D", "-" or an ASCII digit, in order. */
export function variantCharacters(text) {
  const out = [];
  for (const ch of text) {
    if (ch === 'D' || ch === '-' || isAsciiDigit(ch)) continue;
    out.push(`U+${cp(ch).toString(16).toUpperCase().padStart(4, '0')} "${ch}"`);
  }
  return out;
}

/** The record reader of a heading's text, as written, through the match key, through the rendering. */
export function readRecordLine(text) {
  let m = matchRecordHead(text);
  if (m) {
    // An id written "D-" and ASCII digits is its own comparison key and no variant of it.
    if (m.id.charCodeAt(0) === 0x44) return { id: m.id, position: trimJs(m.rest), normalised: false, invisibles: false, variant: [], decorated: false, encoded: false };
    const id = ledgerCompareKey(m.id);
    return { id, position: trimJs(m.rest), normalised: id !== m.id, invisibles: false, variant: variantCharacters(m.id), decorated: false, encoded: false };
  }
  const clean = ledgerMatchKey(text);
  const stripped = deleteInvisibles(text);
  if (clean !== text) {
    m = matchRecordHead(clean);
    if (m) {
      return {
        id: ledgerCompareKey(m.id),
        position: trimJs(m.rest),
        normalised: true,
        invisibles: stripped !== text,
        variant: variantCharacters(writtenId(stripped, Array.from(m.id).length)),
        decorated: false,
        encoded: false,
      };
    }
  }
  const rendered = ledgerMatchKey(plainInlineText(clean));
  if (rendered === clean && rendered === text) return null;
  m = matchRecordHead(rendered);
  if (!m) return null;
  const id = ledgerCompareKey(m.id);
  return {
    id,
    position: trimJs(m.rest),
    normalised: clean !== text || id !== m.id,
    invisibles: stripped !== text,
    variant: variantCharacters(writtenId(plainInlineText(stripped), Array.from(m.id).length)),
    decorated: true,
    encoded: stripInlineDecoration(clean) !== rendered,
  };
}

/** The near miss of an id followed by text with no separator: `{ id, rest }`, or null. */
export function parseRecordIdPrefix(text) {
  const end = idEnd(text);
  if (end === 0) return null;
  const i = skipSpacesTabs(text, end);
  if (i === end || i === text.length || isJsSpace(text[i])) return null;
  const rest = text.slice(i);
  if (hasLineBreak(rest)) return null;
  return { id: text.slice(0, end), rest };
}

const D_LIKE = new Set([0x44, 0x64, 0x1d05, 0x0500, 0x0501, 0x13a0, 0x15ea, 0x0110, 0x0111, 0x00d0, 0x00f0]);
const JOINER_LOOK_ALIKES = new Set([0x2043, 0x02d7, 0x2500, 0x2501, 0x2796, 0x23af, 0x30fc, 0xff70, 0x00af, 0x203e, 0x2027, 0x00b7]);
// Below U+0080 the connector punctuation is "_", the space separator " " and there is no mark.
const isJoiner = (ch) => {
  const c = cp(ch);
  if (c < 0x80) return c === 0x5f || c === 0x20 || isDash(ch);
  return JOINER_LOOK_ALIKES.has(c) || isDash(ch) || RE_PC.test(ch) || RE_ZS.test(ch) || RE_MARK.test(ch);
};

/** The near miss of a text shaped like a record id: `{ shape, digits }`, or null. */
export function capturedRecordShape(text) {
  const chars = Array.from(text);
  if (chars.length === 0 || !D_LIKE.has(cp(chars[0]))) return null;
  let i = 1;
  for (let joiners = 0; joiners < 2 && i < chars.length && isJoiner(chars[i]); ++joiners) ++i;
  const digitsStart = i;
  while (i < chars.length && isDecimalDigit(chars[i])) ++i;
  if (i === digitsStart) return null;
  return { shape: chars.slice(0, i).join(''), digits: chars.slice(digitsStart, i).join('') };
}

/** The cells of a table row, untrimmed, or null when the line is no table row. */
export function parseTableRow(line) {
  let spaces = 0;
  while (spaces < line.length && line[spaces] === ' ') ++spaces;
  if (spaces >= 4 || spaces >= line.length || line[spaces] !== '|') return null;
  let rest = line.slice(spaces + 1);
  let last = rest.length;
  while (last > 0 && isJsSpace(rest[last - 1])) --last;
  if (last > 0 && rest[last - 1] === '|') rest = rest.slice(0, last - 1);
  const cells = [];
  let cellStart = 0;
  for (let i = 0; i < rest.length; ++i) {
    if (rest[i] === '|' && !(i > 0 && rest[i - 1] === '\\')) {
      cells.push(rest.slice(cellStart, i));
      cellStart = i + 1;
    }
  }
  cells.push(rest.slice(cellStart));
  return cells;
}

/** The id a table cell shows, as its comparison key, or null. */
export function readRecordCell(cell) {
  const shown = trimJs(ledgerMatchKey(plainInlineText(ledgerMatchKey(trimJs(cell)))));
  const end = idEnd(shown);
  if (end === 0 || end !== shown.length) return null;
  return ledgerCompareKey(shown);
}

// ---------------------------------------------------------------------------------------------
// The governed fields.

export const BINDING_FIELDS = Object.freeze(['Status', 'Warrant', 'Now held', 'Supersedes', 'Recorded by', 'Recorded through', 'Holds until']);
export const DESCRIPTIVE_LABELS = Object.freeze(['Reason', 'Applies when', 'Subject', 'The product said', 'Capture evidence']);
const FIELD_LABELS = Object.freeze([...BINDING_FIELDS, ...DESCRIPTIVE_LABELS]);
const KNOWN_LABELS = [...BINDING_FIELDS, ...DESCRIPTIVE_LABELS, 'At'].map((label) => ({ label, key: ledgerMatchKey(label + ':') }));
const KNOWN_LABEL_INDEX = new Map(KNOWN_LABELS.map((row, i) => [row.label, i]));

export function isLinkReferenceDefinitionOnly(content) {
  let lead = 0;
  while (lead < content.length && isSpaceOrTab(content[lead])) ++lead;
  if (lead >= 4 || lead >= content.length || content[lead] !== '[') return false;
  let pos = 0;
  let any = false;
  for (;;) {
    const next = consumeLinkDefinition(content, pos);
    if (next === null || next <= pos) break;
    pos = next;
    any = true;
  }
  return any && cmTrim(content.slice(pos)) === '';
}

const isParagraphContinuation = (lines, i) => lines.causeIds[i] === 0 && lines.kinds[i] === PARAGRAPH && lines.opens[i] === 1;

// Whether a block's content, from `start` to `end` of `source`, may be a link reference
// definition: its first character past at most three spaces or tabs is "[".
function opensWithBracket(source, start, end) {
  let at = start;
  while (at < end && at - start < 4 && (source.charCodeAt(at) === 0x20 || source.charCodeAt(at) === 0x09)) ++at;
  return at < end && source.charCodeAt(at) === 0x5b;
}

// Line k of scanned lines is the first line of an item of a top-level list; `topLevel` tells, by
// container number, whether a container key is that of such an item.
function isFieldItem(lines, k, topLevel) {
  if (lines.causeIds[k] !== 0 || lines.kinds[k] !== PARAGRAPH || lines.opens[k] !== 0 || !topLevel[lines.containerIds[k]]) return false;
  return !opensWithBracket(lines.source, lines.contentStarts[k], lines.ends[k]) || !isLinkReferenceDefinitionOnly(lines.blockContent(k));
}

function keyedLabelValue(content, renderedKey, label, targetKey) {
  const at = labelValueOffset(content, renderedKey, label, targetKey);
  return at < 0 ? null : content.slice(at);
}

// Where the value of `label` starts in a line's content whose rendering has the match key
// `renderedKey`, past the spaces and tabs after the label; -1 when the line is no such field.
function labelValueOffset(content, renderedKey, label, targetKey) {
  if (!renderedKey.startsWith(targetKey)) return -1;
  if (content.startsWith('**') && content.startsWith(label, 2) && content.startsWith(':**', 2 + label.length)) {
    return skipSpacesTabs(content, label.length + 5);
  }
  const most = Math.min(content.length, label.length + 1 + 64);
  for (let k = most; k >= targetKey.length && k > 0; --k) {
    if (ledgerMatchKey(plainInlineText(content.slice(0, k))) === targetKey) return skipSpacesTabs(content, k);
  }
  return -1;
}

// The known label a field's content opens with as `**{label}:**`, by its place in KNOWN_LABELS,
// or -1. Such a line renders as the label, a colon and the rest, so its match key begins with that
// label's key and no other's: it is read as that label without being rendered.
function boldKnownLabel(content) {
  if (content.charCodeAt(0) !== 0x2a || content.charCodeAt(1) !== 0x2a) return -1;
  const candidates = KNOWN_LABELS_BY_LEAD.get(content.charCodeAt(2));
  if (candidates === undefined) return -1;
  for (const i of candidates) {
    const { label } = KNOWN_LABELS[i];
    if (content.startsWith(label, 2) && content.startsWith(':**', 2 + label.length)) return i;
  }
  return -1;
}

// boldKnownLabel of the content source[start, end).
function boldKnownLabelAt(source, start, end) {
  if (end - start < 3 || source.charCodeAt(start) !== 0x2a || source.charCodeAt(start + 1) !== 0x2a) return -1;
  const candidates = KNOWN_LABELS_BY_LEAD.get(source.charCodeAt(start + 2));
  if (candidates === undefined) return -1;
  for (const i of candidates) {
    const { label } = KNOWN_LABELS[i];
    const close = start + 2 + label.length;
    if (close + 3 <= end && source.startsWith(label, start + 2) && source.startsWith(':**', close)) return i;
  }
  return -1;
}

// The places in KNOWN_LABELS of the labels that open with each character.
const KNOWN_LABELS_BY_LEAD = new Map();
KNOWN_LABELS.forEach(({ label }, i) => {
  const lead = label.charCodeAt(0);
  if (!KNOWN_LABELS_BY_LEAD.has(lead)) KNOWN_LABELS_BY_LEAD.set(lead, []);
  KNOWN_LABELS_BY_LEAD.get(lead).push(i);
});

/**
 * The fields of a ledger's record bodies, line by line: whether a line is a field item, the known
 * label it carries and where its value starts. A line's rendering and match key are made when
 * they are asked for, once.
 */
class BodyLines {
  constructor(lines) {
    this.lines = lines;
    this.topLevel = lines.containerKeys.map((key) => /^list@[0-9]+$/.test(key));
    // For each line: 0 not read yet, 1 a field item, 2 not one; the known label of a field item
    // (-1 for none) and where its value starts.
    this.items = new Uint8Array(lines.count);
    this.labels = new Int8Array(lines.count).fill(-1);
    this.valueOffsets = new Int32Array(lines.count);
    this.renderings = new Map();
    this.keys = new Map();
  }

  rendered(i) {
    let r = this.renderings.get(i);
    if (r === undefined) {
      r = plainInlineText(this.lines.content(i));
      this.renderings.set(i, r);
    }
    return r;
  }

  isItem(i) {
    if (this.items[i] === 0) this.read(i);
    return this.items[i] === 1;
  }

  // The match key of a field item's rendering.
  renderedKey(i) {
    let key = this.keys.get(i);
    if (key === undefined) {
      key = ledgerMatchKey(this.rendered(i));
      this.keys.set(i, key);
    }
    return key;
  }

  read(i) {
    const lines = this.lines;
    this.labels[i] = -1;
    if (!isFieldItem(lines, i, this.topLevel)) {
      this.items[i] = 2;
      return;
    }
    this.items[i] = 1;
    // Most field lines open with a known label in bold, which is read in the source itself when
    // no inline comment cuts the line.
    if (lines.cut === null || !lines.cut.has(i)) {
      const start = lines.contentStarts[i];
      const end = lines.ends[i];
      const bold = boldKnownLabelAt(lines.source, start, end);
      if (bold >= 0) {
        let at = start + KNOWN_LABELS[bold].label.length + 5;
        while (at < end && (lines.source.charCodeAt(at) === 0x20 || lines.source.charCodeAt(at) === 0x09)) ++at;
        this.labels[i] = bold;
        this.valueOffsets[i] = at - start;
        return;
      }
    }
    const content = lines.content(i);
    const bold = boldKnownLabel(content);
    if (bold >= 0) {
      this.labels[i] = bold;
      this.valueOffsets[i] = skipSpacesTabs(content, KNOWN_LABELS[bold].label.length + 5);
      return;
    }
    const key = this.renderedKey(i);
    for (let l = 0; l < KNOWN_LABELS.length; ++l) {
      if (!key.startsWith(KNOWN_LABELS[l].key)) continue;
      const at = labelValueOffset(content, key, KNOWN_LABELS[l].label, KNOWN_LABELS[l].key);
      if (at >= 0) {
        this.labels[i] = l;
        this.valueOffsets[i] = at;
      }
      break;
    }
  }

  // The value of the known label of line i.
  value(i) {
    const lines = this.lines;
    if (lines.cut === null || !lines.cut.has(i)) return lines.source.slice(lines.contentStarts[i] + this.valueOffsets[i], lines.ends[i]);
    return lines.content(i).slice(this.valueOffsets[i]);
  }
}

/** Reads the fields of one record body, lines `first` to `end` of a ledger's `BodyLines`. */
export class RecordBodyReader {
  constructor(bodyLines, first, end) {
    this.body = bodyLines;
    this.first = first;
    this.end = end;
    // The first line of each known label (`end` for none) and its value as joined, by its place
    // in KNOWN_LABELS; the values of other labels as joined, by label.
    this.firstKnown = new Array(KNOWN_LABELS.length).fill(end);
    this.joinedKnown = new Array(KNOWN_LABELS.length).fill(null);
    this.joined = null;
    this.order = null;
    this.until = null;
    for (let i = first; i < end; ++i) {
      if (!bodyLines.isItem(i)) continue;
      const label = bodyLines.labels[i];
      if (label >= 0 && this.firstKnown[label] === end) this.firstKnown[label] = i;
    }
  }

  valueAt(i, label) {
    const body = this.body;
    if (!body.isItem(i)) return null;
    const known = KNOWN_LABEL_INDEX.get(label) ?? -1;
    if (known >= 0) return body.labels[i] === known ? body.value(i) : null;
    return keyedLabelValue(body.lines.content(i), body.renderedKey(i), label, ledgerMatchKey(label + ':'));
  }

  // The line of the first value of `label` (`end` when there is none) and that value.
  firstValue(label) {
    const known = KNOWN_LABEL_INDEX.get(label);
    if (known !== undefined) {
      const i = this.firstKnown[known];
      return [i, i === this.end ? '' : this.body.value(i)];
    }
    for (let i = this.first; i < this.end; ++i) {
      const value = this.valueAt(i, label);
      if (value !== null) return [i, value];
    }
    return [this.end, ''];
  }

  /** The first value of `label` with its continuation lines joined; empty when there is none. */
  fieldValue(label) {
    return trimJs(collapseJs(this.uncollapsedFieldValue(label)));
  }

  /** fieldValue of the label at `known` in KNOWN_LABELS, asked by its place. */
  knownFieldValue(known) {
    return trimJs(collapseJs(this.uncollapsedKnownValue(known)));
  }

  uncollapsedKnownValue(known) {
    // The parse and the diagnostics both ask for the values of one body: each is joined once.
    let joined = this.joinedKnown[known];
    if (joined === null) joined = this.joinedKnown[known] = this.joinedFieldValue(KNOWN_LABELS[known].label);
    return joined;
  }

  uncollapsedFieldValue(label) {
    const known = KNOWN_LABEL_INDEX.get(label);
    if (known !== undefined) return this.uncollapsedKnownValue(known);
    this.joined ??= new Map();
    let joined = this.joined.get(label);
    if (joined === undefined) {
      joined = this.joinedFieldValue(label);
      this.joined.set(label, joined);
    }
    return joined;
  }

  joinedFieldValue(label) {
    const known = KNOWN_LABEL_INDEX.get(label);
    let k;
    let joined;
    if (known !== undefined) {
      k = this.firstKnown[known];
      if (k === this.end) return '';
      joined = this.body.value(k);
    } else {
      [k, joined] = this.firstValue(label);
      if (k === this.end) return '';
    }
    const lines = this.body.lines;
    for (let next = k + 1; next < this.end && isParagraphContinuation(lines, next); ++next) joined += ' ' + this.body.rendered(next);
    return joined;
  }

  fieldValues(label) {
    const values = [];
    for (let i = this.first; i < this.end; ++i) {
      const value = this.valueAt(i, label);
      if (value !== null) values.push(trimJs(value));
    }
    return values;
  }

  /** How many lines of the body carry each known label, by its place in KNOWN_LABELS. */
  knownLabelCounts() {
    const counts = new Array(KNOWN_LABELS.length).fill(0);
    for (let i = this.first; i < this.end; ++i) if (this.body.items[i] === 1 && this.body.labels[i] >= 0) ++counts[this.body.labels[i]];
    return counts;
  }

  valueCount(label) {
    const known = KNOWN_LABEL_INDEX.get(label);
    if (known === undefined) return this.fieldValues(label).length;
    let count = 0;
    for (let i = this.first; i < this.end; ++i) if (this.body.labels[i] === known && this.body.items[i] === 1) ++count;
    return count;
  }

  /** Whether the uncollapsed value of `label` holds U+2028 or U+2029. */
  valueHasLineSeparator(label) {
    return hasLineSeparator(this.uncollapsedFieldValue(label));
  }

  /** The reading of the "Supersedes" value, made once. */
  supersession() {
    this.order ??= supersessionOrder(this.knownFieldValue(AT_SUPERSEDES));
    return this.order;
  }

  /** The reading of the "Holds until" value, made once. */
  endDate() {
    this.until ??= parseEndDate(this.knownFieldValue(AT_HOLDS_UNTIL));
    return this.until;
  }

  /** Every labelled line of the body that is not read as a field, with why. */
  unreadFieldItems() {
    const items = [];
    const body = this.body;
    const lines = body.lines;
    for (let i = this.first; i < this.end; ++i) {
      if (lines.causeIds[i] !== 0 || lines.kinds[i] !== PARAGRAPH) continue;
      const k = i - this.first;
      if (body.isItem(i)) continue;
      const rendered = body.rendered(i);
      const colon = rendered.indexOf(':');
      if (colon < 1 || colon > 48) continue;
      const label = rendered.slice(0, colon);
      if (/[\r\n]/.test(label)) continue;
      const item = { label, line: k, read: false, why: '' };
      const containers = lines.containers(i);
      if (isLinkReferenceDefinitionOnly(lines.blockContent(i))) {
        item.why = `it is a LINK REFERENCE DEFINITION, which Markdown consumes: the bullet renders EMPTY, so nobody reading the page sees this field at all. Write the value as ordinary text \u2014 \`- **${label}:** \u2026\` \u2014 rather than as \`- [${label}]: \u2026\``;
      } else if (lines.opens[i] === 1) {
        item.why = 'it continues the paragraph above it, so a reader sees it as part of that value rather than as a line of its own';
      } else if (containers !== '') {
        const where = containers.includes('quote') ? 'a block quote' : 'another list item';
        item.why = `it is nested inside ${where}, so a reader sees it as material UNDER a field rather than as a field of this record`;
      } else {
        item.why = 'it is not written as a list item, and every governance field of a record is one';
      }
      items.push(item);
    }
    return items;
  }
}

// Where a reading note starts: one of SEPARATORS between two characters isJsSpace takes, or a
// colon and one of them. Each is a single code unit, so one pattern finds the first.
const JS_SPACE_CLASS = '[\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff]';
const READING_NOTE = new RegExp(
  `${JS_SPACE_CLASS}[${[...SEPARATORS].map((c) => `\\u${c.toString(16).padStart(4, '0')}`).join('')}]${JS_SPACE_CLASS}|:${JS_SPACE_CLASS}`,
);

/** The text before a value's reading note (a separator between white space, or ": "), trimmed. */
export function beforeSeparator(value) {
  const at = value.search(READING_NOTE);
  return trimJs(at < 0 ? value : value.slice(0, at));
}

/**
 * `answer` asked once per argument among the last few thousand asked, for readings that a ledger's
 * records repeat; what it gives is only read, never changed.
 */
export function keptAnswers(answer) {
  const kept = new Map();
  return (key) => {
    let found = kept.get(key);
    if (found === undefined) {
      found = answer(key);
      if (kept.size >= 4096) kept.clear();
      kept.set(key, found);
    }
    return found;
  };
}

/**
 * The ids of `items` whose key (`keyOf(item)`; null for none) another item shares: each shared
 * key's ids in their order, the keys in the order first met.
 */
export function idsSharingAKey(items, keyOf) {
  const first = new Map();
  const shared = new Map();
  // Indexed: a status runs this once, mostly before it is optimised, when a for-of makes objects.
  for (let i = 0; i < items.length; ++i) {
    const id = items[i].id;
    const key = keyOf(id);
    if (key === null) continue;
    const seen = first.get(key);
    if (seen === undefined) {
      first.set(key, id);
    } else {
      const ids = shared.get(key);
      if (ids === undefined) shared.set(key, [seen, id]);
      else ids.push(id);
    }
  }
  const out = [];
  if (shared.size > 0) {
    for (const key of first.keys()) {
      const ids = shared.get(key);
      if (ids !== undefined) for (let i = 0; i < ids.length; ++i) out.push(ids[i]);
    }
  }
  return out;
}

// The splits of the "Recorded by" values: a ledger's records are made by a few people.
const recordedBy = keptAnswers(splitRecordedBy);

/** The person and the standing of a "Recorded by" value, split at its first "**Standing:**". */
export function splitRecordedBy(value) {
  const label = '**Standing:**';
  const at = value.indexOf(label);
  if (at < 0) return [trimJs(value), ''];
  let byEnd = at;
  while (byEnd > 0 && isSpaceOrTab(value[byEnd - 1])) --byEnd;
  if (byEnd > 0 && isSeparator(value[byEnd - 1])) {
    --byEnd;
    while (byEnd > 0 && isSpaceOrTab(value[byEnd - 1])) --byEnd;
  }
  return [trimJs(value.slice(0, byEnd)), trimJs(value.slice(at + label.length).replace(/^[ \t]+/, ''))];
}

/** Where "D-" and an ASCII digit run stand in a text, as [start, end) positions. */
export function recordIdSpans(text) {
  const spans = [];
  for (let i = 0; i < text.length; ) {
    if (text[i] === 'D' && text[i + 1] === '-' && isAsciiDigit(text[i + 2])) {
      let end = i + 3;
      while (end < text.length && isAsciiDigit(text[end])) ++end;
      spans.push([i, end]);
      i = end;
    } else {
      ++i;
    }
  }
  return spans;
}

const ONE_PLAIN_ID = /^D-[0-9]+$/;

/** The ids a "Supersedes" value names, or, when it is anything but a list of ids, its prose. */
export function supersessionOrder(value) {
  // Most values are empty or one id written plainly, which every fold leaves as it is.
  if (value === '') return { ids: [], prose: '' };
  if (ONE_PLAIN_ID.test(value)) return { ids: [value], prose: '' };
  const v = ledgerMatchKey(beforeSeparator(value)).toUpperCase();
  if (v === '') return { ids: [], prose: '' };
  const spans = recordIdSpans(v);
  // A value that is one id and nothing else names that id.
  if (spans.length === 1 && spans[0][0] === 0 && spans[0][1] === v.length) return { ids: [v], prose: '' };
  const residue = v.split('');
  for (const [start, end] of spans) for (let k = start; k < end; ++k) residue[k] = ' ';
  for (let k = 0; k < residue.length; ++k) {
    const c = residue[k];
    if (c === ',' || c === ';' || c === '&' || isSeparator(c)) residue[k] = ' ';
  }
  const isWord = (c) => c !== undefined && /^[A-Za-z0-9_]$/.test(c);
  const letter = (c, lower) => c === lower || c === lower.toUpperCase();
  for (let i = 0; i + 3 <= residue.length; ) {
    const word = letter(residue[i], 'a') && letter(residue[i + 1], 'n') && letter(residue[i + 2], 'd');
    if (word && (i === 0 || !isWord(residue[i - 1])) && (i + 3 === residue.length || !isWord(residue[i + 3]))) {
      residue[i] = residue[i + 1] = residue[i + 2] = ' ';
      i += 3;
    } else {
      ++i;
    }
  }
  if (trimJs(residue.join('')) !== '') return { ids: [], prose: v };
  return { ids: spans.map(([start, end]) => v.slice(start, end)), prose: '' };
}

// ---------------------------------------------------------------------------------------------
// End dates and instants.

const NO_END_DATE = new Set(['no end date', 'no end date was set', 'none', 'no expiry', 'never', 'n/a', 'na', 'indefinite', 'open-ended', 'open ended', 'permanent']);

// The number two ASCII digits at text[i] make, or -1; past the end is no digit.
function twoDigits(text, i) {
  const tens = text.charCodeAt(i) - 0x30;
  const ones = text.charCodeAt(i + 1) - 0x30;
  if (!(tens >= 0 && tens <= 9 && ones >= 0 && ones <= 9)) return -1;
  return tens * 10 + ones;
}

const isLeapYear = (y) => y % 400 === 0 || (y % 4 === 0 && y % 100 !== 0);
function daysInMonth(year, month) {
  if (month === 4 || month === 6 || month === 9 || month === 11) return 30;
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return 31;
}

/** Days since 1970-01-01 of a proleptic Gregorian date. */
export function daysFromCivil(y, m, d) {
  y -= m <= 2 ? 1 : 0;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function readDay(text) {
  if (text.length < 10 || text[4] !== '-' || text[7] !== '-') return null;
  const century = twoDigits(text, 0);
  const low = twoDigits(text, 2);
  const month = twoDigits(text, 5);
  const day = twoDigits(text, 8);
  if (century < 0 || low < 0 || month < 0 || day < 0) return null;
  const year = century * 100 + low;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

/** Milliseconds since the epoch of a date or a date and time, or null. */
export function parseInstant(text) {
  const day = readDay(text);
  if (!day) return null;
  const midnight = daysFromCivil(day.year, day.month, day.day) * 86400000;
  if (text.length === 10) return midnight;
  if (text[10] !== 'T' && text[10] !== ' ') return null;
  if (text.length < 16 || text[13] !== ':') return null;
  const hour = twoDigits(text, 11);
  const minute = twoDigits(text, 14);
  if (hour < 0 || minute < 0 || hour > 24 || minute > 59) return null;
  let i = 16;
  let second = 0;
  let millis = 0;
  if (text.length > 16 && text[16] === ':') {
    second = twoDigits(text, 17);
    if (text.length < 19 || second < 0 || second > 59) return null;
    i = 19;
    if (text[i] === '.') {
      ++i;
      const digitsStart = i;
      while (i < text.length && isAsciiDigit(text[i])) {
        if (i - digitsStart < 3) millis = millis * 10 + Number(text[i]);
        ++i;
      }
      if (i === digitsStart) return null;
      for (let n = i - digitsStart; n < 3; ++n) millis *= 10;
    }
  }
  if (hour === 24 && (minute !== 0 || second !== 0 || millis !== 0)) return null;
  let offset = 0;
  const zone = text.slice(i);
  if (zone !== 'Z' && zone !== '') {
    if (zone.length !== 6 || (zone[0] !== '+' && zone[0] !== '-') || zone[3] !== ':') return null;
    const zh = twoDigits(zone, 1);
    const zm = twoDigits(zone, 4);
    if (zh < 0 || zm < 0 || zh > 23 || zm > 59) return null;
    offset = (zh * 60 + zm) * 60000;
    if (zone[0] === '-') offset = -offset;
  }
  return midnight + hour * 3600000 + minute * 60000 + second * 1000 + millis - offset;
}

export function isCalendarDate(text) {
  if (!readDay(text)) return false;
  if (text.length === 10) return true;
  if (text[10] !== 'T' && text[10] !== ' ') return false;
  for (let i = 11; i < text.length; ++i) if (isJsSpace(text[i])) return false;
  return parseInstant(text) !== null;
}

/** The answers an end date is read into: none written, a date, or one nobody can read. */
export const EXPIRY_KINDS = Object.freeze(['none', 'date', 'ambiguous']);

/** Reads a "Holds until" value: `{ kind: 'none' | 'date' | 'ambiguous', value, detail }`. */
export function parseEndDate(value) {
  const s = trimJs(value);
  if (s === '') return { kind: 'none', value: '', detail: '' };
  // A plain calendar date is its own reading.
  if (s.length === 10 && readDay(s)) return { kind: 'date', value: s, detail: '' };
  const chars = Array.from(s);
  let a = 0;
  let b = chars.length;
  const edge = (c) => isJsSpace(c) || isSeparator(c);
  while (a < b && edge(chars[a])) ++a;
  while (b > a && edge(chars[b - 1])) --b;
  const core = chars.slice(a, b).join('');
  if (core === '' || (/^[\x00-\x7f]*$/.test(core) && NO_END_DATE.has(core.toLowerCase()))) return { kind: 'none', value: '', detail: '' };
  if (isCalendarDate(core)) return { kind: 'date', value: core, detail: '' };
  let head = beforeSeparator(core);
  if (head === '') head = core;
  if (isCalendarDate(head)) return { kind: 'date', value: head, detail: '' };
  return {
    kind: 'ambiguous',
    value: '',
    detail: `the end date reads "${utf16Prefix(s, 80)}", which is neither a date (\`YYYY-MM-DD\`) nor a statement that there is no end date. It is NOT read as "no expiry": a commitment whose end date cannot be read is one nobody can rely on either way. Write \`YYYY-MM-DD\`, or \`no end date was set\`.`,
  };
}

// ---------------------------------------------------------------------------------------------
// The records of a ledger.

// The places in KNOWN_LABELS of the labels every record is read for.
const [AT_STATUS, AT_WARRANT, AT_NOW_HELD, AT_SUPERSEDES, AT_RECORDED_BY, AT_RECORDED_THROUGH, AT_HOLDS_UNTIL, AT_REASON, AT_APPLIES_WHEN, AT_AT] = [
  'Status', 'Warrant', 'Now held', 'Supersedes', 'Recorded by', 'Recorded through', 'Holds until', 'Reason', 'Applies when', 'At',
].map((label) => KNOWN_LABEL_INDEX.get(label));

function headingFields(id, position, heading, reader) {
  let held = reader.knownFieldValue(AT_NOW_HELD);
  if (held === '') held = position;
  const statusRaw = reader.knownFieldValue(AT_STATUS);
  const warrantRaw = reader.knownFieldValue(AT_WARRANT);
  // Read by place: destructuring steps an iterator, which makes objects before it is optimised.
  const recorder = recordedBy(reader.knownFieldValue(AT_RECORDED_BY));
  const by = recorder[0];
  const standing = recorder[1];
  const until = reader.endDate();
  return {
    id,
    position: held,
    headingPosition: position,
    status: beforeSeparator(statusRaw).toLowerCase(),
    warrant: beforeSeparator(warrantRaw.replaceAll('*', '')).toLowerCase(),
    when: reader.knownFieldValue(AT_APPLIES_WHEN),
    why: reader.knownFieldValue(AT_REASON),
    standing,
    by,
    supersedes: reader.supersession().ids,
    until: until.kind === 'date' ? until.value : '',
    at: reader.knownFieldValue(AT_AT),
    heading,
    statusRaw,
    warrantRaw,
    untilKind: until.kind,
    captured: capturedThrough(reader.knownFieldValue(AT_RECORDED_THROUGH)),
    tableRow: false,
  };
}

// Whether a "Recorded through" value names the capture act, in ASCII letters of any case.
function capturedThrough(value) {
  return value.length >= 15 && /the capture act/i.test(value.replace(/[^\x00-\x7f]/g, '\u0000'));
}

function tableRowFields(line) {
  const cells = parseTableRow(line);
  if (!cells || cells.length < 4) return null;
  const id = readRecordCell(cells[0]);
  if (id === null) return null;
  return {
    id,
    position: trimJs(cells[1]),
    headingPosition: '',
    status: trimJs(cells[3]).toLowerCase(),
    warrant: '',
    when: '',
    why: trimJs(cells[2]),
    standing: '',
    by: '',
    supersedes: [],
    until: '',
    at: '',
    heading: '',
    statusRaw: '',
    warrantRaw: '',
    untilKind: 'none',
    captured: false,
    tableRow: true,
  };
}

function bodyEnds(scan) {
  const ends = new Array(scan.headings.length).fill(scan.lines.count);
  for (let k = scan.headings.length - 1; k >= 1; --k) {
    const h = scan.headings[k];
    ends[k - 1] = !h.inert && h.heading.containers === '' ? h.heading.lineIndex : ends[k];
  }
  return ends;
}

// The record reading of a scanned heading's text, made once per heading.
const recordHeads = new WeakMap();
function headOf(h) {
  let head = recordHeads.get(h);
  if (head === undefined && !recordHeads.has(h)) {
    head = readRecordLine(h.text);
    recordHeads.set(h, head);
  }
  return head;
}

/** Every record heading shown at the top level, with its body: the lines from `first` to `end` of the scan. */
export function recordBodies(scan) {
  const ends = bodyEnds(scan);
  const bodies = [];
  scan.headings.forEach((h, k) => {
    if (h.inert || h.heading.containers !== '') return;
    const head = headOf(h);
    if (!head) return;
    const first = Math.min(h.heading.endLineIndex + 1, ends[k]);
    bodies.push({ id: head.id, position: head.position, heading: h.text, head, h, first, end: ends[k] });
  });
  return bodies;
}

// Whether line k may be a table row: its first character past fewer than four spaces is "|".
function mayBeTableRow(lines, k) {
  const source = lines.source;
  const start = lines.starts[k];
  const end = lines.ends[k];
  let at = start;
  while (at < end && source.charCodeAt(at) === 0x20) ++at;
  return at - start < 4 && at < end && source.charCodeAt(at) === 0x7c;
}

const withoutMarks = (text) => text.replace(/^\ufeff+/, '');

// The bytes of a ledger decoded last, kept with their text: the status, the surfaces and the
// evidence grade each read the same file, and its text is a function of its bytes alone.
let decodedBytes = null;
let decodedText = '';

/** The text of a ledger's bytes, decoded as UTF-8. */
export function decodeLedgerBytes(bytes) {
  if (decodedBytes !== null && decodedBytes.equals(bytes)) return decodedText;
  decodedText = bytes.toString('utf8');
  decodedBytes = Buffer.from(bytes);
  return decodedText;
}

/** Whether a ledger text holds no control character, NUL or U+FFFD, and more than byte-order marks and white space. */
export function isPlainLedgerText(text) {
  return holdsOnlyText(text) && trimJs(withoutMarks(text)) !== '';
}

/**
 * One reading of a ledger text (leading byte-order marks removed): the document scan, every
 * record's fields (the heading records, then the rows of the decision table) and the record headings.
 */
// The last few readings made, with the texts they were made of: one capture reads the same ledger
// text at several of its steps (damage, the next id, the records, the surfaces' block), and a reading
// is a function of the text alone. A reading is shared between those steps and never changed.
const READINGS_KEPT = 4;
const keptReadings = [];

export function readLedger(text) {
  const kept = keptReadings.findIndex((k) => k.text === text);
  if (kept >= 0) return keptReadings[kept].reading;
  const reading = readLedgerAfresh(text);
  if (keptReadings.length === READINGS_KEPT) keptReadings.pop();
  keptReadings.unshift({ text, reading });
  return reading;
}

function readLedgerAfresh(text) {
  const scan = scanDocument(withoutMarks(text));
  const lines = scan.lines;
  const bodies = recordBodies(scan);
  // The diagnostics read the same bodies: each is read once, for both.
  const bodyLines = new BodyLines(lines);
  const readers = new Map();
  const fields = bodies.map((r) => {
    const reader = new RecordBodyReader(bodyLines, r.first, r.end);
    readers.set(r.h, reader);
    return headingFields(r.id, r.position, r.heading, reader);
  });
  for (let k = 0; k < lines.count; ++k) {
    if (lines.causeIds[k] !== 0 || !mayBeTableRow(lines, k)) continue;
    const row = tableRowFields(lines.text(k));
    if (row) fields.push(row);
  }
  const headings = [];
  for (const h of scan.headings) {
    if (h.inert) continue;
    const head = headOf(h);
    if (!head) continue;
    const last = Math.min(h.heading.endLineIndex, lines.count - 1);
    headings.push({ id: head.id, position: head.position, containers: h.heading.containers, index: h.heading.start, bodyStart: lines.ends[last], kind: h.heading.kind });
  }
  let diagnostics = null;
  return {
    scan,
    fields,
    headings,
    get diagnostics() {
      diagnostics ??= ledgerDiagnostics(scan, readers, bodyLines);
      return diagnostics;
    },
  };
}

/** Every record of a ledger text, as `readLedger` gives them. */
export function parseLedgerFields(text) {
  return readLedger(text).fields;
}

// ---------------------------------------------------------------------------------------------
// Grammar diagnostics: every case in which this reading and what a person sees could differ.

const K_RECORD_HEADING_WITHOUT_SEPARATOR = "A heading reads \"{heading}\". {id} is followed by text with no separator between them, so this is read as prose ABOUT a decision rather than as the decision itself, and it does NOT bind. If it is meant to be a record, write it as `{id} — {rest}`.";
const K_RECORD_HEADING_NOT_AN_IDENTITY = "A heading reads \"{heading}\". {shape} is shaped like a record id and is not one — a record's identity is `D`, one hyphen and digits (`D-{digits}`) — so this is read as prose rather than as a record, and it does NOT bind. If it is meant to be a record, write its heading as `D-{digits} — …` and run `node tools/brain/check-record.mjs`.";
const K_RECORD_INSIDE_CONTAINER = "{id} is written as a heading inside {where}, not at the top level of the file. Quoted and listed material is a reference to a decision rather than the decision itself, so this does NOT bind. Move the heading to the left margin if it is meant to be a record.";
const K_RECORD_ID_CONTAINS_INVISIBLES = "{id}'s heading contains invisible characters inside the id itself. It reads as {id} to you and to any agent, so it IS read as that record here — but an editor searching for the plain id will not find it, and a second record could be written under the same identity. Retype the heading.";
const K_RECORD_ID_SPELLED_WITH_LOOK_ALIKES = "{id}'s heading spells the id with {variants} — a look-alike of the plain spelling: a dash that is not the hyphen-minus, a digit of another script, or a compatibility form of the letter. It reads as {id} to you and to any agent, so it IS read as that record here — but an editor searching for the plain id will not find it, and a second record could be written under the same identity. Retype the heading as `{id}`.";
const K_RECORD_ID_IS_DECORATED = "{id}'s heading writes the id with emphasis or code formatting around it. It reads as {id} to you and to any agent, so it IS read as that record here — but the formatting is easy to lose in an edit, and an editor searching for the plain id will not find it. Write the id plainly.";
const K_RECORD_ID_IS_ENCODED = "{id}'s heading writes the id through Markdown or HTML encoding — a character reference, a backslash escape, or a link around it — rather than as plain characters. It reads as {id} on every screen, so it IS read as that record here; but nothing searching the file for the plain id will find it, and one edit to the encoding loses the record entirely. Write the id plainly.";
const K_RECORD_HEADING_CONTAINS_LINE_SEPARATOR = "{id}'s heading contains a line-separator character (U+2028 or U+2029). No renderer breaks a line there, so the whole heading is this record's — that is how it is read here — but the two characters are invisible, some editors and tools DO break on them, and a heading that reads differently to different tools is exactly what this record must never be. Retype the heading.";
const K_RECORD_ID_OUT_OF_RANGE = "{id} carries more than {max} digits. It is READ as a record here so that nothing vanishes, but no id this long is ever allocated by this product, and one that reaches the file by hand is almost always a typo. Check that this is the identity you meant.";
const K_DUPLICATE_GOVERNANCE_FIELD = "{id} carries {n} `{label}` lines. Only the first is read, so the record says one thing to this product and something else to anyone reading down the page. Delete the copies you did not mean.";
const K_GOVERNANCE_FIELD_NOT_READ = "{id} carries a line that reads as a `{label}` field to anyone looking at the page, and it is NOT read as one here: {why}. That field therefore counts as ABSENT for this record — and an absent end date means no end date, an absent status means the record does not bind. Write it as a list item at the left margin of the record, like the fields around it.";
const K_FIELD_CONTAINS_LINE_SEPARATOR = "{id}'s `{label}` value contains a line-separator character (U+2028 or U+2029). It is read here as one value, which is what a Markdown renderer shows — but the character is invisible, and a tool that treats it as a line break sees this record say something different. Retype the line.";
const K_SUPERSEDES_IS_PROSE = "{id}'s `Supersedes` line is a sentence, not a list of ids — \"{prose}\". A supersession retires a real commitment, so it is only read when the line names ids and nothing else. NOTHING has been retired by this record. Write the ids alone (`D-004 D-011`) and put the explanation after a dash.";
const K_EXPIRY_UNREADABLE = "{id} cannot be relied on: {detail}";
const K_RECORD_NOT_ON_ITS_OWN_LINE = "{id} appears after a line-separator character (U+2028 or U+2029) inside a single physical line. A Markdown renderer shows no heading there, so this is NOT read as a record and does NOT bind. Put the heading on its own line if it is meant to be a decision.";
const K_FRONT_MATTER_SWALLOWS_RECORD = "{id} is written as a governed record whose heading is swallowed by this file's front matter. The file opens with `---`, and the next `---` — the one that would underline this record's heading — is read as the front matter's closing delimiter instead, so the heading is metadata and the record does NOT bind. A reader without front-matter support sees the record normally, which is exactly the disagreement nothing may bind on. Put a blank line and a proper `---` front-matter close at the top of the file, or remove the opening `---`.";
const K_UNCLOSED_INLINE_COMMENT = "Line {line} opens an HTML comment (`<!--`) that is never closed before the end of that paragraph. A comment only hides text once its closing `-->` is written, so NOTHING here is hidden: every reader sees the `<!--` and everything after it, and so does this product. If you meant to comment something out, close it; if you did not, delete it — a marker that looks like it hides a governance line and does not is the most misleading thing this file can contain.";
const K_FRONT_MATTER_UNCLOSED = "This file begins with `---` and never closes it, so it has no front matter: that line is a horizontal rule and everything under it is ordinary content, which is what every renderer shows and what is read here. If you meant to write front matter, close it with a second `---`.";
const K_FRONT_MATTER_AMBIGUOUS = "This file's front matter is followed immediately by another `---` or `...` delimiter, so which block is the front matter is the reader's choice rather than the document's. Put a blank line after the front matter, or remove the second delimiter.";
const K_FRONT_MATTER_OPENS_INERT_REGION = "This file's front matter opens something that keeps going after it ends — an HTML comment, a code fence or an HTML block. Front matter is not part of Markdown, so a reader WITHOUT front-matter support sees that construct start at the top of the file and hide everything below it, while a reader WITH front-matter support sees the file normally. The two disagree about your whole record, so nothing under it is read as governed here. Close the construct inside the front matter, or remove it.";
const K_INSIDE_REGION_PRINTED = "{id} is written as a complete governed record inside {region}. A Markdown renderer PRINTS that content, so anyone reading the file SEES this record — but it does NOT bind, because nothing inside it is parsed as structure. That is the dangerous combination: it reads as a commitment and governs nothing. If it is meant to be a decision, move it out; if it is an example, say so where a reader will see it, because they can see this.";
const K_INSIDE_REGION_UNCLOSED = "{id} is written as a complete governed record inside {region}, and that construct is never closed, so where it ends is a matter of opinion — a reader and this product can legitimately disagree about whether the record is inside it. It does NOT bind. Close the construct, or move the record out of it.";
const K_INSIDE_REGION_HIDDEN = "{id} is written as a complete governed record inside {region}. No Markdown renderer shows it, so nobody reading the file can see it — and it does NOT bind here either. If it is meant to be a decision, move it out; if it is an example, it is already inert and nothing further is needed.";

/**
 * Every kind of diagnostic the record grammar can give: in the order it can give them for one
 * record heading, then the ones about the whole document.
 */
export const DIAGNOSTIC_KINDS = Object.freeze([
  'record-heading-without-separator',
  'record-heading-not-an-identity',
  'record-inside-container',
  'record-id-contains-invisibles',
  'record-id-spelled-with-look-alikes',
  'record-id-is-decorated',
  'record-id-is-encoded',
  'record-heading-contains-line-separator',
  'record-id-out-of-range',
  'duplicate-governance-field',
  'governance-field-not-read',
  'field-contains-line-separator',
  'supersedes-is-prose',
  'expiry-unreadable',
  'record-not-on-its-own-line',
  'record-shadowed-by-line-separator',
  'record-inside-inert-region',
  'front-matter-swallows-record',
  'unclosed-inline-comment',
  'front-matter-unclosed',
  'front-matter-ambiguous',
  'front-matter-opens-inert-region',
]);

/** The kinds of region the document scan finds that no reader sees as the document's structure. */
export const INERT_KINDS = Object.freeze(['front-matter', 'fenced-code', 'indented-code', 'html-block', 'html-comment']);

function fill(pattern, values) {
  return pattern.replace(/\{([^{}]*)\}/g, (whole, name) => (Object.prototype.hasOwnProperty.call(values, name) ? values[name] : whole));
}

function isParseStatusLine(text) {
  const m = /^-[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/.exec(text);
  return m !== null && text.startsWith('**Status:**', m[0].length);
}

function regionIndex(regions) {
  const furthest = [];
  let far = 0;
  for (const r of regions) {
    far = Math.max(far, r.end);
    furthest.push(far);
  }
  return (p) => {
    let lo = 0;
    let hi = furthest.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (furthest[mid] <= p) lo = mid + 1;
      else hi = mid;
    }
    if (lo === furthest.length) return null;
    return regions[lo].start <= p ? regions[lo] : null;
  };
}

/** How a reader sees each line of a ledger: as the record, as plain text, as nothing, or of unknowable extent. */
export const VISIBILITY = Object.freeze({
  governing: 'read as part of the record',
  'visible-non-governing': 'shown to a reader and never read as the record',
  'visible-literal': 'printed verbatim as text',
  hidden: 'shown by no renderer',
  ambiguous: 'of an extent no renderer agrees on',
});

/** The visibility word `word` when it is one of VISIBILITY's, else null. */
export function regionVisibility(word) {
  return Object.prototype.hasOwnProperty.call(VISIBILITY, word) ? word : null;
}

function insideRegionSentence(visibility) {
  const seen = regionVisibility(visibility);
  if (seen === 'visible-literal') return K_INSIDE_REGION_PRINTED;
  if (seen === 'ambiguous') return K_INSIDE_REGION_UNCLOSED;
  return K_INSIDE_REGION_HIDDEN;
}

/**
 * The diagnostics of a scanned ledger: `{ kind, id, detail }` in the order the parse finds them.
 * `readers` holds the body readers a reading of the scan made, by heading, when there are any.
 */
export function ledgerDiagnostics(scan, readers = null, bodyLines = null) {
  const out = [];
  const add = (kind, id, detail) => out.push({ kind, id, detail });
  const about = (kind, id, pattern, values = {}) => add(kind, id, fill(pattern, { ...values, id }));
  const ends = bodyEnds(scan);
  const recordIds = new Set();
  // A line separator reaches a heading or a value only from the text, or through a numeric
  // character reference a value's continuation renders.
  const separated = hasLineSeparator(scan.text);
  const separable = separated || scan.text.includes('&#');
  scan.headings.forEach((h, k) => {
    if (h.inert) return;
    const head = headOf(h);
    if (!head) {
      const shown = ledgerMatchKey(plainInlineText(ledgerMatchKey(h.text)));
      const heading = utf16Prefix(h.text, 120);
      const prefix = parseRecordIdPrefix(shown);
      if (prefix) {
        add('record-heading-without-separator', prefix.id, fill(K_RECORD_HEADING_WITHOUT_SEPARATOR, { heading, id: prefix.id, rest: utf16Prefix(prefix.rest, 60) }));
      } else {
        const shape = capturedRecordShape(shown);
        if (shape) add('record-heading-not-an-identity', null, fill(K_RECORD_HEADING_NOT_AN_IDENTITY, { heading, shape: shape.shape, digits: shape.digits }));
      }
      return;
    }
    if (h.heading.containers !== '') {
      about('record-inside-container', head.id, K_RECORD_INSIDE_CONTAINER, { where: h.heading.containers.startsWith('quote') ? 'a blockquote' : 'a list item' });
      return;
    }
    const id = head.id;
    if (head.invisibles) about('record-id-contains-invisibles', id, K_RECORD_ID_CONTAINS_INVISIBLES);
    if (head.variant.length) about('record-id-spelled-with-look-alikes', id, K_RECORD_ID_SPELLED_WITH_LOOK_ALIKES, { variants: head.variant.join(', ') });
    if (head.decorated) about('record-id-is-decorated', id, K_RECORD_ID_IS_DECORATED);
    if (head.encoded) about('record-id-is-encoded', id, K_RECORD_ID_IS_ENCODED);
    if (separable && hasLineSeparator(h.rawText)) about('record-heading-contains-line-separator', id, K_RECORD_HEADING_CONTAINS_LINE_SEPARATOR);
    if (id.length >= 12 && Array.from(id).length >= 12) about('record-id-out-of-range', id, K_RECORD_ID_OUT_OF_RANGE, { max: '9' });
    const first = Math.min(h.heading.endLineIndex + 1, ends[k]);
    const reader = readers?.get(h) ?? new RecordBodyReader((bodyLines ??= new BodyLines(scan.lines)), first, ends[k]);
    const counts = reader.knownLabelCounts();
    // The binding fields open KNOWN_LABELS, in their order.
    for (let b = 0; b < BINDING_FIELDS.length; ++b) {
      const copies = counts[b];
      if (copies >= 2) about('duplicate-governance-field', id, K_DUPLICATE_GOVERNANCE_FIELD, { n: String(copies), label: BINDING_FIELDS[b] });
    }
    for (const item of reader.unreadFieldItems()) {
      if (!BINDING_FIELDS.includes(item.label)) continue;
      about('governance-field-not-read', id, K_GOVERNANCE_FIELD_NOT_READ, { label: item.label, why: item.why });
    }
    if (separable) {
      for (const label of FIELD_LABELS) if (reader.valueHasLineSeparator(label)) about('field-contains-line-separator', id, K_FIELD_CONTAINS_LINE_SEPARATOR, { label });
    }
    const order = reader.supersession();
    if (order.prose !== '') about('supersedes-is-prose', id, K_SUPERSEDES_IS_PROSE, { prose: utf16Prefix(order.prose, 120) });
    const until = reader.endDate();
    if (until.kind === 'ambiguous') about('expiry-unreadable', id, K_EXPIRY_UNREADABLE, { detail: until.detail });
    recordIds.add(id);
  });
  // Record headings after a line separator inside one physical line: no renderer shows them.
  for (let i = 0; separated && i < scan.lines.count; ++i) {
    const text = scan.lines.text(i);
    if (!hasLineSeparator(text)) continue;
    const pieces = text.split(/[\u2028\u2029]/).slice(1);
    for (let piece of pieces) {
      for (let k = 0; k < 3 && piece.startsWith(' '); ++k) piece = piece.slice(1);
      const atx = readAtxHeading(piece);
      const head = atx ? readRecordLine(trimJs(atx.content)) : null;
      if (head) about(recordIds.has(head.id) ? 'record-shadowed-by-line-separator' : 'record-not-on-its-own-line', head.id, K_RECORD_NOT_ON_ITS_OWN_LINE);
    }
  }
  // Complete records inside an inert region: shown verbatim, hidden or of unknowable extent.
  if (scan.regions.length) {
    const text = scan.text;
    const raw = scanBlocks(splitLines(text), false);
    const containing = regionIndex(scan.regions);
    const rawLines = raw.lines;
    const n = rawLines.count;
    const nextStatus = new Int32Array(n + 1).fill(n);
    for (let k = n - 1; k >= 0; --k) nextStatus[k] = isParseStatusLine(rawLines.text(k)) ? k : nextStatus[k + 1];
    for (const h of raw.headings) {
      const head = readRecordLine(h.text);
      if (!head || recordIds.has(head.id)) continue;
      const region = containing(h.start);
      if (!region) continue;
      const bodyStart = rawLines.ends[Math.min(h.endLineIndex, n - 1)];
      const swallowed = region.kind === 'front-matter' && region.end <= bodyStart;
      const searchEnd = swallowed ? text.length : Math.min(region.end, text.length);
      let firstIndex = 0;
      for (let hi = n; firstIndex < hi; ) {
        const mid = (firstIndex + hi) >> 1;
        if (rawLines.starts[mid] < bodyStart) firstIndex = mid + 1;
        else hi = mid;
      }
      const status = nextStatus[firstIndex];
      if (status >= n || rawLines.ends[status] > searchEnd) continue;
      if (swallowed && status - firstIndex >= 24) continue;
      if (swallowed) about('front-matter-swallows-record', head.id, K_FRONT_MATTER_SWALLOWS_RECORD);
      else about('record-inside-inert-region', head.id, insideRegionSentence(region.visibility), { region: region.detail });
    }
  }
  for (const c of scan.unclosedComments) add('unclosed-inline-comment', '', fill(K_UNCLOSED_INLINE_COMMENT, { line: String(c.line + 1) }));
  const facts = scan.frontMatter;
  if (facts) {
    if (!facts.closed) add('front-matter-unclosed', '', K_FRONT_MATTER_UNCLOSED);
    if (facts.ambiguous) add('front-matter-ambiguous', '', K_FRONT_MATTER_AMBIGUOUS);
    if (facts.opensInert) add('front-matter-opens-inert-region', '', K_FRONT_MATTER_OPENS_INERT_REGION);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Damage: whether the file is still the decisions record.

const CORRUPT_AFTER =
  ', so it is no longer a readable record. Restore it from version control before recording anything else \u2014 a correction written now would be appended to a damaged file, and the record identities may restart from the beginning.';
const EMPTIED =
  'this file is empty. Every decisions record ships with a heading and a decision table, so an empty one has been truncated or overwritten \u2014 and a correction recorded now would restart the id series at D-001, reusing an id the record had already retired. Restore it from version control, or re-run the scaffolder from your copy of the kit to start a fresh, well-formed one.';
const MALFORMED =
  'this file no longer looks like the decisions record \u2014 its heading or its decision table is missing, which usually means it was truncated or overwritten. Restore it from version control; nothing here can be trusted to be complete until you do.';

const isControl = (c) => (c >= 0x01 && c <= 0x08) || c === 0x0b || c === 0x0c || (c >= 0x0e && c <= 0x1f) || (c >= 0x7f && c <= 0x9f);

// The characters firstNonText reports: controls, NUL and U+FFFD.
const NON_TEXT = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f\ufffd]/;

// The text asked about last and whether it holds none of the characters firstNonText reports.
let textAsked = null;
let textIsFree = false;

function holdsOnlyText(text) {
  if (text !== textAsked) {
    textIsFree = !NON_TEXT.test(text);
    textAsked = text;
  }
  return textIsFree;
}

function firstNonText(text) {
  // Most texts hold none of them, which one pattern tells without visiting each character here.
  if (holdsOnlyText(text)) return null;
  const found = [null, null, null];
  let line = 1;
  for (const ch of text) {
    const c = cp(ch);
    const kind = isControl(c) ? 0 : c === 0 ? 1 : c === 0xfffd ? 2 : -1;
    if (kind >= 0 && !found[kind]) {
      found[kind] = { c, line };
      if (kind === 0) break;
    }
    if (ch === '\n') ++line;
  }
  for (const f of found) if (f) return `U+${f.c.toString(16).toUpperCase().padStart(4, '0')} on line ${f.line}`;
  return null;
}

/** One UTF-8 sequence of `bytes` at `at`: its value, length and whether it is well formed; a sequence
 * that is not is its maximal invalid subpart, read as U+FFFD. */
function decodeUtf8At(bytes, at) {
  const b0 = bytes[at];
  if (b0 < 0x80) return { value: b0, length: 1, valid: true };
  let need;
  let value;
  let lo = 0x80;
  let hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    need = 1;
    value = b0 & 0x1f;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    need = 2;
    value = b0 & 0x0f;
    if (b0 === 0xe0) lo = 0xa0;
    if (b0 === 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 === 0xf0) lo = 0x90;
    if (b0 === 0xf4) hi = 0x8f;
  } else {
    return { value: 0xfffd, length: 1, valid: false };
  }
  let length = 1;
  for (let k = 0; k < need; ++k) {
    const c = bytes[at + length];
    if (c === undefined || c < lo || c > hi) return { value: 0xfffd, length, valid: false };
    value = (value << 6) | (c & 0x3f);
    ++length;
    lo = 0x80;
    hi = 0xbf;
  }
  return { value, length, valid: true };
}

/**
 * Where the first character that makes `bytes` (a Buffer or Uint8Array of the file as it is) a
 * corrupt ledger stands: the character ("U+0085 on line 5") or, for bytes that are not UTF-8, the
 * bytes themselves ("byte 0xFF on line 2", "bytes 0xE2 0x82 on line 3"); null when there is none.
 */
export function nonTextPosition(bytes) {
  const found = [null, null, null];
  let line = 1;
  for (let at = 0; at < bytes.length; ) {
    const c = decodeUtf8At(bytes, at);
    const kind = isControl(c.value) ? 0 : c.value === 0 ? 1 : c.value === 0xfffd ? 2 : -1;
    if (kind >= 0 && !found[kind]) {
      found[kind] = { at, ...c, line };
      if (kind === 0) break;
    }
    if (c.value === 0x0a) ++line;
    at += c.length;
  }
  const hex = (n, width) => n.toString(16).toUpperCase().padStart(width, '0');
  for (const f of found) {
    if (!f) continue;
    if (f.valid) return `U+${hex(f.value, 4)} on line ${f.line}`;
    const parts = [];
    for (let i = 0; i < f.length; ++i) parts.push(`0x${hex(bytes[f.at + i], 2)}`);
    return `${f.length === 1 ? 'byte' : 'bytes'} ${parts.join(' ')} on line ${f.line}`;
  }
  return null;
}

function hasTableMark(line) {
  return /\|[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]*[Ii][Dd][\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]*\|/.test(line);
}

// Line k opens with "-", white space and "**Status:**" in any letter case; read in place.
function isDamageStatusLineAt(lines, k) {
  const source = lines.source;
  const start = lines.starts[k];
  const end = lines.ends[k];
  if (source.charCodeAt(start) !== 0x2d) return false;
  let at = start + 1;
  while (at < end && isJsSpaceCode(source.charCodeAt(at))) ++at;
  if (at === start + 1 || end - at < STATUS_LABEL.length) return false;
  for (let i = 0; i < STATUS_LABEL.length; ++i) {
    const c = source.charCodeAt(at + i);
    if ((c >= 0x41 && c <= 0x5a ? c + 0x20 : c) !== STATUS_LABEL.charCodeAt(i)) return false;
  }
  return true;
}
const STATUS_LABEL = '**status:**';

/**
 * The first damage of a ledger text (byte-order marks included), or null: `{ kind, detail, fatal }`,
 * the detail beginning "In {label}: ". `readout` is `readLedger` of the text when already made.
 */
// The damage found last in a few texts, with the reading it was found in (null when the text was
// damaged before it was read): the status and the surfaces each ask about the same ledger text.
const DAMAGE_KEPT = 4;
const keptDamage = [];

export function diagnoseLedgerDamage(text, label, readout = null) {
  const kept = keptDamage.find((k) => k.label === label && (k.reading === null || readout === null || readout === k.reading) && k.text === text);
  if (kept) return kept.damage === null ? null : { ...kept.damage };
  const found = { reading: null };
  const damage = damageAfresh(text, label, readout, found);
  if (keptDamage.length === DAMAGE_KEPT) keptDamage.pop();
  keptDamage.unshift({ text, label, reading: found.reading, damage });
  return damage === null ? null : { ...damage };
}

function damageAfresh(text, label, readout, found) {
  const finding = (kind, message, fatal) => ({ kind, detail: `In ${label}: ${message}`, fatal });
  const where = firstNonText(text);
  if (where) return finding('ledger-corrupt', `this file contains bytes that are not text${CORRUPT_AFTER}`, true);
  if (trimJs(text) === '') return finding('ledger-emptied', EMPTIED, true);
  const reading = readout ?? readLedger(text);
  found.reading = reading;
  const { scan, headings } = reading;
  const titled = scan.headings.some((h) => h.heading.level === 1 && !h.inert);
  const lines = scan.lines;
  let tabled = headings.length > 0;
  for (let k = 0; !tabled && k < lines.count; ++k) tabled = !lines.isInert(k) && hasTableMark(lines.text(k));
  if (!titled || !tabled) return finding('ledger-malformed', MALFORMED, true);
  // The status lines, by their starts and ends.
  const statusLines = [];
  for (let k = 0; k < lines.count; ++k) {
    if (lines.source.charCodeAt(lines.starts[k]) !== 0x2d || lines.isInert(k) || !isDamageStatusLineAt(lines, k)) continue;
    statusLines.push({ start: lines.starts[k], end: lines.ends[k] });
  }
  const bodyLength = withoutMarks(text).length;
  const incomplete = [];
  // The status lines are in text order, and so are the headings' bodies: each body's lines are
  // looked for from the first one that starts inside it.
  let first = 0;
  headings.forEach((h, k) => {
    const from = h.bodyStart;
    const to = k + 1 < headings.length ? headings[k + 1].index : bodyLength;
    if (first > 0 && statusLines[first - 1].start >= from) first = 0;
    while (first < statusLines.length && statusLines[first].start < from) ++first;
    let complete = false;
    for (let i = first; i < statusLines.length && statusLines[i].start < to && !complete; ++i) complete = statusLines[i].end <= to;
    if (!complete) incomplete.push(h.id);
  });
  if (incomplete.length) {
    const one = incomplete.length === 1;
    return finding(
      'ledger-record-incomplete',
      `${incomplete.join(', ')}${one ? ' has' : ' have'} a heading but no status line, so ${one ? 'it is' : 'they are'} not a complete record and cannot be relied on. Finish the entry or remove it \u2014 a half-written record is worse than an absent one, because it looks like something was decided.`,
      false,
    );
  }
  const hidden = [];
  const details = [];
  for (const d of reading.diagnostics) {
    if (d.kind !== 'record-inside-inert-region' && d.kind !== 'front-matter-swallows-record') continue;
    const id = d.id ?? '';
    if (!hidden.includes(id)) hidden.push(id);
    details.push(d.detail);
  }
  if (hidden.length) {
    const one = hidden.length === 1;
    return finding(
      'ledger-record-masked',
      `${hidden.join(', ')}${one ? ' is a governed record that is' : ' are governed records that are'} hidden inside a region no Markdown reader shows \u2014 a code fence, an HTML comment or a raw HTML block \u2014 so nobody can see ${one ? 'it' : 'them'} even though the file's heading and table still look intact. ${details.join(' ')} A hidden governed record reads as 'nothing settled' while a real decision is gone.`,
      false,
    );
  }
  return null;
}

/** The records of a ledger text with the damage that leaves the file no record at all, if any. */
export function readCheckedLedger(text, label) {
  const plain = !firstNonText(text) && trimJs(text) !== '';
  const readout = plain ? readLedger(text) : null;
  const damage = diagnoseLedgerDamage(text, label, readout);
  if (damage && damage.fatal) return { damage, fields: [] };
  return { damage: null, fields: readout.fields };
}

// ---------------------------------------------------------------------------------------------
// Identity and standing; the binding set.

const PLAIN_ID = /^D-([0-9]+)$/;

/** "D-" and the number without leading zeros when the comparison key is "D-" and digits; null otherwise. */
export function canonicalDecisionId(text) {
  // An id written plainly is its own comparison key: "D-" and ASCII digits, the number's digits
  // without their leading zeros.
  if (text.length > 2 && text.charCodeAt(0) === 0x44 && text.charCodeAt(1) === 0x2d) {
    let significant = -1;
    let i = 2;
    for (; i < text.length; ++i) {
      const c = text.charCodeAt(i);
      if (c < 0x30 || c > 0x39) break;
      if (significant < 0 && c !== 0x30) significant = i;
    }
    if (i === text.length) return significant === 2 ? text : significant < 0 ? 'D-0' : 'D-' + text.slice(significant);
  }
  const m = PLAIN_ID.exec(ledgerCompareKey(text));
  if (!m) return null;
  return 'D-' + (m[1].replace(/^0+/, '') || '0');
}

export function identityKey(text) {
  return canonicalDecisionId(text) ?? text;
}

// Below U+0080 the letters are A to Z and a to z and the numbers 0 to 9.
function isLetterOrNumber(ch) {
  const c = cp(ch);
  if (c < 0x80) return (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39);
  return RE_LETTER.test(ch) || RE_NUMBER.test(ch);
}

/** The part of a field value that states something, or empty. */
export function meaningfulFieldText(text) {
  // A text that opens with an ASCII letter or digit and ends with printable ASCII states itself.
  const first = text.charCodeAt(0);
  const last = text.charCodeAt(text.length - 1);
  if (((first >= 0x30 && first <= 0x39) || (first >= 0x41 && first <= 0x5a) || (first >= 0x61 && first <= 0x7a)) && last > 0x20 && last < 0x7f) return text;
  const trimmed = trimJs(text);
  if (trimmed === '' || isSeparator(String.fromCodePoint(trimmed.codePointAt(0)))) return '';
  // An ASCII letter or digit anywhere is one the loop below would find.
  if (/[A-Za-z0-9]/.test(trimmed)) return trimmed;
  for (const ch of trimmed) if (isLetterOrNumber(ch)) return trimmed;
  return '';
}

export function isStructurallyGoverned(r) {
  return r.status !== '' && r.warrant === 'decided' && meaningfulFieldText(r.by) !== '' && meaningfulFieldText(r.standing) !== '';
}

/**
 * What `make` gives for a list of records, kept in `kept` beside the list while it keeps its length
 * and is asked with the same `keys` (an instant, a ledger): a rule of the record's sets is a
 * function of the list, and several readers of one status ask for it.
 */
export function keptBesideRecords(kept, records, keys, make) {
  const found = kept.get(records);
  if (found && found.length === records.length && found.keys.length === keys.length && found.keys.every((key, i) => key === keys[i])) return found.value;
  const value = make();
  kept.set(records, { length: records.length, keys, value });
  return value;
}

// The ambiguous ids of a list of records, kept beside the list: the sets of the binding rules each
// ask for them. Each is handed out as a new set.
const keptAmbiguity = new WeakMap();

/** The ids of records whose identity another record shares. */
export function ambiguousIds(records) {
  return new Set(keptBesideRecords(keptAmbiguity, records, [], () => ambiguousIdsAfresh(records)));
}

// The rules over a ledger's records below read them with indexed loops: a status runs each once,
// mostly before it is optimised, when each step of a for-of makes an object.
function ambiguousIdsAfresh(records) {
  return new Set(idsSharingAKey(records, canonicalDecisionId));
}

export function ordersRetirement(r, ambiguous) {
  return (r.status === 'locked' || r.status === 'retirement') && r.warrant === 'decided' && meaningfulFieldText(r.by) !== '' &&
    meaningfulFieldText(r.standing) !== '' && !ambiguous.has(r.id);
}

const isPlainDate = (t) => /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(t);

// The lapse answers of the end dates asked about at the instant asked last: the records of a
// ledger repeat a few end dates, and a binding rule asks for each record's at one instant.
let lapseInstant = null;
const lapses = new Map();
const LAPSES_KEPT = 4096;

/** Whether the end date has passed at `now`; false when either is empty. */
export function hasLapsed(until, now) {
  if (typeof until !== 'string' || typeof now !== 'string') return lapsedAfresh(until, now);
  if (now !== lapseInstant) {
    lapses.clear();
    lapseInstant = now;
  }
  let lapsed = lapses.get(until);
  if (lapsed === undefined) {
    lapsed = lapsedAfresh(until, now);
    if (lapses.size >= LAPSES_KEPT) lapses.clear();
    lapses.set(until, lapsed);
  }
  return lapsed;
}

function lapsedAfresh(until, now) {
  const end = trimJs(until ?? '');
  const at = trimJs(now ?? '');
  if (end === '' || at === '') return false;
  const effective = isPlainDate(end) ? end + 'T23:59:59.999Z' : end;
  const endMs = parseInstant(effective);
  const nowMs = parseInstant(at);
  if (endMs !== null && nowMs !== null) return endMs < nowMs;
  return codePointCompare(at, effective) > 0;
}

function codePointCompare(a, b) {
  const x = Array.from(a, cp);
  const y = Array.from(b, cp);
  for (let i = 0; i < Math.min(x.length, y.length); ++i) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

const sameIdentity = (a, b) => canonicalDecisionId(a) === canonicalDecisionId(b);

// The supersession facts of a list of records, kept beside the list while it keeps its length, as
// its ambiguous ids are: the binding rules each ask for them. Each is handed out as a new set.
const keptSuperseded = new WeakMap();
const keptCycles = new WeakMap();

const keptBeside = (kept, records, make) => new Set(keptBesideRecords(kept, records, [], make));

function supersededGiven(records, ambiguous) {
  return keptBeside(keptSuperseded, records, () => supersededAfresh(records, ambiguous));
}

function cyclesGiven(records, ambiguous) {
  return keptBeside(keptCycles, records, () => cyclesAfresh(records, ambiguous));
}

function supersededAfresh(records, ambiguous) {
  const out = new Set();
  for (let i = 0; i < records.length; ++i) {
    const r = records[i];
    if (r.supersedes.length === 0 || !ordersRetirement(r, ambiguous)) continue;
    for (let e = 0; e < r.supersedes.length; ++e) {
      const entry = r.supersedes[e];
      if (sameIdentity(entry, r.id)) continue;
      out.add(canonicalDecisionId(entry));
    }
  }
  return out;
}

const NO_TARGETS = Object.freeze([]);

function cyclesAfresh(records, ambiguous) {
  const order = [];
  const edges = new Map();
  for (let i = 0; i < records.length; ++i) {
    const r = records[i];
    if (!ordersRetirement(r, ambiguous)) continue;
    const key = identityKey(r.id);
    // Most keys name no other, and share the one empty list.
    let targets = edges.get(key);
    if (targets === undefined) {
      edges.set(key, (targets = NO_TARGETS));
      order.push(key);
    }
    for (let e = 0; e < r.supersedes.length; ++e) {
      const target = identityKey(r.supersedes[e]);
      if (target === key) continue;
      if (targets === NO_TARGETS) edges.set(key, (targets = []));
      targets.push(target);
    }
  }
  const marks = new Map();
  const inCycle = new Set();
  // One walk from each start not yet met: the keys being walked with the next edge of each, the
  // path to the last and each key's place on it. Each walk ends with all three empty again.
  const walking = [];
  const nextEdge = [];
  const path = [];
  const place = new Map();
  const none = [];
  for (let s = 0; s < order.length; ++s) {
    const start = order[s];
    // A key that names no other is on no cycle, and a walk that reaches it leaves it at once.
    if (marks.has(start) || edges.get(start).length === 0) continue;
    walking.push(start);
    nextEdge.push(0);
    path.push(start);
    place.set(start, 0);
    marks.set(start, 'visiting');
    while (walking.length) {
      const top = walking.length - 1;
      const key = walking[top];
      const targets = edges.get(key) ?? none;
      if (nextEdge[top] < targets.length) {
        const target = targets[nextEdge[top]++];
        const mark = marks.get(target);
        if (mark === undefined) {
          marks.set(target, 'visiting');
          place.set(target, path.length);
          path.push(target);
          walking.push(target);
          nextEdge.push(0);
        } else if (mark === 'visiting') {
          for (let i = place.get(target); i < path.length; ++i) inCycle.add(path[i]);
        }
      } else {
        marks.set(key, 'done');
        place.delete(key);
        path.pop();
        walking.pop();
        nextEdge.pop();
      }
    }
  }
  const out = new Set();
  if (inCycle.size > 0) for (let i = 0; i < records.length; ++i) if (inCycle.has(identityKey(records[i].id))) out.add(records[i].id);
  return out;
}

/** The canonical identities that a record which may retire others names in its Supersedes (null for an entry without one). */
export function supersededIdentities(records) {
  return supersededGiven(records, ambiguousIds(records));
}

/** The ids of the records caught in a cycle of supersessions. */
export function supersessionCycles(records) {
  return cyclesGiven(records, ambiguousIds(records));
}

// Only a position that opens with "(" may be the placeholder.
const isPlaceholder = (position) => position.charCodeAt(0) === 0x28 && position.toLowerCase().startsWith('(replace me)');

// The binding set of a list of records at an instant, kept beside the list while it keeps its
// length: the status and the surfaces each ask for it several times. Each is handed out as a new list.
const keptBinding = new WeakMap();

/** The records in force at `now` (empty or absent: lapse ignored), in ledger order. */
export function bindingSet(records, now = '') {
  return keptBesideRecords(keptBinding, records, [now], () => bindingSetAfresh(records, now)).slice();
}

function bindingSetAfresh(records, now) {
  const ambiguous = ambiguousIds(records);
  const cycles = cyclesGiven(records, ambiguous);
  const superseded = supersededGiven(records, ambiguous);
  return records.filter((r) => {
    if (r.status !== 'locked' || !isStructurallyGoverned(r)) return false;
    if (ambiguous.has(r.id) || cycles.has(r.id)) return false;
    if (superseded.has(canonicalDecisionId(r.id))) return false;
    if (isPlaceholder(r.position) || r.untilKind === 'ambiguous') return false;
    return !hasLapsed(r.until, now);
  });
}

function contestedAmong(binding) {
  const successors = new Map();
  for (const r of binding) {
    for (const key of new Set(r.supersedes.map(identityKey))) {
      if (!successors.has(key)) successors.set(key, []);
      successors.get(key).push(r.id);
    }
  }
  const out = new Set();
  for (const ids of successors.values()) if (ids.length >= 2) for (const id of ids) out.add(id);
  return out;
}

/** The ids of records in force that replace the same predecessor as another one in force. */
export function contestedIds(records, now = '') {
  return contestedAmong(bindingSet(records, now));
}

/** The binding set without the contested records: what the repository is held to at `now`. */
export function activeCommitments(records, now = '') {
  const binding = bindingSet(records, now);
  const contested = contestedAmong(binding);
  return binding.filter((r) => !contested.has(r.id));
}

/** The governed "locked" records, not superseded, whose end date has passed at `now`. */
export function lapsedRecords(records, now) {
  const superseded = supersededIdentities(records);
  return records.filter((r) => r.status === 'locked' && isStructurallyGoverned(r) && !superseded.has(canonicalDecisionId(r.id)) && hasLapsed(r.until, now));
}

/** The retirement records that take effect. */
export function retirementRecords(records) {
  const ambiguous = ambiguousIds(records);
  const cycles = cyclesGiven(records, ambiguous);
  return records.filter((r) => r.status === 'retirement' && ordersRetirement(r, ambiguous) && !cycles.has(r.id));
}

/** The canonical ids the retirements that take effect retire. */
export function retiredIdentities(records) {
  const out = new Set();
  for (const r of retirementRecords(records)) {
    const own = canonicalDecisionId(r.id);
    for (const named of r.supersedes) {
      const id = canonicalDecisionId(named);
      if (id === own || id === null) continue;
      out.add(id);
    }
  }
  return out;
}

/** The canonical form of an id as the engine's reports compare them. */
export function canonicalRecordId(text) {
  // Trimmed by the White_Space property, as the engine trims an id: U+0085 goes, U+FEFF stays.
  const t = text.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, '');
  const dash = t.lastIndexOf('-');
  if (dash <= 0 || dash + 1 === t.length) return t;
  const digits = t.slice(dash + 1);
  if (!/^[0-9]+$/.test(digits)) return t;
  return t.slice(0, dash).replace(/[a-z]/g, (c) => c.toUpperCase()) + '-' + (digits.replace(/^0+(?=.)/, ''));
}

// ---------------------------------------------------------------------------------------------
// What a record says, by dimension: which differences between a surface and a settled record
// matter, and which movements the capture witness reports explain them.

/** The dimensions in which a difference on a settled record matters. */
export const MATERIAL_DIMENSIONS = Object.freeze(['position', 'temporal', 'supersession', 'standing', 'attribution', 'provenance']);

/** Every dimension a record's content falls in; the ones beyond the material are free for the person to edit. */
export const SEMANTIC_DIMENSIONS = Object.freeze([...MATERIAL_DIMENSIONS, 'applicability', 'rationale', 'subject', 'prior-claim', 'capture-evidence']);

/** Whether a difference in `dimension` matters; a dimension nobody declared matters. */
export function isMaterialDimension(dimension) {
  return MATERIAL_DIMENSIONS.includes(dimension) || !SEMANTIC_DIMENSIONS.includes(dimension);
}

/** The dimension each label of a projected record speaks to. */
export const LEDGER_FIELD_DIMENSIONS = Object.freeze({
  position: 'position', 'holds until': 'temporal', replaces: 'supersession', 'applies when': 'applicability', because: 'rationale',
  'decided by': 'attribution', 'standing asserted': 'attribution',
});

/** The ways the capture witness can report that a record moved, and the dimensions each movement explains. */
export const WITNESS_AXES = Object.freeze({
  revised: Object.freeze(['position']),
  bindingRevised: Object.freeze(['temporal', 'supersession']),
  apparatusChanged: Object.freeze(['standing']),
  manuallyPromoted: Object.freeze(['standing']),
  demoted: Object.freeze(['standing']),
  attributionChanged: Object.freeze(['attribution']),
});

/** The dimensions the movements `axes` explain. */
export function explainedDimensions(axes) {
  return axes.flatMap((axis) => (Object.prototype.hasOwnProperty.call(WITNESS_AXES, axis) ? WITNESS_AXES[axis] : []));
}
