#pragma once
// The regular expressions the engine reads Markdown, header values, ledger records and tool ids with,
// as the kit's scripts write them. Each lives in a slot of its own, compiled the first time it is asked
// for and exactly once per process, then read by any thread without a lock; a slot whose pattern does
// not compile stays empty, and its users go on without it.
//
// The texts are written as JavaScript's RegExp reads them with the u flag and compiled with PCRE2,
// construct for construct: \u{…} becomes \x{…}; \s and every \p{…} class become explicit classes of
// the Unicode properties this build's ICU knows (PCRE2's own tables are of an older Unicode, and its
// \s takes U+180E); a pattern opened by (?i) holds only ASCII letters and is caseless over ASCII, read
// as bytes; and $ holds only at the very end of the text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;

namespace morvik::engine {

enum class TextPatternId : std::uint8_t {
  ReferenceLeadToken,
  ReferenceToken,
  WholeReferenceToken,
  CharacterReference,
  SpaceRun,
  DashChar,
  DecimalDigit,
  InvisibleChar,
  RawHtmlOpen,
  HtmlBlock1Start,
  HtmlBlock6Start,
  HtmlBlock7Start,
  HtmlBlock1End,
  AtxClosingSequence,
  EmphasisMarks,
  InlineLink,
  HtmlTag,
  BoundedCharacterReference,
  BackslashEscape,
  FullReferenceLink,
  ShortcutReferenceLink,
  NoEndDate,
  StandingSuffix,
  LookalikeRecordId,
  CaptureAct,
  LetterOrDigit,
};
inline constexpr std::size_t k_text_pattern_count = 26;

// Where a match lies in the text searched, in bytes; a group that took no part is empty.
struct PatternMatch {
  std::size_t begin = 0, end = 0;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;  // group 1 first
};

class TextPattern {
 public:
  TextPattern(std::string source, pcre2_real_code_8* code);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // The first match that starts at byte `from` or later. Text that is not UTF-8 is searched as far as
  // it is, and never matches across a bad byte.
  std::optional<PatternMatch> search(std::string_view text, std::size_t from = 0) const;
  bool found_in(std::string_view text) const { return search(text).has_value(); }
  // The pattern as compiled.
  const std::string& compiled_text() const { return source_; }

 private:
  std::string source_;
  pcre2_real_code_8* code_;
};

// The slot's pattern, or nothing when it did not compile.
const TextPattern* text_pattern(TextPatternId id);

// The catalogue's name of the slot ("REFERENCE_LEAD_TOKEN", …) and its text as the kit writes it.
std::string_view text_pattern_name(TextPatternId id);
std::string text_pattern_source(TextPatternId id);

// The standing names a header may declare, longest first, with their patterns, in the order they are
// tried; a name whose pattern did not compile is left out.
struct StandingMatcher {
  std::string_view name;
  const TextPattern* pattern;
};
std::span<const StandingMatcher> standing_matchers();
// The source text of the standing name's pattern: "(?i)^In[ \t]+force" for "In force".
std::string standing_matcher_source(std::string_view name);

// Strong emphasis and emphasis written with underscores and a named character reference, in that
// order; nothing unless all three compiled.
struct UnderscoreMarkup {
  const TextPattern* strong;
  const TextPattern* emphasis;
  const TextPattern* named_reference;
};
const UnderscoreMarkup* underscore_markup();
// Their three source texts, in that order.
std::vector<std::string> underscore_markup_sources();

}  // namespace morvik::engine
