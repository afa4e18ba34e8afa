/*
 * Decides from the start of one line which Markdown block it opens: a fence, an ATX heading, a
 * thematic break, a setext underline, a list item or an HTML block, and separately steps over link
 * definitions in a longer text. The marker tests are templates over the view type, so the UTF-8
 * and the character overloads of a public function run the same code and can't drift apart. They
 * look for the marker at index 0, so indentation must be gone before the call. One line can pass
 * several tests, and the order in which the caller asks settles which block it is. No state is
 * kept between calls; whether a paragraph is open comes in as an argument.
 */
#include "engine/core/ledger/block.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

// A line feed doesn't count, so a text of several lines is not blank by these tests even when its
// lines are.
bool is_space_or_tab(char32_t c) { return c == U' ' || c == U'\t'; }
bool is_blank(TextView text) { return std::all_of(text.begin(), text.end(), is_space_or_tab); }
bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// The cast to char loses nothing only while `name` is ASCII, which name_run ensures for the names
// passed here.
std::string ascii_lower_name(TextView name) {
  std::string out;
  for (char32_t c : name) out.push_back(static_cast<char>(ascii_lower(c)));
  return out;
}

// Names are compared after lowering, so an entry must be in lower case to match. The size is
// written out: a name added without raising it doesn't compile, and a size too large leaves empty
// entries at the end.
constexpr std::array<std::string_view, 62> k_block_tags = {
    "address",  "article",    "aside",  "base",    "basefont", "blockquote", "body",     "caption",  "center",
    "col",      "colgroup",   "dd",     "details", "dialog",   "dir",        "div",      "dl",       "dt",
    "fieldset", "figcaption", "figure", "footer",  "form",     "frame",      "frameset", "h1",       "h2",
    "h3",       "h4",         "h5",     "h6",      "head",     "header",     "hr",       "html",     "iframe",
    "legend",   "li",         "link",   "main",    "menu",     "menuitem",   "nav",      "noframes", "ol",
    "optgroup", "option",     "p",      "param",   "search",   "section",    "summary",  "table",    "tbody",
    "td",       "tfoot",      "th",     "thead",   "title",    "tr",         "track",    "ul"};

// Kept apart from the block tags because a block opened by one of these runs to an end tag, blank
// lines included.
constexpr std::array<std::string_view, 4> k_raw_text_tags = {"script", "pre", "style", "textarea"};

// The run of ASCII letters and digits from `i`.
TextView name_run(TextView body, std::size_t i) {
  std::size_t j = i;
  while (j < body.size() && is_ascii_alnum(body[j])) ++j;
  // Empty when `i` is at the end or on another character; `i` may equal the size but not exceed
  // it, or substr throws.
  return body.substr(i, j - i);
}

