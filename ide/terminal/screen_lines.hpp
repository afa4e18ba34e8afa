#pragma once
// Rules that classify and take apart one line of an agent's screen: box edges, key hints and
// legends, rules and box borders, the pointer of the selected menu entry, numbered options, the
// text at a column, and the folder-trust question. A line is one line of the screen text (no line
// feed); columns count characters from 0; a space is U+0020 only. Pure; none fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

struct OptionLine {
  std::string label;       // the option's words after its number, trimmed; never empty
  std::size_t column = 0;  // where the option's number begins
  std::uint64_t number = 0;
  bool selected = false;  // the line carries the pointer mark
};

// Pointer marks: > › ❯. Bullet marks: • ⎿ └ ● ◦. Box edges: │ ┃ ║. Rule characters: ─ ━ ═.
bool is_pointer_mark(char32_t c);
bool is_bullet_mark(char32_t c);
bool is_box_edge(char32_t c);
bool is_rule_char(char32_t c);

// The line trimmed, without the box edges directly at either end, trimmed again.
std::string strip_screen_marks(std::string_view line);
// The line tells which keys do what ("enter to", "esc to", arrows, …); at most 140 characters.
bool is_hint_line(std::string_view line);
// The line is nothing but short key legends separated by "·" or "|" ("Enter to confirm · Esc to cancel").
bool is_key_legend(std::string_view line);
// At least 3 characters, all rule characters.
bool is_rule_line(std::string_view line);
// Nothing but box drawing and spaces (a blank line is one).
bool is_box_line(std::string_view line);
bool starts_with_pointer(std::string_view line);
bool starts_with_bullet(std::string_view line);

// (column, text) of a line that carries the pointer mark: spaces, the mark, at least one space,
// then text.
std::optional<std::pair<std::size_t, std::string>> parse_pointer_line(std::string_view line);
// The number of a numbered option ("12. Quit") with the trimmed words after it; no number and the
// text unchanged otherwise.
std::pair<std::optional<std::uint64_t>, std::string> split_option_number(std::string_view text);
std::optional<OptionLine> parse_option_line(std::string_view line);
// The trimmed text from `column` on, when the line is indented by exactly `column` spaces.
std::optional<std::string> text_at_column(std::string_view line, std::size_t column);
bool is_numbered_option_at(const std::vector<std::string_view>& lines, std::size_t index, std::size_t column);

// Some label is a checkbox entry ("[ ]", "[x]", "☐", …).
bool has_checkbox_option(const std::vector<std::string>& labels);
// The label is the entry an agent offers for typing an answer of one's own: its words begin with
// "Other" or "Type something" ("Type something else."), or ask to tell it what to change ("Tell
// Claude what to change"), in any case, full stops at the end ignored.
bool is_free_text_option(std::string_view label);
// The text asks whether to trust a folder, project or files.
bool is_trust_prompt(std::string_view text);

}  // namespace morvik::ide
