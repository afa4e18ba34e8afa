/*
 * Peels list numbers, bullets and other marks off the front of a line to see whether a record id
 * comes first. The section test relies on that answer to tell a bold heading from a bold id.
 */
#include "engine/core/ledger/subject.hpp"

#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Curly quotes stop the peeling too, so quoted text keeps its opening quote.
bool stops_peel(char32_t c) { return is_letter(c) || is_number(c) || c == U'\u201C' || c == U'\u201D'; }

}  // namespace

Text peel_line_structure(TextView text) {
  // Normalizing first turns full-width digits into ASCII ones, which the numbering check below
  // requires.
  const Text folded = nfkc(delete_invisibles(text));
  TextView rest(folded);
  while (!rest.empty() && is_js_space(rest.front())) rest.remove_prefix(1);
  // Each pass removes numbering, then the run of marks after it; a pass that removes nothing ends.
  for (;;) {
    const std::size_t before = rest.size();
    std::size_t digits = 0;
    while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
    // A number counts as numbering only before "." or ")". "1. 2) x" takes two passes to reach
    // "x", while "12 x" stays whole.
    if (digits > 0 && digits < rest.size() && (rest[digits] == U'.' || rest[digits] == U')')) {
      rest.remove_prefix(digits + 1);
      while (!rest.empty() && is_js_space(rest.front())) rest.remove_prefix(1);
    }
    while (!rest.empty() && !stops_peel(rest.front())) rest.remove_prefix(1);
    if (rest.size() == before) break;
  }
  return Text(rest);
}

std::optional<Text> look_alike_record_id(TextView line) {
  const Text key = ledger_match_key(peel_line_structure(plain_inline_text(line)));
  if (key.size() < 3 || (key[0] != U'D' && key[0] != U'd') || !is_dash(key[1]) || !is_ascii_digit(key[2]))
    return std::nullopt;
  std::size_t end = 2;
  while (end < key.size() && is_ascii_digit(key[end])) ++end;
  if (end < key.size() && (is_alphabetic(key[end]) || is_number(key[end]) || key[end] == U'_')) return std::nullopt;
  // Digits are kept as written, so "d-007" gives "D-007", zeros included.
  return U"D-" + key.substr(2, end - 2);
}

bool is_section_boundary(TextView line) {
  TextView rest = line;
  while (!rest.empty() && is_js_space(rest.front())) rest.remove_prefix(1);
  // "**Because:**" is a boundary, "**D-002**" is not.
  return starts_with(rest, U"**") && !look_alike_record_id(line);
}

}  // namespace morvik::engine::ledger
