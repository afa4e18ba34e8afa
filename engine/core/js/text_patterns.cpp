/*
 * Holds the regular expressions used on document text and compiles them with PCRE2 on first use.
 * Each source is written in JavaScript's syntax; compile passes it through pcre2_text, which
 * rewrites escapes and expands Unicode properties into explicit ranges taken from ICU. The
 * resulting TextPattern owns its compiled code and is kept in a function-local static, so callers
 * receive plain pointers that they must not free. A pattern that PCRE2 refuses is passed on as
 * null or left out of a list, never thrown as an error.
 */
#include "engine/core/js/text_patterns.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>

#include "common/text/icu.hpp"
#include "common/text/pcre2.hpp"

namespace morvik::engine {
namespace {

// The pieces several patterns are built from, as the kit writes them.
constexpr std::string_view k_js_space_class =
    R"(\t\n\x0B\x0C\r \u{A0}\u{1680}\u{2000}-\u{200A}\u{2028}\u{2029}\u{202F}\u{205F}\u{3000}\u{FEFF})";
// Some names begin with a shorter one listed earlier, such as col and colgroup. That works because
// the pattern using this list demands a delimiter after the name, which makes the matcher go back
// and try the longer one.
constexpr std::string_view k_html_block_tag_names =
    "address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|"
    "dt|fieldset|figcaption|figure|footer|form|frame|frameset|h1|h2|h3|h4|h5|h6|head|header|hr|html|iframe|legend|"
    "li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|search|section|summary|table|tbody|td|"
    "tfoot|th|thead|title|tr|track|ul";
constexpr std::string_view k_standing_separators = "\u2014\u2013\u2015\u2212\u2E3A\u2E3B\uFF0D\\-:";
constexpr std::string_view k_d_lookalikes =
    R"([Dd\u{1D05}\u{0500}\u{0501}\u{13A0}\u{15EA}\u{0110}\u{0111}\u{00D0}\u{00F0}])";
// Unlike the space class above, this one and the D class carry their own brackets, so a quantifier
// can follow them directly.
constexpr std::string_view k_dash_lookalikes =
    R"([\p{Dash}\p{Pc}\p{Zs}\p{M}\u{2043}\u{02D7}\u{2500}\u{2501}\u{2796}\u{23AF}\u{30FC}\u{FF70}\u{00AF}\u{203E}\u{2027}\u{00B7}])";

// One negated class: a token character is anything except white space, opening and closing
// punctuation, quotes and the listed marks. Full stops, hyphens and slashes therefore stay inside
// a token.
std::string token_char() {
  return "[^" + std::string(k_js_space_class) + R"(\p{Ps}\p{Pe}\p{Pi}\p{Pf})" + "\"'`" + ",;:!?*|<>#]";
}

// Indexed by the numeric value of TextPatternId, so the names must stand in the order of that
// enum.
constexpr std::array<std::string_view, k_text_pattern_count> k_names{
    "REFERENCE_LEAD_TOKEN",
    "REFERENCE_TOKEN",
    "WHOLE_REFERENCE_TOKEN",
    "CHARACTER_REFERENCE",
    "SPACE_RUN",
    "DASH_CHAR",
    "DECIMAL_DIGIT",
    "INVISIBLE_CHAR",
    "RAW_HTML_OPEN",
    "HTML_BLOCK_1_START",
    "HTML_BLOCK_6_START",
    "HTML_BLOCK_7_START",
    "HTML_BLOCK_1_END",
    "ATX_CLOSING_SEQUENCE",
    "EMPHASIS_MARKS",
    "INLINE_LINK",
    "HTML_TAG",
    "BOUNDED_CHARACTER_REFERENCE",
    "BACKSLASH_ESCAPE",
    "FULL_REFERENCE_LINK",
    "SHORTCUT_REFERENCE_LINK",
    "NO_END_DATE",
    "STANDING_SUFFIX",
    "LOOKALIKE_RECORD_ID",
    "CAPTURE_ACT",
    "LETTER_OR_DIGIT",
};

// The standing names of a header, longest first in bytes, names of one length in declaration order.
constexpr std::array<std::string_view, 9> k_standings_by_length{"Research Candidate", "Amended-through", "Superseded",
                                                                "Historical",         "Contested",       "Withdrawn",
                                                                "Ratified",           "In force",        "Retired"};

// The code point ranges of a Unicode property in ICU's tables, as the body of a PCRE2 class.
std::string property_class_body(std::string_view name) {
  // A general category is looked up by a bit mask, a binary property by the value 1, so each row
  // carries both the property and the value to ask for.
  struct Property {
    std::string_view name;
    UProperty property;
    int32_t value;
  };
  static constexpr std::array<Property, 14> k_properties{{
      {"Zs", UCHAR_GENERAL_CATEGORY_MASK, U_GC_ZS_MASK},
      {"Nd", UCHAR_GENERAL_CATEGORY_MASK, U_GC_ND_MASK},
      {"Cf", UCHAR_GENERAL_CATEGORY_MASK, U_GC_CF_MASK},
      {"L", UCHAR_GENERAL_CATEGORY_MASK, U_GC_L_MASK},
      {"N", UCHAR_GENERAL_CATEGORY_MASK, U_GC_N_MASK},
      {"M", UCHAR_GENERAL_CATEGORY_MASK, U_GC_M_MASK},
      {"Pc", UCHAR_GENERAL_CATEGORY_MASK, U_GC_PC_MASK},
      {"Ps", UCHAR_GENERAL_CATEGORY_MASK, U_GC_PS_MASK},
      {"Pe", UCHAR_GENERAL_CATEGORY_MASK, U_GC_PE_MASK},
      {"Pi", UCHAR_GENERAL_CATEGORY_MASK, U_GC_PI_MASK},
      {"Pf", UCHAR_GENERAL_CATEGORY_MASK, U_GC_PF_MASK},
      {"Dash", UCHAR_DASH, 1},
      {"Default_Ignorable_Code_Point", UCHAR_DEFAULT_IGNORABLE_CODE_POINT, 1},
      {"White_Space", UCHAR_WHITE_SPACE, 1},
  }};
  const Property* found = nullptr;
  for (const Property& p : k_properties)
    if (p.name == name) found = &p;
  if (found == nullptr) return "\\p{" + std::string(name) + "}";  // left for the compiler to refuse
  const morvik::text::LibIcu& icu = morvik::text::libicu();
  UErrorCode status = U_ZERO_ERROR;
  // The deleter is ICU's own close function, so the set is released on every way out.
  const std::unique_ptr<USet, void (*)(USet*)> set(icu.set_open_empty(), icu.set_close);
  icu.set_apply_int_property_value(set.get(), found->property, found->value, &status);
  std::string body;
  const auto add = [&](UChar32 lo, UChar32 hi) {
    std::array<char, 32> item{};
    const int n = lo == hi ? std::snprintf(item.data(), item.size(), "\\x{%X}", static_cast<unsigned>(lo))
                           : std::snprintf(item.data(), item.size(), "\\x{%X}-\\x{%X}", static_cast<unsigned>(lo),
                                           static_cast<unsigned>(hi));
    body.append(item.data(), static_cast<std::size_t>(n));
  };
  const int32_t items = U_SUCCESS(status) ? icu.set_item_count(set.get()) : 0;
  for (int32_t i = 0; i < items; ++i) {
    UChar32 lo = 0, hi = 0;
    // ICU returns 0 for an item that is a range; anything else is a string item or an error and
    // adds nothing.
    if (icu.set_item(set.get(), i, &lo, &hi, nullptr, 0, &status) != 0 || U_FAILURE(status)) continue;
    // Surrogates are no characters of UTF-8 text.
    if (lo < 0xD800 && hi >= 0xD800) add(lo, 0xD7FF);
    // PCRE2 refuses surrogate code points in UTF mode, so a range that spans them is cut in two:
    // D000 to E100 becomes D000 to D7FF and E000 to E100. A range wholly inside the surrogates
    // adds nothing.
    if (hi > 0xDFFF && lo <= 0xDFFF) add(0xE000, hi);
    if (hi < 0xD800 || lo > 0xDFFF) add(lo, hi);
  }
  return body;
}

// The kit's text made PCRE2's, construct for construct.
std::string pcre2_text(std::string_view js) {
  std::string out;
  // Tells whether the scan stands inside a character class. An expanded property needs brackets of
  // its own outside a class, but inside one it must be bare ranges, because a second opening
  // bracket would be read as a literal.
  bool in_class = false;
  const auto class_of = [&](std::string_view property) {
    const std::string body = property_class_body(property);
    out += in_class ? body : "[" + body + "]";
  };
  for (std::size_t i = 0; i < js.size(); ++i) {
    const char c = js[i];
    if (c == '\\' && i + 1 < js.size()) {
      const char next = js[i + 1];
      const std::size_t close = js.find('}', i);
      if ((next == 'u' || next == 'p') && i + 2 < js.size() && js[i + 2] == '{' && close != std::string_view::npos) {
        const std::string_view inner = js.substr(i + 3, close - i - 3);
        if (next == 'u')
          out += "\\x{" + std::string(inner) + "}";
        else
          class_of(inner);
        // Leaves i on the closing brace; the loop's own step then passes it.
        i = close;
      } else if (next == 's') {
        class_of("White_Space");
        ++i;
      } else {
        // Copying an escape as a pair keeps \[ and \] from reaching the bracket test below, where
        // they would wrongly open or close a class.
        out += c;
        out += next;
        ++i;
      }
      continue;
    }
    if (c == '[' && !in_class)
      in_class = true;
    else if (c == ']' && in_class)
      in_class = false;
    out += c;
  }
  return out;
}

std::unique_ptr<TextPattern> compile(std::string js) {
  // A caseless pattern is of ASCII letters only and reads text as bytes; every other one reads UTF-8.
  const bool caseless = js.starts_with("(?i)");
  const std::string text = pcre2_text(js);
  // PCRE2_DOLLAR_ENDONLY makes $ match only at the very end, as in JavaScript without the m flag;
  // by default PCRE2 also accepts it before a final line feed. PCRE2_MATCH_INVALID_UTF lets a
  // search go on around bytes that are not UTF-8 instead of failing with an error.
  const uint32_t options =
      PCRE2_DOLLAR_ENDONLY | (caseless ? 0u : static_cast<uint32_t>(PCRE2_UTF | PCRE2_MATCH_INVALID_UTF));
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = morvik::text::libpcre2().compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options,
                                                      &error, &offset, nullptr);
  if (code == nullptr) return nullptr;
  // The TextPattern takes over the code and frees it in its destructor.
  return std::make_unique<TextPattern>(text, code);
}

// One lazily compiled pattern. A null pattern after the flag has fired means the compile was
// refused, and it is not tried again.
struct Slot {
  std::once_flag once;
  std::unique_ptr<TextPattern> pattern;
};

}  // namespace