// Only the haystack is lowered, so `needle` must already be in lower case.
bool contains_ignoring_ascii_case(TextView haystack, std::u32string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && ascii_lower(haystack[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

std::size_t skip_spaces_tabs(TextView s, std::size_t i) {
  while (i < s.size() && is_space_or_tab(s[i])) ++i;
  return i;
}

// One complete open tag at the start of `body`; the index past its ">", or 0.
std::size_t open_tag_end(TextView body) {
  const std::size_t n = body.size();
  // The shortest open tag is "<a>", and a digit can't start a tag name.
  if (n < 3 || body[0] != U'<' || !is_ascii_alpha(body[1])) return 0;
  // For `<a href="x">` the name ends at 2, the attribute name at 7 and its quoted value at 11; the
  // second pass finds no white space at 11 and stops, and the ">" there gives 12.
  std::size_t i = 2;
  while (i < n && (is_ascii_alnum(body[i]) || body[i] == U'-')) ++i;
  for (;;) {
    // An attribute needs white space before it.
    const std::size_t after_space = skip_spaces_tabs(body, i);
    // `i` stays before the white space on a break, so the check after the loop sees what really
    // follows. A character that can't start an attribute then fails the ">" test, and the whole
    // tag with it.
    if (after_space == i || after_space >= n) break;
    const char32_t first = body[after_space];
    if (!(is_ascii_alpha(first) || first == U'_' || first == U':')) break;
    std::size_t j = after_space + 1;
    while (j < n &&
           (is_ascii_alnum(body[j]) || body[j] == U'_' || body[j] == U'.' || body[j] == U':' || body[j] == U'-')) {
      ++j;
    }
    // An optional value: spaces, "=", spaces, then an unquoted, single- or double-quoted value.
    std::size_t k = skip_spaces_tabs(body, j);
    // `k` runs ahead to look for "=" while `j` stays at the end of the name. Without an "=" the
    // spaces passed are left in place, and serve as the white space the next attribute needs.
    if (k < n && body[k] == U'=') {
      k = skip_spaces_tabs(body, k + 1);
      std::size_t value_end = 0;
      if (k < n && (body[k] == U'"' || body[k] == U'\'')) {
        // The value ends at the next quote of the same kind; the other kind and ">" may stand
        // inside it.
        const std::size_t close = body.find(body[k], k + 1);
        if (close != TextView::npos) value_end = close + 1;
      } else {
        std::size_t v = k;
        while (v < n && !(is_space_or_tab(body[v]) || body[v] == U'"' || body[v] == U'\'' || body[v] == U'=' ||
                          body[v] == U'<' || body[v] == U'>' || body[v] == U'`')) {
          ++v;
        }
        if (v > k) value_end = v;
      }
      // A missing or unclosed value leaves 0, so `j` stays before the "=". That character neither
      // starts an attribute nor ends the tag, and the tag is refused.
      if (value_end != 0) j = value_end;
    }
    i = j;
  }
  i = skip_spaces_tabs(body, i);
  if (i < n && body[i] == U'/') ++i;
  return i < n && body[i] == U'>' ? i + 1 : 0;
}

// One complete closing tag at the start of `body`; the index past its ">", or 0.
std::size_t closing_tag_end(TextView body) {
  const std::size_t n = body.size();
  // Unlike an open tag, a closing tag takes no attributes and no "/" before its ">".
  if (n < 4 || body[0] != U'<' || body[1] != U'/' || !is_ascii_alpha(body[2])) return 0;
  std::size_t i = 3;
  while (i < n && (is_ascii_alnum(body[i]) || body[i] == U'-')) ++i;
  i = skip_spaces_tabs(body, i);
  return i < n && body[i] == U'>' ? i + 1 : 0;
}

// The code unit at `i` of a line as a character. A byte of UTF-8 beyond ASCII reads as 0x80 to 0xFF,
// which is no marker, space or digit, just as no character beyond ASCII is: the tests below decide
// alike on a line's bytes and on its characters.
template <typename View>
char32_t unit_at(View s, std::size_t i) {
  // The unsigned step matters where char is signed: the byte 0xC3 would otherwise widen to
  // 0xFFFFFFC3 instead of 0xC3.
  return static_cast<char32_t>(static_cast<std::make_unsigned_t<typename View::value_type>>(s[i]));
}

template <typename View>
bool is_blank_units(View s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (!is_space_or_tab(unit_at(s, i))) return false;
  }
  return true;
}

template <typename View>
std::optional<FenceOpener> fence_opener_of(View body) {
  if (body.empty()) return std::nullopt;
  const char32_t c = unit_at(body, 0);
  if (c != U'`' && c != U'~') return std::nullopt;
  std::size_t run = 0;
  while (run < body.size() && unit_at(body, run) == c) ++run;
  if (run < 3) return std::nullopt;
  // The info string of a backtick fence may not hold a backtick.
  if (c == U'`' && body.find(static_cast<typename View::value_type>('`'), run) != View::npos) return std::nullopt;
  // The length goes out with the character because it is the whole run, not just three: five
  // backticks give 5.
  return FenceOpener{c, run};
}

// An ATX heading's content without its closing sequence: spaces or tabs, "#"s, optional spaces or
// tabs, then the end.
template <typename View>
View without_closing_sequence(View content) {
  // Trailing white space is only looked past here; a content that has no closing sequence is
  // returned whole, with that white space still on it.
  std::size_t end = content.size();
  while (end > 0 && is_space_or_tab(unit_at(content, end - 1))) --end;
  std::size_t hashes = end;
  while (hashes > 0 && unit_at(content, hashes - 1) == U'#') --hashes;
  if (hashes < end) {
    std::size_t gap = hashes;
    while (gap > 0 && is_space_or_tab(unit_at(content, gap - 1))) --gap;
    // The "#"s go only when white space parts them from the text: "Title ##" has its run at 6 and
    // its gap at 5, and becomes "Title", while "C#" has both at 1 and stays.
    if (gap < hashes) content = content.substr(0, gap);
  }
  return content;
}

template <typename View>
std::optional<std::pair<int, View>> atx_heading_of(View chars) {
  std::size_t level = 0;
  while (level < chars.size() && unit_at(chars, level) == U'#') ++level;
  // Seven or more "#"s are ordinary text, not a level 6 heading with a "#" in it.
  if (level < 1 || level > 6) return std::nullopt;
  // "##" alone is a heading with empty content. Returning here also keeps the next line from
  // reading past the end.
  if (level == chars.size()) return std::pair<int, View>{static_cast<int>(level), View{}};
  // "#tag" is not a heading.
  if (!is_space_or_tab(unit_at(chars, level))) return std::nullopt;
  View content = chars.substr(level);
  std::size_t a = 0, b = content.size();
  while (a < b && is_space_or_tab(unit_at(content, a))) ++a;
  while (b > a && is_space_or_tab(unit_at(content, b - 1))) --b;
  // The content is a view into `chars`, and a closing run of "#"s is still on it: atx_heading_text
  // takes that off.
  return std::pair<int, View>{static_cast<int>(level), content.substr(a, b - a)};
}

template <typename View>
bool is_thematic_break_of(View body) {
  if (body.empty()) return false;
  const char32_t c = unit_at(body, 0);
  if (c != U'*' && c != U'-' && c != U'_') return false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char32_t x = unit_at(body, i);
    // The marks may be spaced out but not mixed: "* * *" counts 3 and passes, "**-" fails at its
    // last character.
    if (x == c) {
      ++count;
    } else if (!is_space_or_tab(x)) {
      return false;
    }
  }
  return count >= 3;
}

template <typename View>
std::optional<int> setext_underline_of(View body) {
  if (body.empty()) return std::nullopt;
  const char32_t c = unit_at(body, 0);
  if (c != U'=' && c != U'-') return std::nullopt;
  std::size_t run = 0;
  while (run < body.size() && unit_at(body, run) == c) ++run;
  // White space may follow the run but not split it, so "= =" is no underline. A single character
  // is enough.
  if (!is_blank_units(body, run)) return std::nullopt;
  // "=" makes the paragraph above a level 1 heading and "-" level 2. A line of "---" is also a
  // thematic break to is_thematic_break, so the caller has to choose.
  return c == U'=' ? 1 : 2;
}

template <typename View>
std::optional<std::size_t> list_marker_of(View body, bool paragraph_open) {
  if (body.empty()) return std::nullopt;
  const char32_t first = unit_at(body, 0);
  if (first == U'-' || first == U'+' || first == U'*') {
    // "-" at the end of the line is an empty item, but "-x" is text.
    if (body.size() > 1 && !is_space_or_tab(unit_at(body, 1))) return std::nullopt;
    // An empty item may not interrupt a paragraph.
    if (paragraph_open && is_blank_units(body, 1)) return std::nullopt;
    // The width covers the marker alone, without the white space after it; "12." gives 3 in the
    // same way.
    return 1;
  }
  std::size_t digits = 0;
  while (digits < body.size() && is_ascii_digit(unit_at(body, digits))) ++digits;
  // Besides capping the number at nine digits, this makes sure there is a character to read as the
  // delimiter.
  if (digits < 1 || digits > 9 || digits >= body.size()) return std::nullopt;
  const char32_t delimiter = unit_at(body, digits);
  if (delimiter != U'.' && delimiter != U')') return std::nullopt;
  if (digits + 1 < body.size() && !is_space_or_tab(unit_at(body, digits + 1))) return std::nullopt;
  if (paragraph_open) {
    if (is_blank_units(body, digits + 1)) return std::nullopt;
    // Only a list that starts at 1 may interrupt a paragraph ("1." and "01." may, "2." may not).
    std::size_t zeros = 0;
    while (zeros < digits && unit_at(body, zeros) == U'0') ++zeros;
    // The digits must be zeros followed by one "1". "01" has one zero and two digits and passes;
    // "10" has no leading zero where one would be needed.
    if (zeros != digits - 1 || unit_at(body, digits - 1) != U'1') return std::nullopt;
  }
  return digits + 1;
}

std::string prefix_detail(TextView body) {
  // Trimming comes first, so white space at the start doesn't use up any of the 40.
  return "a raw HTML block (" + to_utf8(utf16_prefix(trim_js(body), 40)) + ")";
}

// `utf8` as characters, as `to_text` reads it. A heading is short and mostly ASCII with a dash or
// two beyond it: a byte at a time decodes it in fewer steps than the general decoder takes to set
// up. A text that is not valid UTF-8 is left to `to_text`, which knows how to replace its bytes.
Text heading_chars(std::string_view utf8) {
  Text out;
  bool valid = true;
  // A byte count is room enough, since UTF-8 spends at least one byte on a character. The value
  // the lambda returns becomes the length of the text.
  out.resize_and_overwrite(utf8.size(), [&](char32_t* chars, std::size_t) {
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    // The bounds test comes first, so a sequence cut off at the end of the text reads as invalid
    // rather than past the end.
    const auto follows = [&](std::size_t at) { return at < size && (b[at] & 0xC0) == 0x80; };
    std::size_t n = 0;
    for (std::size_t i = 0; i < size;) {
#if defined(__SSE2__)
      // Sixteen ASCII bytes at a time become sixteen characters.
      const __m128i zero = _mm_setzero_si128();
      // `n` is never ahead of `i`, so sixteen bytes left to read also mean room for sixteen
      // characters.
      for (; i + 16 <= size; i += 16, n += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // A set bit marks a byte beyond ASCII somewhere in the sixteen. Nothing of this group is
        // stored; the loop below takes the ASCII bytes before it one by one.
        if (_mm_movemask_epi8(bytes) != 0) break;
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        auto* out = reinterpret_cast<__m128i*>(chars + n);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
      }
#endif
      while (i < size && b[i] < 0x80) chars[n++] = b[i++];
      if (i == size) break;
      const char32_t c = b[i];
      char32_t v;
      std::size_t width;
      // Lead bytes 0xC0 and 0xC1 could only spell ASCII in two bytes, which is invalid, so the
      // range starts at 0xC2.
      if (c >= 0xC2 && c < 0xE0 && follows(i + 1)) {
        v = (c & 0x1F) << 6 | (b[i + 1] & 0x3F);
        width = 2;
      } else if (c >= 0xE0 && c < 0xF0 && follows(i + 1) && follows(i + 2)) {
        v = (c & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
        // Refuses overlong forms and surrogates. The dash E2 80 94 gives 0x2000 | 0 | 0x14 =
        // 0x2014 and is kept, with width 3.
        width = v >= 0x800 && (v < 0xD800 || v > 0xDFFF) ? 3 : 0;
      } else if (c >= 0xF0 && c < 0xF5 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
        v = (c & 0x07) << 18 | (b[i + 1] & 0x3F) << 12 | (b[i + 2] & 0x3F) << 6 | (b[i + 3] & 0x3F);
        // The lead byte alone doesn't settle the range: F4 90 80 80 would give 0x110000, one past
        // the last character.
        width = v >= 0x10000 && v <= 0x10FFFF ? 4 : 0;
      } else {
        width = 0;
      }
      if (width == 0) {
        // One bad sequence gives up the whole fast decoding; the empty result is dropped and
        // `to_text` reads the bytes from the start.
        valid = false;
        return std::size_t{0};
      }
      chars[n++] = v;
      i += width;
    }
    return n;
  });
  if (!valid) return to_text(utf8);
  return out;
}

}  // namespace

std::string_view visibility_name(Visibility v) {
  switch (v) {
    case Visibility::governing:
      return "governing";
    case Visibility::visible_literal:
      return "visible-literal";
    case Visibility::hidden:
      return "hidden";
    case Visibility::visible_non_governing:
      return "visible-non-governing";
    case Visibility::ambiguous:
      return "ambiguous";
  }
  // Reached only by a value outside the enumerators; it reads as ambiguous.
  return "ambiguous";
}

std::optional<FenceOpener> fence_opener(TextView body) { return fence_opener_of(body); }
std::optional<FenceOpener> fence_opener(std::string_view body) { return fence_opener_of(body); }

std::optional<AtxHeading> read_atx_heading(TextView chars) {
  const auto h = atx_heading_of(chars);
  if (!h) return std::nullopt;
  return AtxHeading{h->first, h->second};
}
std::optional<Utf8AtxHeading> read_atx_heading(std::string_view line) {
  const auto h = atx_heading_of(line);
  if (!h) return std::nullopt;
  return Utf8AtxHeading{h->first, h->second};
}

// The closing sequence goes before the trim, which by JavaScript's rules also removes white space
// other than spaces and tabs.
Text atx_heading_text(TextView content) { return Text(trim_js(without_closing_sequence(content))); }

Text atx_heading_text(std::string_view content) {
  const std::string_view kept = without_closing_sequence(content);
  // JavaScript white space at an end is either ASCII white space or a character beyond ASCII, so
  // a text that starts and ends with any other ASCII character is trimmed already.
  const auto plain_end = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !is_cm_space(c); };
  if (kept.empty() || (plain_end(kept.front()) && plain_end(kept.back()))) return heading_chars(kept);
  return Text(trim_js(heading_chars(kept)));
}

