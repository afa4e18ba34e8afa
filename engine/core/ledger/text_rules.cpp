#include "engine/core/ledger/text_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/utf8.hpp"

namespace morvik::engine::ledger {
namespace {

// The Dash characters, sorted.
constexpr std::array<char32_t, 33> k_dashes = {0x002D, 0x058A, 0x05BE,  0x1400,  0x1806, 0x2010, 0x2011, 0x2012, 0x2013,
                                               0x2014, 0x2015, 0x2053,  0x207B,  0x208B, 0x2212, 0x2E17, 0x2E1A, 0x2E3A,
                                               0x2E3B, 0x2E40, 0x2E5D,  0x301C,  0x3030, 0x30A0, 0xFE31, 0xFE32, 0xFE58,
                                               0xFE63, 0xFF0D, 0x10D6E, 0x10EAD, 0,      0};
constexpr std::size_t k_dash_count = 31;

// The character references a renderer resolves that can change how an id or a label reads.
// Every other name stays as written, so that it leads to a diagnostic rather than a silent reading.
constexpr std::array<std::pair<std::u32string_view, char32_t>, 33> k_references = {{
    {U"amp", U'&'},      {U"lt", U'<'},      {U"gt", U'>'},      {U"quot", U'"'},     {U"apos", U'\''},
    {U"nbsp", 0x00A0},   {U"mdash", 0x2014}, {U"ndash", 0x2013}, {U"horbar", 0x2015}, {U"dash", 0x2010},
    {U"hyphen", 0x2010}, {U"minus", 0x2212}, {U"colon", U':'},   {U"period", U'.'},   {U"comma", U','},
    {U"num", U'#'},      {U"ast", U'*'},     {U"lowbar", U'_'},  {U"grave", U'`'},    {U"sol", U'/'},
    {U"bsol", U'\\'},    {U"lpar", U'('},    {U"rpar", U')'},    {U"lsqb", U'['},     {U"rsqb", U']'},
    {U"semi", U';'},     {U"excl", U'!'},    {U"quest", U'?'},   {U"equals", U'='},   {U"plus", U'+'},
    {U"commat", U'@'},   {U"dollar", U'$'},  {U"percnt", U'%'},
}};

bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return static_cast<int>(c - U'A' + 10);
}

// The length of the character reference at `text[i]` (which is "&") and its character, or 0 when
// no reference pattern matches there. A match that names nothing gives its length and no change.
std::pair<std::size_t, std::optional<char32_t>> reference_at(TextView text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t j = i + 1;
  if (j < n && text[j] == U'#') {
    ++j;
    const bool hex = j < n && (text[j] == U'x' || text[j] == U'X');
    if (hex) ++j;
    const std::size_t digits_start = j;
    std::uint32_t value = 0;
    while (j < n && (hex ? is_hex_digit(text[j]) : is_ascii_digit(text[j])) && j - digits_start < (hex ? 6u : 7u)) {
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(hex ? hex_value(text[j]) : text[j] - U'0');
      ++j;
    }
    if (j == digits_start || j >= n || text[j] != U';') return {0, std::nullopt};
    const std::size_t length = j + 1 - i;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {length, std::nullopt};
    return {length, static_cast<char32_t>(value)};
  }
  if (j >= n || !is_ascii_alpha(text[j])) return {0, std::nullopt};
  const std::size_t name_start = j;
  while (j < n && is_ascii_alnum(text[j]) && j - name_start < 32) ++j;
  if (j - name_start < 2 || j >= n || text[j] != U';') return {0, std::nullopt};
  const TextView name = text.substr(name_start, j - name_start);
  const std::size_t length = j + 1 - i;
  for (const auto& [known, c] : k_references) {
    if (known == name) return {length, c};
  }
  return {length, std::nullopt};
}

Text decode_references(TextView text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == U'&') {
      const auto [length, c] = reference_at(text, i);
      if (length > 0) {
        if (c) {
          out.push_back(*c);
        } else {
          out.append(text.substr(i, length));
        }
        i += length;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// One replace-all pass of a bracket pattern: at each "[", `match` tells the end of a match and
// the range of its first group; the match is replaced by that group.
template <typename Match>
Text replace_bracketed(const Text& text, Match match) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == U'[') {
      std::size_t group_end = 0, end = 0;
      if (match(i, group_end, end)) {
        out.append(text, i + 1, group_end - (i + 1));
        i = end;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// From `i` (a "["), the first "]" with no bracket between, or npos.
std::size_t closing_bracket(const Text& text, std::size_t i) {
  for (std::size_t j = i + 1; j < text.size(); ++j) {
    if (text[j] == U']') return j;
    if (text[j] == U'[') return Text::npos;
  }
  return Text::npos;
}

Text unwrap_links_once(const Text& text) {
  // Inline links: [text](destination), with one level of parentheses inside the destination.
  Text a = replace_bracketed(text, [&](std::size_t i, std::size_t& group_end, std::size_t& end) {
    const std::size_t close = closing_bracket(text, i);
    if (close == Text::npos || close + 1 >= text.size() || text[close + 1] != U'(') return false;
    std::size_t j = close + 2;
    while (j < text.size()) {
      if (text[j] == U')') {
        group_end = close;
        end = j + 1;
        return true;
      }
      if (text[j] == U'(') {
        std::size_t k = j + 1;
        while (k < text.size() && text[k] != U'(' && text[k] != U')') ++k;
        if (k >= text.size() || text[k] != U')') return false;
        j = k + 1;
        continue;
      }
      ++j;
    }
    return false;
  });
  // Full reference links: [text][label].
  Text b = replace_bracketed(a, [&](std::size_t i, std::size_t& group_end, std::size_t& end) {
    const std::size_t close = closing_bracket(a, i);
    if (close == Text::npos || close + 1 >= a.size() || a[close + 1] != U'[') return false;
    const std::size_t second = closing_bracket(a, close + 1);
    if (second == Text::npos) return false;
    group_end = close;
    end = second + 1;
    return true;
  });
  // Any other bracketed text that is not empty.
  return replace_bracketed(b, [&](std::size_t i, std::size_t& group_end, std::size_t& end) {
    const std::size_t close = closing_bracket(b, i);
    if (close == Text::npos || close == i + 1) return false;
    group_end = close;
    end = close + 1;
    return true;
  });
}

bool is_ascii_punctuation(char32_t c) {
  return (c >= U'!' && c <= U'/') || (c >= U':' && c <= U'@') || (c >= U'[' && c <= U'`') || (c >= U'{' && c <= U'~');
}

// The length of the inline HTML tag at `text[i]` (which is "<"), or 0.
std::size_t tag_at(TextView text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t j = i + 1;
  if (j < n && text[j] == U'/') ++j;
  if (j >= n || !is_ascii_alpha(text[j])) return 0;
  ++j;
  while (j < n && (is_ascii_alnum(text[j]) || text[j] == U'-')) ++j;
  if (j < n && is_js_space(text[j])) {
    std::size_t k = j + 1;
    while (k < n && text[k] != U'<' && text[k] != U'>') ++k;
    return k < n && text[k] == U'>' ? k + 1 - i : 0;
  }
  if (j < n && text[j] == U'/') ++j;
  return j < n && text[j] == U'>' ? j + 1 - i : 0;
}

template <typename InSet>
TextView trim_by(TextView text, InSet in_set) {
  std::size_t a = 0, b = text.size();
  while (a < b && in_set(text[a])) ++a;
  while (b > a && in_set(text[b - 1])) --b;
  return text.substr(a, b - a);
}

template <typename InSet>
Text collapse_by(TextView text, InSet in_set) {
  Text out;
  out.reserve(text.size());
  bool in_run = false;
  for (char32_t c : text) {
    if (in_set(c)) {
      if (!in_run) out.push_back(U' ');
      in_run = true;
    } else {
      out.push_back(c);
      in_run = false;
    }
  }
  return out;
}

// How much of the rendering a text needs: none, only the removal of tags and delimiters, or all
// of it (a reference, a bracket or an escape is present).
enum class Markup { none, decoration, full };

Markup markup_in(TextView text) {
  Markup found = Markup::none;
  for (char32_t c : text) {
    if (c == U'&' || c == U'[' || c == U'\\') return Markup::full;
    if (c == U'<' || c == U'*' || c == U'_' || c == U'~' || c == U'`') found = Markup::decoration;
  }
  return found;
}

}  // namespace

bool is_invisible(char32_t c) {
  if (c < 0xAD) return false;
  return c == 0x2800 || is_default_ignorable(c) || is_format_char(c);
}

bool is_perceived_gap(char32_t c) {
  if (c < 0x80) return c == U' ';
  return c == 0x2028 || c == 0x2029 || c == 0x1680 || is_space_separator(c);
}

bool is_dash(char32_t c) {
  if (c < 0x80) return c == U'-';
  return std::binary_search(k_dashes.begin(), k_dashes.begin() + k_dash_count, c);
}

char32_t ascii_digit_of(char32_t c) {
  if (c < 0x80 || !is_decimal_digit(c)) return c;
  // Unicode encodes every decimal digit set as a run of ten code points from 0 to 9, so the
  // value is the number of digits immediately below, modulo 10.
  std::uint32_t below = 0;
  while (c - below > 0 && is_decimal_digit(c - below - 1)) ++below;
  return U'0' + static_cast<char32_t>(below % 10);
}

Text delete_invisibles(TextView text) {
  Text out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (!is_invisible(c)) out.push_back(c);
  }
  return out;
}

Text ledger_match_key(TextView text) {
  // Most tokens hold no invisible character and nothing NFKC would change. Then every step is a
  // mapping of single characters (dashes, digits, gaps) followed by one collapse, done in one
  // pass: a run of gaps and CommonMark white space becomes one space either way.
  if (std::all_of(text.begin(), text.end(),
                  [](char32_t c) { return c < 0x80 || (!is_invisible(c) && is_nfkc_inert(c)); })) {
    Text out(text.size(), U' ');
    std::size_t n = 0;
    bool in_run = true;  // a leading run is trimmed away
    for (char32_t c : text) {
      // ASCII maps to itself apart from white space; only the rest needs the character tables.
      if (c < 0x80 && !is_cm_space(c)) {
        out[n++] = c;
        in_run = false;
        continue;
      }
      if (is_cm_space(c) || is_perceived_gap(c)) {
        if (!in_run) out[n++] = U' ';
        in_run = true;
        continue;
      }
      in_run = false;
      out[n++] = is_dash(c) ? U'-' : ascii_digit_of(c);
    }
    if (n > 0 && out[n - 1] == U' ') --n;  // the trailing run
    out.resize(n);
    return out;
  }
  Text folded = nfkc(delete_invisibles(text));
  for (char32_t& c : folded) {
    if (is_dash(c)) {
      c = U'-';
    } else {
      c = ascii_digit_of(c);
    }
  }
  const Text gaps = collapse_by(folded, is_perceived_gap);
  return Text(trim_cm_whitespace(collapse_cm_whitespace(gaps)));
}

Text ledger_compare_key(TextView text) { return to_upper(trim_js(ledger_match_key(text))); }

// The sets are passed as lambdas, so each walk calls its test in line instead of through a pointer.
bool is_js_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const morvik::text::Utf8Char c = morvik::text::decode_utf8_at(text, at);
    if (!is_js_space(c.value)) return false;
    at += c.length;
  }
  return true;
}