TextPattern::TextPattern(std::string source, pcre2_real_code_8* code) : source_(std::move(source)), code_(code) {}

TextPattern::~TextPattern() { morvik::text::libpcre2().code_free(code_); }

std::optional<PatternMatch> TextPattern::search(std::string_view text, std::size_t from) const {
  // A start equal to the size is allowed, since a pattern may still match the empty text at the
  // end.
  if (from > text.size()) return std::nullopt;
  const morvik::text::LibPcre2& pcre2 = morvik::text::libpcre2();
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
      pcre2.match_data_create_from_pattern(code_, nullptr), pcre2.match_data_free);
  if (!data) return std::nullopt;
  // The whole text is passed with an offset, not a shortened view, so ^ still means the start of
  // the text and the offsets found count from there.
  const int rc =
      pcre2.match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data.get(), nullptr);
  // A negative result is no match or an error, and both are reported as nothing.
  if (rc <= 0) return std::nullopt;
  uint32_t captures = 0;
  pcre2.pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
  const PCRE2_SIZE* ovector = pcre2.get_ovector_pointer(data.get());
  PatternMatch match{.begin = ovector[0], .end = ovector[1], .groups = {}};
  for (uint32_t g = 1; g <= captures; ++g) {
    // rc is one more than the highest group that was set. With two groups of which only the first
    // took part, rc is 2 and group 2 falls under the first test; a skipped group below a set one
    // is marked PCRE2_UNSET. Each group gets an entry either way, so group g is always at groups[g
    // - 1].
    if (static_cast<int>(g) >= rc || ovector[2 * g] == PCRE2_UNSET)
      match.groups.emplace_back(std::nullopt);
    else
      match.groups.emplace_back(std::pair{ovector[2 * g], ovector[2 * g + 1]});
  }
  return match;
}

