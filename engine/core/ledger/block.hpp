#pragma once
// The tests that decide, for the text of one line, whether it opens a Markdown block and of which
// kind, the way a CommonMark renderer decides it; and the reader of link reference definitions
// that a setext heading's title needs. They know nothing of containers or of the open block: the
// block scan strips container prefixes and indentation first and passes in whether a paragraph is
// open. "body" is a line after its container prefixes and indentation; "rest" is a line after its
// container prefixes only. All tests are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// What a reader sees of a block or region.
enum class Visibility : std::uint8_t {
  governing,              // seen and parsed as Markdown
  visible_literal,        // seen verbatim, not parsed: code, front matter, printed HTML blocks
  hidden,                 // seen by no reader: comments, script and style bodies, declarations
  visible_non_governing,  // seen, carries nothing governed: blank lines, fence delimiter lines
  ambiguous,              // a construct that never closed; never treated as hidden
};
// "governing", "visible-literal", "hidden", "visible-non-governing", "ambiguous".
std::string_view visibility_name(Visibility v);

// What ends an HTML block: a literal text anywhere in a line, any of the raw-text end tags
// (</script>, </pre>, </style>, </textarea>, any letter case), or nothing but a blank line.
struct HtmlCloser {
  enum class Kind { blank_line, literal, raw_text_end_tag };
  Kind kind = Kind::blank_line;
  Text literal;
};

struct HtmlOpener {
  std::string kind;    // "html-block" or "html-comment"
  std::string detail;  // names the construct, e.g. "a raw HTML block (<div class=x>)"
  HtmlCloser closer;
  bool ends_on_blank = true;
  Visibility visibility = Visibility::visible_literal;
};

struct FenceOpener {
  char32_t fence_char = U'`';
  std::size_t length = 0;
};

struct AtxHeading {
  int level = 0;
  TextView content;  // trimmed of spaces and tabs; a slice of the argument
};

// An ATX heading read from UTF-8: its content is a slice of the line's bytes.
struct Utf8AtxHeading {
  int level = 0;
  std::string_view content;
};

// The tests that look only at ASCII markers, spaces and digits take a line as characters or as its
// UTF-8 bytes and answer alike for both (no byte beyond ASCII is any of those).
// A run of three or more backticks (with no backtick after it) or tildes.
std::optional<FenceOpener> fence_opener(TextView body);
std::optional<FenceOpener> fence_opener(std::string_view body);
// An ATX heading: 1 to 6 "#" and then the end, a space or a tab.
std::optional<AtxHeading> read_atx_heading(TextView chars);
std::optional<Utf8AtxHeading> read_atx_heading(std::string_view line);
// The heading text of an ATX heading's content: without its closing sequence (which needs a
// space or tab before it), trimmed.
Text atx_heading_text(TextView content);
Text atx_heading_text(std::string_view content);
bool is_thematic_break(TextView body);
bool is_thematic_break(std::string_view body);
// 1 for a "=" underline, 2 for "-"; whether it underlines anything is the scan's decision.
std::optional<int> setext_underline(TextView body);
std::optional<int> setext_underline(std::string_view body);
// The width of a list marker at the start of `body`, in characters (which are bytes, as a marker
// is ASCII).
std::optional<std::size_t> list_marker(TextView body, bool paragraph_open);
std::optional<std::size_t> list_marker(std::string_view body, bool paragraph_open);

// Looks at the first bytes of a non-empty UTF-8 body only, for a caller that asks the test after it
// of many lines: false means that test answers no (`list_marker`, for a body starting with "-", "+"
// or "*"). A thematic break holds three or more of its character and only spaces and tabs besides;
// a setext underline is a run of its character and then only spaces and tabs; a bullet is followed
// by a space, a tab or the end.
inline bool may_be_thematic_break(std::string_view body) {
  const auto fits = [&](char c) { return c == body[0] || c == ' ' || c == '\t'; };
  return body.size() >= 3 && fits(body[1]) && fits(body[2]);
}
inline bool may_be_setext_underline(std::string_view body) {
  return body.size() == 1 || body[1] == body[0] || body[1] == ' ' || body[1] == '\t';
}
inline bool may_be_bullet_marker(std::string_view body) {
  return body.size() == 1 || body[1] == ' ' || body[1] == '\t';
}
std::optional<HtmlOpener> html_opener(TextView body, bool paragraph_open);
bool html_block_closes(const HtmlCloser& closer, TextView rest);

// Reads one link reference definition of `text` (lines joined by LF) at `position` and returns
// the position just past it, or nothing when none stands there.
std::optional<std::size_t> consume_link_definition(TextView text, std::size_t position);
// `text` after the link reference definitions at its start (at most 64 of them).
TextView after_link_definitions(TextView text);

}  // namespace morvik::engine::ledger
