/*
 * Recognises the kinds of line a terminal screen shows, such as rules, box borders, key legends,
 * hints, pointers and numbered options, and takes options apart into number, label and column. The
 * functions keep no state: each answer depends on its arguments alone. Character predicates go as
 * function pointers to the scanning helpers, which decode UTF-8 as they walk, and the line tests
 * are built on those. Option lines pass through parse_pointer_line and then split_option_number,
 * and the resulting column is in the measure that text_at_column takes.
 */
#include "ide/terminal/screen_lines.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/terminal/line_text.hpp"

namespace morvik::ide {
namespace {

// The text without the characters that pass `drop` at its start and at its end.
std::string_view strip_ends(std::string_view text, bool (*drop)(char32_t)) {
  while (!text.empty()) {
    const auto c = text::decode_utf8_at(text, 0);
    if (!drop(c.value)) break;
    text.remove_prefix(c.length);
  }
  while (!text.empty()) {
    const char32_t c = line::last_char(text);
    if (!drop(c)) break;
    // Walks back over continuation bytes to the lead byte, so a whole character goes at once:
    // three bytes for "│". The bound on `at` ends the walk at the start of the text even if no
    // lead byte is found.
    std::size_t at = text.size() - 1;
    while (at > 0 && text::is_utf8_continuation(text[at])) --at;
    text = text.substr(0, at);
  }
  return text;
}

// The space counts, so an empty box row such as "│      │" passes as well as its borders.
bool is_box_char(char32_t c) {
  return is_rule_char(c) || c == U'╭' || c == U'╮' || c == U'╰' || c == U'╯' || c == U'│' || c == U'┃' || c == U' ';
}

// An empty text passes. is_box_line therefore accepts a line that trims to nothing, while
// is_rule_line refuses it by asking for three characters first.
bool all_chars(std::string_view text, bool (*pass)(char32_t)) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = text::decode_utf8_at(text, i);
    if (!pass(c.value)) return false;
    i += c.length;
  }
  return true;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (text.find(n) != std::string_view::npos) return true;
  }
  return false;
}

