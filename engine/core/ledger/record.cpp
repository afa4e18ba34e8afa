/*
 * Recognises record ids in headings and table cells and splits them from the text around them. A
 * heading is tried in up to three layers, each looser than the last, and each ends in the same
 * strict matcher, so folding and rendering widen what is read without changing the grammar. The
 * near-miss readers are separate entry points with rules of their own. No state is kept between
 * calls, and input that does not fit gives an empty optional.
 */
#include "engine/core/ledger/record.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <utility>

#include "engine/core/ledger/text_rules.hpp"

namespace morvik::engine::ledger {
namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_space_or_tab(char32_t c) { return c == U' ' || c == U'\t'; }
bool has_line_break(TextView text) {
  return std::any_of(text.begin(), text.end(), [](char32_t c) { return c == U'\r' || c == U'\n'; });
}

// "D" or "d", "-" and an ASCII digit at the start; the index past the digit run, or 0.
std::size_t id_end(TextView text) {
  // The length is tested first, so the three index reads stay in range. A real id ends at 3 or
  // later, which leaves 0 free to mean "no id": "D-12: x" gives 4.
  if (text.size() < 3 || (text[0] != U'D' && text[0] != U'd') || text[1] != U'-' || !is_ascii_digit(text[2])) {
    return 0;
  }
  std::size_t i = 3;
  while (i < text.size() && is_ascii_digit(text[i])) ++i;
  return i;
}

// The first `count` characters of `text` after its leading JavaScript white space.
Text written_id(TextView text, std::size_t count) {
  std::size_t i = 0;
  while (i < text.size() && is_js_space(text[i])) ++i;
  return Text(text.substr(i, count));
}

// Characters drawn like a D.
bool is_d_like(char32_t c) {
  switch (c) {
    case U'D':
    case U'd':
    case 0x1D05:
    case 0x0500:
    case 0x0501:
    case 0x13A0:
    case 0x15EA:
    case 0x0110:
    case 0x0111:
    case 0x00D0:
    case 0x00F0:
      return true;
    default:
      return false;
  }
}

// Dashes, connectors, spaces and marks, and the look-alikes of a dash that carry no Dash property.
bool is_joiner(char32_t c) {
  switch (c) {
    case 0x2043:
    case 0x02D7:
    case 0x2500:
    case 0x2501:
    case 0x2796:
    case 0x23AF:
    case 0x30FC:
    case 0xFF70:
    case 0x00AF:
    case 0x203E:
    case 0x2027:
    case 0x00B7:
      return true;
    default:
      return is_dash(c) || is_connector_punctuation(c) || is_space_separator(c) || is_mark(c);
  }
}

bool is_plain_id(TextView text) {
  // Without the test for 0, an empty text would pass, since its size is 0 as well.
  const std::size_t end = id_end(text);
  return end != 0 && end == text.size();
}

}  // namespace

bool is_separator(char32_t c) {
  switch (c) {
    case 0x2014:
    case 0x2013:
    case 0x2015:
    case 0x2212:
    case 0x2E3A:
    case 0x2E3B:
    case 0xFF0D:
    case U'-':
    case U':':
      return true;
    default:
      return false;
  }
}

std::optional<IdAndRest> match_record_head(TextView text) {
  const std::size_t end = id_end(text);
  if (end == 0) return std::nullopt;
  IdAndRest m{Text(text.substr(0, end)), {}};
  std::size_t i = end;
  while (i < text.size() && is_space_or_tab(text[i])) ++i;
  // An id followed by nothing but blanks is a complete heading with an empty rest.
  if (i == text.size()) return m;
  // Blanks alone do not separate: "D-1: use X" splits into "D-1" and "use X", while "D-1 use X"
  // and "D-1x" are refused here.
  if (!is_separator(text[i])) return std::nullopt;
  ++i;
  while (i < text.size() && is_space_or_tab(text[i])) ++i;
  const TextView rest = text.substr(i);
  if (has_line_break(rest)) return std::nullopt;
  m.rest = Text(rest);
  return m;
}

std::optional<RecordHead> read_record_line(TextView text) {
  // As written.
  if (auto m = match_record_head(text)) {
    RecordHead head;
    // Most positions are trimmed already: their text is taken over.
    if (const TextView trimmed = trim_js(m->rest); trimmed.size() == m->rest.size())
      head.position = std::move(m->rest);
    else
      head.position = Text(trimmed);
    // Taken before the id is moved out below. In this layer only a lower-case "d" can be named, as
    // the strict match admits no other variant.
    head.variant = variant_characters(m->id);
    // "D", "-" and ASCII digits are their own compare key.
    if (m->id.front() == U'D') {
      head.id = std::move(m->id);
    } else {
      head.id = ledger_compare_key(m->id);
      head.normalised = head.id != m->id;
    }
    return head;
  }
  // Two foldings of the same text: comparing `stripped` with the input shows whether invisible
  // characters were present, while `clean` is the form that gets matched.
  const Text clean = ledger_match_key(text);
  const Text stripped = delete_invisibles(text);
  // Through the match key: invisible characters, compatibility forms, dashes and digits folded.
  if (clean != text) {
    if (auto m = match_record_head(clean)) {
      RecordHead head;
      head.id = ledger_compare_key(m->id);
      head.position = Text(trim_js(m->rest));
      // Set without comparing ids, because this point is reached only when the strict match failed
      // on the text and succeeded on its match key.
      head.normalised = true;
      head.invisibles = stripped != text;
      // The id is cut from the text that lost only its invisible characters, so an unusual dash or
      // digit is still there to be named. The length comes from the folded id: with U+2011 as the
      // dash, three characters are taken and that dash is reported.
      head.variant = variant_characters(written_id(stripped, m->id.size()));
      return head;
    }
  }
  // Through the rendering: emphasis, code, links, escapes and references resolved.
  const Text rendered = ledger_match_key(plain_inline_text(clean));
  // Nothing changed in either step, so the strict match has already given its answer on this very
  // text.
  if (rendered == clean && rendered == text) return std::nullopt;
  auto m = match_record_head(rendered);
  if (!m) return std::nullopt;
  RecordHead head;
  head.id = ledger_compare_key(m->id);
  head.position = Text(trim_js(m->rest));
  head.normalised = clean != text || head.id != m->id;
  head.invisibles = stripped != text;
  head.variant = variant_characters(written_id(plain_inline_text(stripped), m->id.size()));
  head.decorated = true;
  // When removing the simple decoration alone gives the rendered text, nothing more than that was
  // resolved and the flag stays false.
  head.encoded = strip_inline_decoration(clean) != rendered;
  return head;
}