std::string_view text_pattern_name(TextPatternId id) { return k_names[static_cast<std::size_t>(id)]; }

// Gives the JavaScript form, before pcre2_text. A leading (?i) does more than ignore case: compile
// looks for exactly that prefix and then leaves UTF mode off, so such a source must stay ASCII.
std::string text_pattern_source(TextPatternId id) {
  const std::string space(k_js_space_class);
  switch (id) {
    case TextPatternId::ReferenceLeadToken:
      return "^[" + space + ">]*(" + token_char() + "+)";
    case TextPatternId::ReferenceToken:
      return token_char() + "+";
    case TextPatternId::WholeReferenceToken:
      return "^" + token_char() + "+$";
    case TextPatternId::CharacterReference:
      return "&(#[Xx]?[0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);";
    case TextPatternId::SpaceRun:
      return R"([\u{2028}\u{2029}\u{1680}\p{Zs}]+)";
    case TextPatternId::DashChar:
      return R"(\p{Dash})";
    case TextPatternId::DecimalDigit:
      return R"(^\p{Nd}$)";
    case TextPatternId::InvisibleChar:
      return R"([\p{Default_Ignorable_Code_Point}\p{Cf}\u{2800}])";
    case TextPatternId::RawHtmlOpen:
      return "(?i)^<(pre|textarea|script|style)";
    case TextPatternId::HtmlBlock1Start:
      // The name must be followed by a blank, a tab, > or the end, so <pre> matches and <prefix>
      // does not.
      return R"((?i)^<(?:script|pre|style|textarea)(?:[ \t>]|$))";
    case TextPatternId::HtmlBlock6Start:
      return "(?i)^</?(?:" + std::string(k_html_block_tag_names) + R"()(?:[ \t]|/?>|$))";
    case TextPatternId::HtmlBlock7Start:
      // The line must hold one complete opening or closing tag and nothing after it but blanks and
      // tabs.
      return R"(^(?:<[A-Za-z][A-Za-z0-9-]*(?:[ \t]+[A-Za-z_:][A-Za-z0-9_.:-]*(?:[ \t]*=[ \t]*(?:[^ \t"'=<>`]+|'[^']*'|"[^"]*"))?)*[ \t]*/?>|</[A-Za-z][A-Za-z0-9-]*[ \t]*>)[ \t]*$)";
    case TextPatternId::HtmlBlock1End:
      return "(?i)</(?:script|pre|style|textarea)>";
    case TextPatternId::AtxClosingSequence:
      return R"([ \t]+#+[ \t]*$)";
    case TextPatternId::EmphasisMarks:
      return "[*_~`]+";
    case TextPatternId::InlineLink:
      // Group 1 is the link text. The target may hold one level of nested parentheses: [a](b(c))
      // matches whole, but deeper nesting does not.
      return R"(\[([^\[\]]*)\]\((?:[^()]|\([^()]*\))*\))";
    case TextPatternId::HtmlTag:
      return "</?[A-Za-z][A-Za-z0-9-]*(?:[" + space + "][^<>]*)?/?>";
    case TextPatternId::BoundedCharacterReference:
      // The repeat counts limit hexadecimal digits to 6, decimal digits to 7 and names to 32
      // characters, where CharacterReference sets no limit.
      return "&(#[Xx][0-9A-Fa-f]{1,6}|#[0-9]{1,7}|[A-Za-z][A-Za-z0-9]{1,31});";
    case TextPatternId::BackslashEscape:
      // Four ranges that together cover the ASCII punctuation; group 1 is the character without
      // its backslash.
      return R"(\\([!-/:-@\[-`{-~]))";
    case TextPatternId::FullReferenceLink:
      return R"(\[([^\[\]]*)\]\[[^\[\]]*\])";
    case TextPatternId::ShortcutReferenceLink:
      return R"(\[([^\[\]]+)\])";
    case TextPatternId::NoEndDate:
      return "(?i)^(?:no end date(?: was set)?|none|no expiry|never|n/a|na|indefinite|open[- ]ended|permanent)$";
    case TextPatternId::StandingSuffix:
      // The s flag lets both groups run across line feeds. Group 1 is lazy, so it ends before the
      // first marker and leaves the blanks and one separator outside: "Title - **Standing:**
      // Ratified" gives "Title" and "Ratified".
      return R"((?s)^(.*?)[ \t]*(?:[)" + std::string(k_standing_separators) +
             R"(][ \t]*)?\*\*Standing:\*\*[ \t]*(.*)$)";
    case TextPatternId::LookalikeRecordId:
      // Group 1 is the digits alone. Up to two dash-like characters may stand before them, so both
      // D12 and D-12 give 12.
      return "^" + std::string(k_d_lookalikes) + std::string(k_dash_lookalikes) + R"({0,2}(\p{Nd}+))";
    case TextPatternId::CaptureAct:
      return "(?i)the capture act";
    case TextPatternId::LetterOrDigit:
      return R"([\p{L}\p{N}])";
  }
  return {};
}

