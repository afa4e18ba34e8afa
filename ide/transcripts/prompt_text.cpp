/*
 * Applies the text rules that decide what a prompt says and where one relayed message ends and the
 * next begins. The functions keep no state between calls and can be used in any order. White space
 * has a single definition, is_transcript_space, which both the message splitter and word_form
 * consult, so changing that set changes both.
 */
#include "ide/transcripts/prompt_text.hpp"

#include "common/json/value.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

namespace {

// Only carriage returns and line feeds go; spaces and tabs at the ends stay. A text of nothing but
// line breaks becomes empty.
std::string_view strip_line_breaks(std::string_view text) {
  const auto first = text.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of("\r\n");
  return text.substr(first, last - first + 1);
}

// The character that ends just before byte `at` (at > 0).
char32_t character_before(std::string_view text, std::size_t at) {
  // Steps back over continuation bytes to a possible lead byte, at most four bytes in all, the
  // longest UTF-8 form. The decoded length must end exactly at `at`; otherwise the bytes are
  // malformed and the replacement character stands in.
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && text::is_utf8_continuation(text[start])) --start;
  const auto c = text::decode_utf8_at(text, start);
  return start + c.length == at ? c.value : text::k_replacement_character;
}

// A marker right after one of these is taken as quoted or bracketed mention, not as the start of a
// message.
bool is_opening_mark(char32_t c) {
  switch (c) {
    case U'"':
    case U'\'':
    case U'`':
    case U'(':
    case U'[':
    case U'{':
    case U'<':
    case U'\u201C':
    case U'\u2018':
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_transcript_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string unwrap_pasted_content(std::string_view text) {
  // Both patterns stop before the ">" so that a tag with attributes, or a closing tag with a space
  // before its ">", still matches.
  static constexpr std::string_view open = "<pasted_content";
  static constexpr std::string_view close = "</pasted_content";
  std::string out;
  std::string_view rest = text;
  for (;;) {
    const auto start = rest.find(open);
    if (start == std::string_view::npos) break;
    const auto open_end = rest.find('>', start + open.size());
    if (open_end == std::string_view::npos) break;
    const auto close_start = rest.find(close, open_end + 1);
    if (close_start == std::string_view::npos) break;
    const auto close_end = rest.find('>', close_start + close.size());
    if (close_end == std::string_view::npos) break;
    out.append(rest.substr(0, start));
    out.append(strip_line_breaks(rest.substr(open_end + 1, close_start - open_end - 1)));
    // The search goes on after the closing tag, so text taken out of a block is not searched again
    // for blocks.
    rest = rest.substr(close_end + 1);
  }
  out.append(rest);
  return std::string(strip_line_breaks(out));
}

std::string codex_item_text(const json::Value& item) {
  const json::Value* content = item.is_object() ? item.find("content") : nullptr;
  if (!content || !content->is_array()) return {};
  std::string out;
  bool first = true;
  for (const json::Value& part : content->elements()) {
    if (!part.is_object()) continue;
    const json::Value* type = part.find("type");
    const json::Value* words = part.find("text");
    if (!type || !type->is_string() || text::ascii_lower(type->string()) != "text") continue;
    if (!words || !words->is_string()) continue;
    // A flag rather than a test for empty output, so an empty first part still gets its separator:
    // "" and "b" give a line feed and then "b".
    if (!first) out.push_back('\n');
    out.append(words->string());
    first = false;
  }
  return out;
}

std::vector<std::string_view> split_relayed_messages(std::string_view text) {
  static constexpr std::string_view marker = "[from ";
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  for (std::size_t p = text.find(marker); p != std::string_view::npos; p = text.find(marker, p + marker.size())) {
    bool opens = p == 0;
    if (!opens) {
      const char32_t before = character_before(text, p);
      // The line feed is tested first because it is itself white space and would otherwise be
      // refused.
      opens = before == U'\n' || (!is_transcript_space(before) && !is_opening_mark(before));
    }
    if (!opens || text.find("] ", p) == std::string_view::npos) continue;
    // A marker at the very start already belongs to the first slice; cutting there would add an
    // empty one.
    if (p == 0) continue;
    pieces.push_back(text.substr(piece_start, p - piece_start));
    piece_start = p;
  }
  // The tail is added even when nothing was cut, so an empty text gives one empty slice. The
  // slices are views and last no longer than the caller's text.
  pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::string word_form(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    const auto c = text::decode_utf8_at(text, i);
    if (is_transcript_space(c.value)) {
      // A space is only owed once a word has been written, and is paid when the next word starts,
      // so neither end gets one.
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

}  // namespace morvik::ide