std::optional<IdAndRest> parse_record_id_prefix(TextView text) {
  const std::size_t end = id_end(text);
  if (end == 0) return std::nullopt;
  std::size_t i = end;
  while (i < text.size() && is_space_or_tab(text[i])) ++i;
  // At least one blank and some text after it are required, so "D-1" and "D-1x" give nothing. A
  // separator is not excluded: "D-1 - x" passes too, so `match_record_head` has to be tried first
  // to tell a near miss from a record.
  if (i == end || i == text.size() || is_js_space(text[i])) return std::nullopt;
  const TextView rest = text.substr(i);
  if (has_line_break(rest)) return std::nullopt;
  return IdAndRest{Text(text.substr(0, end)), Text(rest)};
}

std::optional<RecordShape> capture_record_heading(TextView text) {
  if (text.empty() || !is_d_like(text[0])) return std::nullopt;
  std::size_t i = 1;
  // No joiner is needed, so "D7" has the shape "D7" and digits "7". "D - 7" holds three joiners;
  // the loop stops before the third, no digit follows, and the text is refused.
  for (int joiners = 0; joiners < 2 && i < text.size() && is_joiner(text[i]); ++joiners) ++i;
  const std::size_t digits_start = i;
  while (i < text.size() && is_decimal_digit(text[i])) ++i;
  if (i == digits_start) return std::nullopt;
  return RecordShape{Text(text.substr(0, i)), Text(text.substr(digits_start, i - digits_start))};
}

std::vector<Text> variant_characters(TextView text) {
  std::vector<Text> out;
  for (char32_t c : text) {
    if (c == U'D' || c == U'-' || is_ascii_digit(c)) continue;
    std::string hex;
    // Hex digits are put in front, lowest first, and zeros pad to four places: 0xAD becomes
    // "00AD". Larger values simply run longer.
    for (std::uint32_t v = c; v != 0 || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), "0123456789ABCDEF"[v & 0xF]);
    Text name = U"U+" + to_text(hex) + U" \"";
    name.push_back(c);
    name.push_back(U'"');
    out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::vector<Text>> parse_table_row(TextView line) {
  std::size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == U' ') ++spaces;
  // Four leading spaces make indented code in Markdown, not a table row.
  if (spaces >= 4 || spaces >= line.size() || line[spaces] != U'|') return std::nullopt;
  TextView rest = line.substr(spaces + 1);
  std::size_t last = rest.size();
  while (last > 0 && is_js_space(rest[last - 1])) --last;
  // The closing bar is optional. Dropping it keeps "| a | b |" at two cells instead of adding an
  // empty third.
  if (last > 0 && rest[last - 1] == U'|') rest = rest.substr(0, last - 1);
  std::vector<Text> cells;
  std::size_t cell_start = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A bar after a backslash is cell text, and the backslash stays in the cell.
    if (rest[i] == U'|' && !(i > 0 && rest[i - 1] == U'\\')) {
      cells.emplace_back(rest.substr(cell_start, i - cell_start));
      cell_start = i + 1;
    }
  }
  // The remainder is added even when empty, so a row has at least one cell.
  cells.emplace_back(rest.substr(cell_start));
  return cells;
}

std::optional<std::vector<Text>> parse_table_row(std::string_view line) {
  // Most lines are no row, which their first bytes tell without decoding them.
  const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
  // A line of spaces only has its position capped to the line size, so the byte is not read.
  if (spaces >= 4 || spaces >= line.size() || line[spaces] != '|') return std::nullopt;
  return parse_table_row(TextView(to_text(line)));
}

std::optional<Text> read_record_cell(TextView cell) {
  const TextView raw = trim_js(cell);
  // Folded on both sides of the rendering, as in the heading reader. The cell must then hold the
  // id and nothing else: "D-7 x" gives nothing.
  const Text shown(trim_js(ledger_match_key(plain_inline_text(ledger_match_key(raw)))));
  if (!is_plain_id(shown)) return std::nullopt;
  return ledger_compare_key(shown);
}

std::ostream& operator<<(std::ostream& out, const FieldText& text) { return out << text.view(); }

}  // namespace morvik::engine::ledger