bool is_thematic_break(TextView body) { return is_thematic_break_of(body); }
bool is_thematic_break(std::string_view body) { return is_thematic_break_of(body); }

std::optional<int> setext_underline(TextView body) { return setext_underline_of(body); }
std::optional<int> setext_underline(std::string_view body) { return setext_underline_of(body); }

std::optional<std::size_t> list_marker(TextView body, bool paragraph_open) {
  return list_marker_of(body, paragraph_open);
}
std::optional<std::size_t> list_marker(std::string_view body, bool paragraph_open) {
  return list_marker_of(body, paragraph_open);
}

// Tries the fixed openers first, then the raw text tags, the block tags and last any complete tag
// alone on its line. The two cases that pass a default HtmlCloser are also the two that pass true
// after it.
std::optional<HtmlOpener> html_opener(TextView body, bool paragraph_open) {
  if (body.empty() || body[0] != U'<') return std::nullopt;
  const auto literal = [](std::u32string_view closer) { return HtmlCloser{HtmlCloser::Kind::literal, Text(closer)}; };
  if (starts_with(body, U"<![CDATA[")) {
    return HtmlOpener{"html-block", "a CDATA section", literal(U"]]>"), false, Visibility::hidden};
  }
  if (starts_with(body, U"<!--")) {
    return HtmlOpener{"html-comment", "an HTML comment", literal(U"-->"), false, Visibility::hidden};
  }
  if (starts_with(body, U"<?")) {
    return HtmlOpener{"html-block", "a processing instruction", literal(U"?>"), false, Visibility::hidden};
  }
  // Needs a letter after "<!", as in "<!DOCTYPE html>".
  if (body.size() > 2 && body[1] == U'!' && is_ascii_alpha(body[2])) {
    return HtmlOpener{"html-block", "an HTML declaration", literal(U">"), false, Visibility::hidden};
  }
  // Checks that the name really stops where name_run stopped: "<p-x>" gives the run "p", but the
  // "-" after it means the tag is not a "p". The end of the line counts as an end.
  const auto ends_name = [&](std::size_t i, bool slash_gt) {
    if (i >= body.size()) return true;
    const char32_t c = body[i];
    if (c == U' ' || c == U'\t' || c == U'>') return true;
    return slash_gt && c == U'/' && i + 1 < body.size() && body[i + 1] == U'>';
  };
  {
    // Starting at 1 leaves closing tags out: for "</pre>" the run is empty, and an empty name is
    // not in the list.
    const TextView name = name_run(body, 1);
    const std::string lower = ascii_lower_name(name);
    if (std::find(k_raw_text_tags.begin(), k_raw_text_tags.end(), lower) != k_raw_text_tags.end() &&
        ends_name(1 + name.size(), false)) {
      // What stands in "pre" and "textarea" is displayed to a reader of the page, while "script"
      // and "style" content is not.
      const bool shown = lower == "pre" || lower == "textarea";
      return HtmlOpener{"html-block", "a raw HTML block (<" + lower + ">)",
                        HtmlCloser{HtmlCloser::Kind::raw_text_end_tag, {}}, false,
                        shown ? Visibility::visible_literal : Visibility::hidden};
    }
  }
  {
    // A closing tag opens a block too: "</div>" is looked up as "div" from index 2.
    const std::size_t at = body.size() > 1 && body[1] == U'/' ? 2 : 1;
    const TextView name = name_run(body, at);
    const std::string lower = ascii_lower_name(name);
    if (!name.empty() && std::find(k_block_tags.begin(), k_block_tags.end(), lower) != k_block_tags.end() &&
        ends_name(at + name.size(), true)) {
      return HtmlOpener{"html-block", prefix_detail(body), HtmlCloser{}, true, Visibility::visible_literal};
    }
  }
  // A complete tag with any other name may not interrupt a paragraph, so within one "<b>" on its
  // own line stays paragraph text.
  if (!paragraph_open) {
    std::size_t end = open_tag_end(body);
    if (end == 0) end = closing_tag_end(body);
    // The tag must have the line to itself: "<b>" opens a block, "<b>word" doesn't.
    if (end != 0 && is_blank(body.substr(end))) {
      return HtmlOpener{"html-block", prefix_detail(body), HtmlCloser{}, true, Visibility::visible_literal};
    }
  }
  return std::nullopt;
}