// Digits with an optional leading "+", as an unsigned 64-bit number.
std::optional<std::uint64_t> read_unsigned(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Parsing stops at the first non-digit, so the end check refuses "12a"; a number too large for
  // 64 bits comes back as an error and is refused too.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

bool is_pointer_mark(char32_t c) { return c == U'>' || c == U'›' || c == U'❯'; }
bool is_bullet_mark(char32_t c) { return c == U'•' || c == U'⎿' || c == U'└' || c == U'●' || c == U'◦'; }
bool is_box_edge(char32_t c) { return c == U'│' || c == U'┃' || c == U'║'; }
bool is_rule_char(char32_t c) { return c == U'─' || c == U'━' || c == U'═'; }

// Trims twice: first to bring the box edges to the ends of the text, then to drop the padding
// inside them. "│ ❯ 1. Yes │" becomes "❯ 1. Yes".
std::string strip_screen_marks(std::string_view line) {
  return std::string(line::trim(strip_ends(line::trim(line), is_box_edge)));
}

bool is_hint_line(std::string_view line) {
  const std::string lowered = line::lower(line::trim(line));
  // The limit counts characters, not bytes, and keeps long prose that merely contains one of these
  // phrases from passing as a hint.
  if (line::char_count(lowered) > 140) return false;
  return contains_any(lowered, {"enter to", "esc to", "to confirm", "to cancel", "to navigate", "to select", "↑", "↓",
                                "for shortcuts", "to send now"});
}

// Splits the line at "·" and "|" and wants a key name as the first or last word of every piece,
// with at most three words in each. "Esc cancel | Tab next" passes; one piece without a key fails
// the whole line.
bool is_key_legend(std::string_view line) {
  // Must outlive `pieces`, which are views into it.
  const std::string lowered = line::lower(line::trim(line));
  if (line::char_count(lowered) > 80 || starts_with_pointer(lowered)) return false;
  std::vector<std::string_view> pieces;
  std::string_view rest = lowered;
  while (true) {
    const std::size_t dot = rest.find("·");
    const std::size_t bar = rest.find('|');
    // npos is the largest value, so the minimum is the nearer separator, or npos when neither is
    // left.
    const std::size_t cut = std::min(dot, bar);
    pieces.push_back(line::trim(rest.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    // "·" takes two bytes in UTF-8 and "|" one.
    rest.remove_prefix(cut + (cut == dot ? std::string_view("·").size() : 1));
  }
  // A separator at either end or two in a row leave empty pieces, which have no first or last word
  // to look at below.
  std::erase_if(pieces, [](std::string_view p) { return p.empty(); });
  if (pieces.empty()) return false;
  static constexpr std::array<std::string_view, 8> k_keys{"esc",   "tab",    "quit",   "enter",
                                                          "space", "return", "cancel", "↑↓"};
  const auto is_key = [](std::string_view w) { return std::find(k_keys.begin(), k_keys.end(), w) != k_keys.end(); };
  for (std::string_view piece : pieces) {
    const auto w = line::words(piece);
    if (w.size() > 3 || (!is_key(w.front()) && !is_key(w.back()))) return false;
  }
  return true;
}

bool is_rule_line(std::string_view line) {
  const std::string_view t = line::trim(line);
  return line::char_count(t) >= 3 && all_chars(t, is_rule_char);
}

bool is_box_line(std::string_view line) { return all_chars(line::trim(line), is_box_char); }

bool starts_with_pointer(std::string_view line) {
  const std::string s = strip_screen_marks(line);
  return !s.empty() && is_pointer_mark(line::first_char(s));
}

bool starts_with_bullet(std::string_view line) {
  const std::string s = strip_screen_marks(line);
  return !s.empty() && is_bullet_mark(line::first_char(s));
}

// Gives the column where the text after the pointer starts, and that text. Box edges are not
// stripped here, and at least one space must follow the pointer.
std::optional<std::pair<std::size_t, std::string>> parse_pointer_line(std::string_view line) {
  const std::size_t n = line::leading_spaces(line);
  std::string_view rest = line.substr(n);
  if (rest.empty() || !is_pointer_mark(line::first_char(rest))) return std::nullopt;
  rest.remove_prefix(line::first_char_length(rest));
  const std::size_t m = line::leading_spaces(rest);
  if (m == 0) return std::nullopt;
  const std::string_view text = line::trim(rest.substr(m));
  if (text.empty()) return std::nullopt;
  // The pointer counts as one column however many bytes it has: "  ❯ 1. Yes" gives 2 + 1 + 1 = 4,
  // the column at which an unselected option below it would line up.
  return std::pair{n + 1 + m, std::string(text)};
}

// "2. No" gives 2 and "No". If what precedes the first ". " is not wholly a number, as in "e.g.
// this", the text comes back unchanged without one.
std::pair<std::optional<std::uint64_t>, std::string> split_option_number(std::string_view text) {
  const std::size_t stop = text.find(". ");
  if (stop != std::string_view::npos && stop > 0) {
    if (const auto number = read_unsigned(text.substr(0, stop))) {
      return {number, std::string(line::trim(text.substr(stop + 2)))};
    }
  }
  return {std::nullopt, std::string(text)};
}

std::optional<OptionLine> parse_option_line(std::string_view line) {
  OptionLine option;
  std::string text;
  if (auto pointer = parse_pointer_line(line)) {
    option.column = pointer->first;
    text = std::move(pointer->second);
    option.selected = true;
  } else {
    option.column = line::leading_spaces(line);
    text = std::string(line::trim(line));
  }
  auto [number, rest] = split_option_number(text);
  // A pointer alone does not make an option; the number is required.
  if (!number || rest.empty()) return std::nullopt;
  option.number = *number;
  option.label = std::move(rest);
  return option;
}

std::optional<std::string> text_at_column(std::string_view line, std::size_t column) {
  // Every character before the column is a space, so the column is also a byte offset.
  if (line.size() <= column || line::leading_spaces(line) < column || line[column] == ' ') return std::nullopt;
  return std::string(line::trim(line.substr(column)));
}

// An index past the end is simply false, so callers may probe the line after the last.
bool is_numbered_option_at(const std::vector<std::string_view>& lines, std::size_t index, std::size_t column) {
  if (index >= lines.size()) return false;
  const auto text = text_at_column(lines[index], column);
  return text && !is_hint_line(lines[index]) && split_option_number(*text).first.has_value();
}

bool has_checkbox_option(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    for (std::string_view box : {"[ ]", "[x]", "[X]", "[✔]", "[✓]", "☐", "☒", "☑", "◯", "◉"}) {
      if (label.starts_with(box)) return true;
    }
  }
  return false;
}

bool is_free_text_option(std::string_view label) {
  while (label.ends_with('.')) label.remove_suffix(1);
  // Whole words, so that "Type something else" counts and "Others" or "Typescript" do not.
  const std::string lowered = line::lower(line::trim(label));
  const auto words = line::words(lowered);
  const auto opens_with = [&](std::initializer_list<std::string_view> entry) {
    // The size test comes first because std::equal reads as many words as the entry has.
    return words.size() >= entry.size() && std::equal(entry.begin(), entry.end(), words.begin());
  };
  // And the entry that asks for words on what to change ("Tell Claude what to change").
  const bool tells_what_to_change =
      words.size() >= 4 && words.front() == "tell" &&
      std::equal(words.end() - 3, words.end(), std::initializer_list<std::string_view>{"what", "to", "change"}.begin());
  // Trailing dots are already gone, so "Type something..." matches too.
  return opens_with({"other"}) || opens_with({"type", "something"}) || tells_what_to_change;
}

bool is_trust_prompt(std::string_view text) {
  const std::string lowered = line::lower(text);
  return lowered.find("trust") != std::string::npos && contains_any(lowered, {"folder", "project", "files"});
}

}  // namespace morvik::ide