const TextPattern* text_pattern(TextPatternId id) {
  static std::array<Slot, k_text_pattern_count> slots;
  Slot& slot = slots[static_cast<std::size_t>(id)];
  // call_once lets several threads ask for the same pattern while one compiles it and the others
  // wait. Each id has its own flag, so different patterns do not hold each other up.
  std::call_once(slot.once, [&] { slot.pattern = compile(text_pattern_source(id)); });
  return slot.pattern.get();
}

// Joins the words of a name with a run of blanks or tabs: "In force" becomes (?i)^In[ \t]+force.
// There is no end anchor, so the name may be followed by more text.
std::string standing_matcher_source(std::string_view name) {
  std::string out = "(?i)^";
  bool first = true;
  for (std::size_t start = 0; start <= name.size();) {
    // When no space is left, find gives npos and the clamp turns it into the size. For "In force"
    // the words end at 2 and 8, start becomes 3 and then 9, and 9 is past the size of 8, which
    // ends the loop.
    const std::size_t space = std::min(name.find(' ', start), name.size());
    if (!first) out += "[ \\t]+";
    first = false;
    for (const char c : name.substr(start, space - start)) {
      if (std::string_view("\\^$.*+?()[]{}|/").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    start = space + 1;
  }
  return out;
}

// The span points into a static built on the first call, so it stays valid until the program's
// statics are destroyed.
std::span<const StandingMatcher> standing_matchers() {
  static const auto matchers = [] {
    struct Held {
      std::vector<std::unique_ptr<TextPattern>> patterns;
      std::vector<StandingMatcher> list;
    } held;
    for (std::string_view name : k_standings_by_length) {
      auto pattern = compile(standing_matcher_source(name));
      if (!pattern) continue;
      // The raw pointer is taken before the owner moves into the other vector. Moving a unique_ptr
      // does not move the pattern it owns, so the list stays good, also when held is returned.
      held.list.push_back({name, pattern.get()});
      held.patterns.push_back(std::move(pattern));
    }
    return held;
  }();
  return matchers.list;
}

// The order matters: underscore_markup takes the three by position. In the second source \s stands
// inside a class, so pcre2_text adds bare ranges there.
std::vector<std::string> underscore_markup_sources() {
  return {"__([^_]+)__", R"(_([^_\s][^_]*)_)", "&[A-Za-z][A-Za-z0-9]*;"};
}

const UnderscoreMarkup* underscore_markup() {
  static const auto held = [] {
    struct Held {
      std::vector<std::unique_ptr<TextPattern>> patterns;
      std::optional<UnderscoreMarkup> markup;
    } out;
    for (const std::string& source : underscore_markup_sources()) out.patterns.push_back(compile(source));
    // All three patterns or none: if one was refused, markup stays empty and callers get null.
    if (out.patterns[0] && out.patterns[1] && out.patterns[2])
      out.markup = UnderscoreMarkup{out.patterns[0].get(), out.patterns[1].get(), out.patterns[2].get()};
    return out;
  }();
  return held.markup ? &*held.markup : nullptr;
}

}  // namespace morvik::engine