bool html_block_closes(const HtmlCloser& closer, TextView rest) {
  switch (closer.kind) {
    case HtmlCloser::Kind::literal:
      return rest.find(closer.literal) != TextView::npos;
    case HtmlCloser::Kind::raw_text_end_tag:
      // Any of the four end tags closes the block, whichever tag opened it, as CommonMark has it.
      return contains_ignoring_ascii_case(rest, U"</script>") || contains_ignoring_ascii_case(rest, U"</pre>") ||
             contains_ignoring_ascii_case(rest, U"</style>") || contains_ignoring_ascii_case(rest, U"</textarea>");
    case HtmlCloser::Kind::blank_line:
      // No text on a line closes this kind; the blank line that does is left to the caller.
      return false;
  }
  return false;
}

// Reads one definition at `position` and gives the index where the next line starts, or the end of
// the text; nothing when there is no definition there. For "[a]: /u" followed by a line feed the
// destination ends at 7 and the answer is 8.
std::optional<std::size_t> consume_link_definition(TextView text, std::size_t position) {
  const std::size_t n = text.size();
  std::size_t pos = position;
  // At most three spaces are passed; a fourth is still there when "[" is looked for, and the
  // definition is refused.
  for (int spaces = 0; spaces < 3 && pos < n && text[pos] == U' '; ++spaces) ++pos;
  if (pos >= n || text[pos] != U'[') return std::nullopt;
  ++pos;
  // The label, up to the first unescaped "]"; it may hold 1000 characters.
  Text label;
  for (;;) {
    if (pos >= n) return std::nullopt;
    char32_t c = text[pos];
    if (c == U']') break;
    if (c == U'[') return std::nullopt;
    std::size_t step = 1;
    // An escaped character joins the label without its backslash and is not tested as a bracket,
    // so "\]" doesn't end the label. A backslash at the very end of the text stands for itself.
    if (c == U'\\' && pos + 1 < n) {
      c = text[pos + 1];
      step = 2;
    }
    if (label.size() >= 1000) return std::nullopt;
    label.push_back(c);
    pos += step;
  }
  ++pos;
  // A label of white space alone names nothing, and the colon must touch the "]".
  if (trim_js(label).empty() || pos >= n || text[pos] != U':') return std::nullopt;
  ++pos;
  // Spaces, tabs and at most one line feed before the destination.
  bool seen_lf = false;
  while (pos < n && (is_space_or_tab(text[pos]) || text[pos] == U'\n')) {
    if (text[pos] == U'\n') {
      // A second line feed means a blank line, which ends the definition before it has a
      // destination.
      if (seen_lf) return std::nullopt;
      seen_lf = true;
    }
    ++pos;
  }
  if (pos >= n) return std::nullopt;
  // In angle brackets the destination may hold spaces and may be empty, as "<>"; a bare one may be
  // neither.
  if (text[pos] == U'<') {
    ++pos;
    for (;;) {
      if (pos >= n) return std::nullopt;
      const char32_t c = text[pos];
      if (c == U'\n' || c == U'<') return std::nullopt;
      if (c == U'>') {
        ++pos;
        break;
      }
      // The step over an escaped character can pass the end of the text; the check at the top of
      // the loop catches that.
      pos += c == U'\\' ? 2 : 1;
    }
  } else {
    const std::size_t start = pos;
    int open = 0;
    while (pos < n) {
      const char32_t c = text[pos];
      // White space and control characters end a bare destination, the line feed among them.
      if (c <= 32 || c == 127) break;
      if (c == U'\\') {
        pos = std::min(pos + 2, n);
        continue;
      }
      if (c == U'(') ++open;
      if (c == U')') {
        // A ")" that closes nothing ends the destination. As it is neither white space nor a line
        // end, the definition then fails.
        if (open == 0) break;
        --open;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  const std::size_t destination_end = std::min(pos, n);
  // Nothing but spaces and tabs may remain on the line. The answer is past its line feed, or `n`
  // when the text ends first.
  const auto rest_of_line_blank = [&](std::size_t from) -> std::optional<std::size_t> {
    const std::size_t k = skip_spaces_tabs(text, from);
    if (k >= n) return n;
    if (text[k] == U'\n') return k + 1;
    return std::nullopt;
  };
  // An optional title, separated from the destination by white space with at most one line feed.
  std::size_t q = destination_end;
  bool lf = false, second_lf = false;
  while (q < n && (is_space_or_tab(text[q]) || text[q] == U'\n')) {
    if (text[q] == U'\n') {
      if (lf) {
        second_lf = true;
        break;
      }
      lf = true;
    }
    ++q;
  }
  // `q > destination_end` demands the white space: in `<u>"t"` the quote touches the destination,
  // so it is no title and the definition fails.
  if (!second_lf && q > destination_end && q < n && (text[q] == U'"' || text[q] == U'\'' || text[q] == U'(')) {
    const char32_t open = text[q];
    const char32_t close = open == U'(' ? U')' : open;
    std::size_t r = q + 1;
    bool closed = false;
    while (r < n) {
      const char32_t c = text[r];
      // A title may run over several lines, but two line feeds in a row end the search unclosed.
      if (c == U'\n' && r + 1 < n && text[r + 1] == U'\n') break;
      if (c == U'\\') {
        r += 2;
        continue;
      }
      // A title in parentheses may not hold another unescaped "(".
      if (open == U'(' && c == U'(') break;
      if (c == close) {
        closed = true;
        ++r;
        break;
      }
      ++r;
    }
    if (closed) {
      // Text after the closing mark means this was no title, and the check on the destination's
      // own line decides instead.
      if (auto end = rest_of_line_blank(r)) return end;
    }
  }
  // A failed title on the next line costs only the title: the definition ends with its own line,
  // and the next line is left as text. On the same line it makes the whole definition fail.
  return rest_of_line_blank(destination_end);
}

// Steps over definitions standing one after another, at most 64, and returns a view of what is
// left; it is empty when the text holds nothing else.
TextView after_link_definitions(TextView text) {
  std::size_t pos = 0;
  for (int i = 0; i < 64; ++i) {
    const auto next = consume_link_definition(text, pos);
    // A step that doesn't advance ends the loop, as a failed one does.
    if (!next || *next <= pos) break;
    pos = *next;
  }
  return text.substr(pos);
}

}  // namespace morvik::engine::ledger