TextView trim_js(TextView text) {
  return trim_by(text, [](char32_t c) { return is_js_space(c); });
}
TextView trim_cm_whitespace(TextView text) {
  return trim_by(text, [](char32_t c) { return is_cm_space(c); });
}
Text collapse_cm_whitespace(TextView text) {
  return collapse_by(text, [](char32_t c) { return is_cm_space(c); });
}
Text collapse_js_whitespace(TextView text) {
  return collapse_by(text, [](char32_t c) { return is_js_space(c); });
}

bool has_line_separator(TextView text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four characters at a time: U+2028 and U+2029 are the two that are 0x2028 without their last bit.
  const __m128i all_but_last_bit = _mm_set1_epi32(~1);
  const __m128i separator = _mm_set1_epi32(0x2028);
  for (; i + 4 <= text.size(); i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(four, all_but_last_bit), separator)) != 0) return true;
  }
#endif
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char32_t c) { return c == 0x2028 || c == 0x2029; });
}

Text plain_inline_text(TextView text) {
  switch (markup_in(text)) {
    case Markup::none:
      return Text(trim_js(text));
    // The usual field line ("**Label:** value"): only the tags and the emphasis and code
    // delimiters go, since an image's "!" needs a "[" after it.
    case Markup::decoration:
      return strip_inline_decoration(text);
    case Markup::full:
      break;
  }
  Text s = text.find(U'&') == TextView::npos ? Text(text) : decode_references(text);
  // An image shows its text, as a link does.
  if (s.find(U'!') != Text::npos) {
    Text shown;
    shown.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!(s[i] == U'!' && i + 1 < s.size() && s[i + 1] == U'[')) shown.push_back(s[i]);
    }
    s = std::move(shown);
  }
  // Link text that holds a link is unwrapped by a later pass; four passes bound a pathological
  // text.
  for (int pass = 0; pass < 4 && s.find(U'[') != Text::npos; ++pass) {
    Text next = unwrap_links_once(s);
    if (next == s) break;
    s = std::move(next);
  }
  if (s.find(U'\\') != Text::npos) {
    Text unescaped;
    unescaped.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == U'\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
        unescaped.push_back(s[i + 1]);
        ++i;
      } else {
        unescaped.push_back(s[i]);
      }
    }
    s = std::move(unescaped);
  }
  return strip_inline_decoration(s);
}

Text strip_inline_decoration(TextView text) {
  // Tags are recognised in the text as written, so dropping the delimiters in the same pass reads
  // them exactly as removing the tags first and the delimiters after would.
  Text out(text.size(), U' ');
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    if (c == U'<') {
      if (const std::size_t length = tag_at(text, i)) {
        i += length;
        continue;
      }
    }
    if (c != U'*' && c != U'_' && c != U'~' && c != U'`') out[n++] = c;
    ++i;
  }
  const TextView kept = trim_js(TextView(out).substr(0, n));
  const auto from = static_cast<std::size_t>(kept.data() - out.data());
  out.resize(from + kept.size());
  out.erase(0, from);
  return out;
}

}  // namespace morvik::engine::ledger
