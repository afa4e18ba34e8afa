#pragma once
// The text rules every governed token of the ledger passes through before it is compared: tokens
// compare by what a reader sees, never by the code points that happen to spell them. All of these
// are pure, keep no state and never fail.

#include <string_view>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// The named character sets.
// Tab, line feed, line tabulation, form feed, carriage return, space. (Defined here, as the
// JavaScript set is, because nearly every walk over a text asks it of each character.)
inline bool is_cm_space(char32_t c) {
  return c == U'\t' || c == U'\n' || c == 0x0B || c == 0x0C || c == U'\r' || c == U' ';
}
// The CommonMark set plus the characters JavaScript's String.prototype.trim removes (U+00A0,
// U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF); not U+0085.
inline bool is_js_space(char32_t c) {
  if (c < 0x80) return is_cm_space(c);
  return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
// Default_Ignorable_Code_Point, general category Cf, and U+2800.
bool is_invisible(char32_t c);
// U+2028, U+2029, U+1680 and every Zs character.
bool is_perceived_gap(char32_t c);
// The Dash characters, as a fixed list (it includes characters newer than the Unicode data the
// rest of the reader uses, so that a dash no table yet knows still reads as a dash).
bool is_dash(char32_t c);
// For a decimal digit (Nd) of any script, the ASCII digit of its value; `c` itself otherwise.
char32_t ascii_digit_of(char32_t c);

// The fold every governed token passes through: invisible characters deleted, NFKC, every dash
// made "-", every decimal digit made ASCII, gaps and CommonMark white space collapsed to one
// space, trimmed. Letter case is kept.
Text ledger_match_key(TextView text);
// The identity form of a token: the match key, trimmed, upper-cased (full mapping, root locale).
Text ledger_compare_key(TextView text);

// `text` without leading and trailing JavaScript white space (a slice of the argument).
TextView trim_js(TextView text);
// Whether the UTF-8 `text` holds nothing but JavaScript white space (`trim_js` of it is empty).
bool is_js_blank(std::string_view text);
// `text` without leading and trailing CommonMark white space (a slice of the argument).
TextView trim_cm_whitespace(TextView text);
// Every run of CommonMark (respectively JavaScript) white space becomes one space; no trimming.
Text collapse_cm_whitespace(TextView text);
Text collapse_js_whitespace(TextView text);
// `text` with every invisible character deleted.
Text delete_invisibles(TextView text);

// What a reader sees of a piece of inline Markdown: a short list of character references
// decoded, images and links shown as their text, backslash escapes resolved, inline tags and
// emphasis and code delimiters removed, trimmed.
Text plain_inline_text(TextView text);
// `text` without inline HTML tags and without runs of "*", "_", "~" and "`", trimmed.
Text strip_inline_decoration(TextView text);

// True when `text` begins with `prefix`, character for character.
inline bool starts_with(TextView text, TextView prefix) { return text.substr(0, prefix.size()) == prefix; }
// True when `text` holds U+2028 or U+2029.
bool has_line_separator(TextView text);

}  // namespace morvik::engine::ledger
