#include "ide/terminal/screen_prompt.hpp"

#include <algorithm>

#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/screen_lines.hpp"

namespace morvik::ide {
namespace {

using Lines = std::vector<std::string_view>;

constexpr std::size_t k_question_window = 16;

bool blank(std::string_view l) { return line::is_blank(l); }

std::size_t words_without_dots(std::string_view text) {
  std::size_t n = 0;
  for (std::string_view w : line::words(text)) n += w != "·";
  return n;
}

// Drops what never belongs in a prompt's detail: empty texts, box lines, "Field n/m" counters and
// the agents' link words.
std::vector<std::string> clean_prompt_detail(std::vector<std::string> lines) {
  const auto is_field_counter = [](std::string_view t) {
    if (!t.starts_with("Field ")) return false;
    t.remove_prefix(6);
    const std::size_t slash = t.find('/');
    if (slash == std::string_view::npos) return false;
    const auto number = [](std::string_view d) {
      if (d.starts_with('+')) d.remove_prefix(1);
      if (d.empty() || d.size() > 10) return false;
      std::uint64_t v = 0;
      for (char c : d) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return v <= 0xFFFFFFFFull;
    };
    return number(t.substr(0, slash)) && number(t.substr(slash + 1));
  };
  std::erase_if(lines, [&](const std::string& t) {
    return t.empty() || is_box_line(t) || is_field_counter(t) || t == "Security guide" || t == "+ Show details" ||
           t == "Learn more";
  });
  return lines;
}

std::optional<std::size_t> last_non_blank(const Lines& lines) {
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (!blank(lines[i])) return i;
  }
  return std::nullopt;
}

// The widest of the lines' texts inside their box edges: the width an agent wrapped them to.
std::size_t wrap_width(const Lines& lines, std::size_t from, std::size_t to) {
  std::size_t width = 0;
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    width = std::max(width, line::char_count(strip_screen_marks(lines[i])));
  }
  return width;
}

// Whether `row` ends inside a word that `next` goes on with. An agent that wraps its own text
// breaks a word only where the word is longer than a row: such a row fills the width, and its last
// word with the next row's first could not have fitted on one row. A word that fits is moved whole,
// so any other wrap stands at a space.
bool cut_inside_word(std::string_view row, std::string_view next, std::size_t width) {
  const auto last = line::words(row), first = line::words(next);
  if (last.empty() || first.empty() || line::char_count(row) < width) return false;
  return line::char_count(last.back()) + line::char_count(first.front()) > width;
}

// The rows of one wrapped text joined again: with a space where the wrap stood at one, without
// where it cut a word (a long path, say) in two.
std::string join_rows(const std::vector<std::string>& rows, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && !cut_inside_word(rows[i - 1], rows[i], width)) text += ' ';
    text += rows[i];
  }
  return text;
}

// An option without the key the terminal offers for it at its end, as in "… (shift+tab)" or
// "… (esc)": the card is answered by its own buttons, not by the terminal's keys.
std::string without_key_hint(std::string option) {
  if (!option.ends_with(')')) return option;
  const std::size_t open = option.rfind('(');
  if (open == std::string::npos || open == 0 || option[open - 1] != ' ') return option;
  const std::string inside = line::lower(std::string_view(option).substr(open + 1, option.size() - open - 2));
  static constexpr std::string_view keys[] = {"esc", "tab", "enter", "return", "space"};
  static constexpr std::string_view modifiers[] = {"shift+", "ctrl+", "alt+", "cmd+", "meta+", "option+"};
  const bool a_key = std::ranges::find(keys, inside) != std::end(keys) ||
                     std::ranges::any_of(modifiers, [&](std::string_view m) { return inside.starts_with(m); });
  if (!a_key) return option;
  option.resize(open);
  while (!option.empty() && option.back() == ' ') option.pop_back();
  return option;
}

// The detail line that names the entries a question leaves out of its options, so the card says
// they are there to be taken in the agent's own terminal.
std::string also_in_terminal(const std::vector<std::string_view>& labels) {
  std::vector<std::string> names;
  for (std::string_view label : labels) {
    while (label.ends_with('.')) label.remove_suffix(1);
    names.emplace_back(label);
  }
  return "Also in its terminal: " + line::join(names, ", ") + ".";
}

// A hint line that says how to select, as a form of questions ends with.
bool says_how_to_select(std::string_view l) {
  return is_hint_line(l) && line::lower(l).find("to select") != std::string::npos;
}

struct FormItem {
  std::string label;
  std::vector<std::string> details;
  bool selected = false;
};

bool begins_with_tab_mark(std::string_view s) {
  const char32_t c = line::first_char(s);
  return c == U'☐' || c == U'☒' || c == U'☑' || c == U'✓' || c == U'✔' || c == U'←';
}

std::optional<ScreenPrompt> read_question_form(const Lines& lines) {
  // The hint line that says how to select.
  const auto last = last_non_blank(lines);
  if (!last) return std::nullopt;
  std::size_t hint = *last;
  if (!says_how_to_select(lines[*last])) {
    std::optional<std::size_t> before;
    for (std::size_t i = *last; i-- > 0;) {
      if (!blank(lines[i])) {
        before = i;
        break;
      }
    }
    const std::string_view l = lines[*last];
    if (!before || !says_how_to_select(lines[*before]) || words_without_dots(l) > 3 ||
        !(is_key_legend(l) || is_hint_line(l))) {
      return std::nullopt;
    }
    hint = *before;
  }
  // The row of tabs above the question.
  std::optional<std::size_t> tabs;
  for (std::size_t i = hint; i-- > 0;) {
    const std::string s = strip_screen_marks(lines[i]);
    const std::size_t n = line::char_count(s);
    if (n >= 1 && n <= 160 && begins_with_tab_mark(s) &&
        (s.find("☐") != std::string::npos || s.find("☑") != std::string::npos || s.find("☒") != std::string::npos)) {
      tabs = i;
      break;
    }
  }
  if (!tabs || *tabs + 1 == hint) return std::nullopt;
  // The first option, and the question lines between the tabs and it.
  std::optional<std::size_t> first;
  std::size_t column = 0;
  for (std::size_t i = *tabs + 1; i < hint; ++i) {
    const auto option = parse_option_line(lines[i]);
    if (option && option->number == 1) {
      first = i;
      column = option->column;
      break;
    }
  }
  if (!first) return std::nullopt;
  std::vector<std::string> question_lines;
  for (std::size_t i = *tabs + 1; i < *first; ++i) {
    if (is_rule_line(lines[i]) || starts_with_pointer(lines[i]) || starts_with_bullet(lines[i])) return std::nullopt;
    if (std::string s = strip_screen_marks(lines[i]); !s.empty()) question_lines.push_back(std::move(s));
  }
  if (question_lines.empty() || question_lines.size() > 8) return std::nullopt;
  std::size_t width = 0;
  for (std::string_view l : lines) width = std::max(width, line::char_count(l));
  // The items, their details and labels that the terminal wrapped.
  std::vector<FormItem> items;
  std::optional<std::size_t> cut;
  std::size_t current_width = 0;
  for (std::size_t i = *first; i < hint; ++i) {
    const std::string_view l = lines[i];
    if (blank(l)) continue;
    if (is_rule_line(l)) {
      if (items.empty() || cut) return std::nullopt;
      cut = items.size();
      continue;
    }
    if (auto option = parse_option_line(l); option && option->column == column && option->number == items.size() + 1) {
      items.push_back(FormItem{std::move(option->label), {}, option->selected});
      current_width = line::char_count(l);
      continue;
    }
    if (line::leading_spaces(l) <= column) return std::nullopt;
    const std::string_view trimmed = line::trim(l);
    FormItem& item = items.back();
    const auto first_word = line::words(trimmed);
    const std::size_t word = first_word.empty() ? 0 : line::char_count(first_word.front());
    if (!item.details.empty() || current_width + 1 + word <= width) {
      item.details.emplace_back(trimmed);
    } else {
      item.label += " ";
      item.label += trimmed;
      current_width = line::char_count(l);
    }
  }
  if (items.empty()) return std::nullopt;
  const auto selected_count = std::count_if(items.begin(), items.end(), [](const FormItem& i) { return i.selected; });
  std::vector<std::string> labels;
  for (const FormItem& item : items) labels.push_back(item.label);
  if (selected_count != 1 || has_checkbox_option(labels)) return std::nullopt;
  std::size_t options_end = cut.value_or(items.size());
  if (options_end > 0 && is_free_text_option(items[options_end - 1].label)) --options_end;
  if (options_end < 2) return std::nullopt;

  ScreenPrompt prompt;
  prompt.question = join_rows(question_lines, wrap_width(lines, *tabs + 1, hint));
  std::vector<std::string> detail;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].selected) prompt.selected = i;
    if (i >= options_end) continue;
    prompt.options.push_back(without_key_hint(items[i].label));
    if (items[i].details.empty()) continue;
    const std::string joined = line::join(items[i].details, " ");
    if (joined != items[i].label) detail.push_back(items[i].label + ": " + joined);
  }
  if (options_end < items.size()) {
    std::vector<std::string_view> rest;
    for (std::size_t i = options_end; i < items.size(); ++i) rest.emplace_back(items[i].label);
    detail.push_back(also_in_terminal(rest));
  }
  if (!detail.empty()) prompt.detail = line::join(detail, "\n");
  return prompt;
}

// A check box at the start of an option's label: whether it is ticked, and the label after it.
std::optional<std::pair<bool, std::string>> split_check_box(std::string_view label) {
  static constexpr std::pair<std::string_view, bool> boxes[] = {
      {"[ ]", false}, {"[x]", true}, {"[X]", true}, {"[✔]", true}, {"[✓]", true}};
  for (const auto& [box, ticked] : boxes) {
    if (!label.starts_with(box)) continue;
    const std::string_view rest = line::trim(label.substr(box.size()));
    if (rest.empty()) return std::nullopt;
    return std::pair{ticked, std::string(rest)};
  }
  return std::nullopt;
}

// Defined below, with the reading of a form's row of tabs.
std::vector<std::string> without_form_tabs(std::vector<std::string> detail);

// A form of check boxes, as an agent draws a question that takes several answers: numbered options
// whose labels begin with a box, each with its description below it, and under the last one the
// entry that sends what is ticked, in line with the boxes; the pointer on an option or on that entry,
// and below only key hints.
//
//   What should the banner show?
//   ❯ 1. [ ] Sale
//            The spring sale
//     2. [✔] Hours
//     3. [ ] Type something else
//        Submit
//
//   ↑/↓ to navigate · space to toggle · esc to cancel
std::optional<ScreenPrompt> read_check_box_form(const Lines& lines) {
  std::optional<std::size_t> first;
  std::optional<OptionLine> first_option;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto option = parse_option_line(lines[i]);
    if (option && option->number == 1 && split_check_box(option->label)) {
      first = i;
      first_option = std::move(option);
    }
  }
  if (!first) return std::nullopt;
  const std::size_t column = first_option->column;
  // The boxes stand after "1. ": the entry that sends the ticks begins there.
  const std::size_t box_column = column + 3;
  struct Entry {
    bool ticked = false;
    std::string label;
    std::vector<std::string> description;
  };
  std::vector<Entry> entries;
  std::optional<std::size_t> pointer;
  std::optional<std::string> submit;
  std::size_t i = *first;
  for (; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (blank(l)) break;
    if (auto option = parse_option_line(l); option && option->column == column) {
      if (option->number != entries.size() + 1) return std::nullopt;
      auto box = split_check_box(option->label);
      if (!box) return std::nullopt;
      if (option->selected) {
        if (pointer) return std::nullopt;
        pointer = entries.size();
      }
      entries.push_back(Entry{box->first, std::move(box->second), {}});
      continue;
    }
    // The sending entry, with the pointer on it or without.
    std::string_view text = l;
    bool pointed = false;
    if (auto p = parse_pointer_line(l); p && p->first == box_column) {
      pointed = true;
      text = line::trim(l.substr(l.size() - p->second.size()));
    } else if (line::leading_spaces(l) == box_column) {
      text = line::trim(l);
    } else if (line::leading_spaces(l) > box_column && !entries.empty() && !submit) {
      entries.back().description.emplace_back(line::trim(l));
      continue;
    } else {
      return std::nullopt;
    }
    if (submit || entries.empty() || words_without_dots(text) > 2) return std::nullopt;
    if (pointed) {
      if (pointer) return std::nullopt;
      pointer = entries.size();
    }
    submit = std::string(text);
  }
  if (!submit || !pointer) return std::nullopt;
  // Below: nothing but key hints.
  bool hinted = false;
  for (; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    if (!is_hint_line(lines[i])) return std::nullopt;
    hinted = true;
  }
  if (!hinted) return std::nullopt;
  // The question right above the options, and a heading above it.
  std::size_t top = *first;
  while (top > 0 && !blank(lines[top - 1]) && !is_rule_line(lines[top - 1]) && *first - top < 4) --top;
  std::vector<std::string> question_rows;
  for (std::size_t k = top; k < *first; ++k) question_rows.push_back(strip_screen_marks(lines[k]));
  if (question_rows.empty()) return std::nullopt;
  std::vector<std::string> detail;
  if (std::optional<std::size_t> above = top > 0 ? std::optional(top - 1) : std::nullopt) {
    while (*above > 0 && blank(lines[*above])) --*above;
    if (!blank(lines[*above]) && !is_rule_line(lines[*above]) && *above > 0 && is_rule_line(lines[*above - 1]))
      detail.push_back(strip_screen_marks(lines[*above]));
  }
  std::size_t options_end = entries.size();
  if (is_free_text_option(entries.back().label)) --options_end;
  if (options_end < 2) return std::nullopt;

  ScreenPrompt prompt;
  prompt.question = join_rows(question_rows, wrap_width(lines, top, *first));
  for (std::size_t k = 0; k < options_end; ++k) {
    prompt.options.push_back(entries[k].label);
    prompt.ticked.push_back(entries[k].ticked);
    if (!entries[k].description.empty())
      detail.push_back(entries[k].label + ": " + line::join(entries[k].description, " "));
  }
  if (options_end < entries.size()) detail.push_back(also_in_terminal({entries.back().label}));
  detail = without_form_tabs(clean_prompt_detail(std::move(detail)));
  if (!detail.empty()) prompt.detail = line::join(detail, "\n");
  prompt.selected = *pointer;
  prompt.submit = std::move(submit);
  prompt.submit_at = entries.size();
  return prompt;
}

// The plain paragraph that ends just above the options, when it starts at most 3 lines above them
// and reads as prose rather than code; gives its first line. A rule across the screen is no prose:
// it opens the agent's panel, and the paragraph does not reach above it.
std::optional<std::size_t> prose_paragraph_above(const Lines& lines, std::size_t top) {
  std::optional<std::size_t> nearest;
  for (std::size_t i = top; i-- > 0;) {
    if (!blank(lines[i])) {
      nearest = i;
      break;
    }
  }
  if (!nearest || is_rule_line(lines[*nearest])) return std::nullopt;
  std::size_t first = *nearest;
  while (first > 0 && !blank(lines[first - 1]) && !is_rule_line(lines[first - 1])) --first;
  if (top - first >= 4) return std::nullopt;
  for (std::size_t i = first; i <= *nearest; ++i) {
    const std::string_view l = lines[i];
    if (starts_with_pointer(l) || strip_screen_marks(l).starts_with("[from ")) return std::nullopt;
    for (std::string_view code : {"{", "}", ";", "=>", "::", "assert", "fn ", "\");"}) {
      if (l.find(code) != std::string_view::npos) return std::nullopt;
    }
  }
  return first;
}

// The heading of the panel that the rule at `rule` opens above a menu whose top option line is
// `top`: the panel's first non-blank line, when it is plain text and not the menu itself.
std::optional<std::size_t> panel_heading(const Lines& lines, std::size_t rule, std::size_t top) {
  std::size_t i = rule + 1;
  while (i < top && blank(lines[i])) ++i;
  if (i >= top) return std::nullopt;
  const std::string_view l = lines[i];
  if (is_box_line(l) || is_hint_line(l) || starts_with_pointer(l) || starts_with_bullet(l)) return std::nullopt;
  return i;
}

// A dashed line that fences off a change (a file's lines, added and removed) from what is around it.
bool is_fence_line(std::string_view l) {
  const std::string_view t = line::trim(l);
  if (line::char_count(t) < 3) return false;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = text::decode_utf8_at(t, i);
    if (c.value != U'╌' && c.value != U'┄' && c.value != U'┈' && c.value != U'╍') return false;
    i += c.length;
  }
  return true;
}

// The request an agent draws in a panel of its own above its question, when a block in it is fenced
// off (a command, a change, a tool's arguments): every line from the rule across the screen that
// opens the panel down to the question, the fences left out. What a card asks the person to allow
// is all of it: the tool and its header, the arguments, what the tool says of itself, a warning.
// None when no such rule stands above the question before a line of the transcript does.
std::optional<std::vector<std::string>> framed_request(const Lines& lines, std::size_t question) {
  std::optional<std::size_t> rule;
  bool fenced = false;
  for (std::size_t i = question; i-- > 0;) {
    if (is_rule_line(lines[i])) {
      rule = i;
      break;
    }
    if (starts_with_bullet(lines[i]) || starts_with_pointer(lines[i])) return std::nullopt;
    fenced = fenced || is_fence_line(lines[i]);
  }
  if (!rule || !fenced) return std::nullopt;
  std::vector<std::string> request;
  for (std::size_t i = *rule + 1; i < question; ++i) {
    if (blank(lines[i]) || is_fence_line(lines[i]) || is_box_line(lines[i])) continue;
    request.push_back(strip_screen_marks(lines[i]));
  }
  return request;
}

// A document the agent shows for approval above the panel of its question (a plan it wrote): a
// block fenced off right above the rule that opens the panel. Its lines as the screen shows them;
// when its top is no longer on the screen, a last line says where the rest is: above it in the
// agent's terminal, and in the file the hint below the menu names, when it names one.
std::optional<std::vector<std::string>> document_above_panel(const Lines& lines, std::size_t question,
                                                             std::size_t bottom) {
  std::size_t i = question;
  while (i > 0 && blank(lines[i - 1])) --i;
  if (i == 0 || !is_rule_line(lines[i - 1])) return std::nullopt;
  --i;
  while (i > 0 && blank(lines[i - 1])) --i;
  if (i == 0 || !is_fence_line(lines[i - 1])) return std::nullopt;
  const std::size_t end = i - 1;
  std::size_t start = end;
  while (start > 0 && !is_fence_line(lines[start - 1])) --start;
  const bool whole = start > 0;
  std::vector<std::string> document;
  for (std::size_t k = start; k < end; ++k) {
    if (!blank(lines[k])) document.push_back(strip_screen_marks(lines[k]));
  }
  if (document.empty()) return std::nullopt;
  if (!whole) {
    std::optional<std::string> file;
    for (std::size_t k = bottom + 1; k < lines.size() && !file; ++k) {
      for (std::string_view w : line::words(lines[k])) {
        if (w.ends_with(".md") && w.find('/') != std::string_view::npos) file = std::string(w);
      }
    }
    document.push_back(file ? "The rest is above it in its terminal, and all of it in " + *file + "."
                            : std::string("The rest is above it in its terminal."));
  }
  return document;
}

bool may_open_question(std::string_view question) {
  const char32_t c = line::first_char(question);
  return text::is_lowercase(c) || c == U'"' || c == U'\'' || c == U'“' || c == U'(';
}

// The headers of a form's questions when `l` is the row of tabs the agent draws over each page of a
// form of several: "Ask", a tab for each question by its header (a ✔ once answered) and "Submit",
// set apart by runs of spaces. None for any other line.
std::optional<std::vector<std::string>> form_tab_headers(std::string_view l) {
  const std::string s = strip_screen_marks(l);
  std::vector<std::string> tabs;
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t gap = s.find("  ", at);
    tabs.emplace_back(line::trim(std::string_view(s).substr(at, gap - at)));
    if (gap == std::string::npos) break;
    at = s.find_first_not_of(' ', gap);
  }
  if (tabs.size() < 4 || tabs.front() != "Ask" || tabs.back() != "Submit") return std::nullopt;
  std::vector<std::string> headers(tabs.begin() + 1, tabs.end() - 1);
  for (std::string& h : headers) {
    if (h.ends_with(" ✔")) h.resize(h.size() - std::string_view(" ✔").size());
    if (h.empty() || line::char_count(h) > 40) return std::nullopt;
  }
  return headers;
}

// A detail in the person's words: the row of tabs over a page of a form becomes a line that says
// which questions were asked together.
std::vector<std::string> without_form_tabs(std::vector<std::string> detail) {
  for (std::string& l : detail) {
    if (const auto headers = form_tab_headers(l)) {
      l = "One of " + std::to_string(headers->size()) + " questions asked together: " + line::join(*headers, ", ") +
          ".";
    }
  }
  return detail;
}

// The question text of the menu's question line. The last page of a form of several questions
// lists the answers given under its row of tabs alone and asks nothing in words: it asks what its
// first choice does ("Submit answers?").
std::string question_text(std::string_view question_line,
                          const std::vector<std::pair<std::optional<std::uint64_t>, std::string>>& numbered) {
  if (form_tab_headers(question_line) && !numbered.empty()) return numbered.front().second + "?";
  return strip_screen_marks(question_line);
}

std::optional<ScreenPrompt> read_pointer_menu(const Lines& lines) {
  // The pointer line, from the bottom up.
  std::optional<std::size_t> pointer;
  std::string pointer_text;
  std::size_t column = 0;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (auto p = parse_pointer_line(lines[i])) {
      pointer = i;
      column = p->first;
      pointer_text = std::move(p->second);
      break;
    }
  }
  if (!pointer) return std::nullopt;
  const auto deeper = [&](std::size_t i) { return line::leading_spaces(lines[i]) > column; };
  const auto at_column = [&](std::size_t i) {
    return text_at_column(lines[i], column).has_value() && !is_hint_line(lines[i]);
  };
  std::vector<std::size_t> option_lines{*pointer};

  // Upward.
  while (true) {
    const std::size_t t = option_lines.front();
    std::optional<std::size_t> above;
    for (std::size_t i = t; i-- > 0;) {
      if (!blank(lines[i])) {
        above = i;
        break;
      }
    }
    if (!above) break;
    std::ptrdiff_t j = static_cast<std::ptrdiff_t>(*above);
    while (j >= 0 && !blank(lines[j]) && deeper(j)) --j;
    if (j < 0) break;
    const auto candidate = static_cast<std::size_t>(j);
    if (!at_column(candidate)) break;
    if (blank(lines[t - 1]) &&
        !(is_numbered_option_at(lines, candidate, column) && is_numbered_option_at(lines, t, column))) {
      break;
    }
    option_lines.insert(option_lines.begin(), candidate);
  }
  // Downward.
  while (true) {
    const std::size_t b = option_lines.back();
    std::size_t i = b + 1;
    while (i < lines.size() && !blank(lines[i]) && deeper(i)) ++i;
    if (i >= lines.size()) break;
    bool passed_blank = false;
    while (i < lines.size() && blank(lines[i])) ++i, passed_blank = true;
    if (i >= lines.size()) break;
    if (!at_column(i)) break;
    if (passed_blank && !(is_numbered_option_at(lines, b, column) && is_numbered_option_at(lines, i, column))) break;
    option_lines.push_back(i);
  }
  if (option_lines.size() < 2) return std::nullopt;
  const std::size_t top = option_lines.front();
  const std::size_t bottom = option_lines.back();

  // Only blank lines, box lines, hints and the last option's description may follow, or one key legend.
  bool trailing_legend = false;
  bool says_how = false;  // a hint below the menu says how to select
  {
    std::size_t non_blank = 0;
    std::size_t only = 0;
    for (std::size_t i = bottom + 1; i < lines.size(); ++i) {
      if (!blank(lines[i])) ++non_blank, only = i;
      says_how = says_how || says_how_to_select(lines[i]);
    }
    if (non_blank == 1 && is_key_legend(lines[only])) {
      trailing_legend = true;
    } else {
      std::size_t i = bottom + 1;
      while (i < lines.size() && !blank(lines[i]) && deeper(i)) ++i;
      for (; i < lines.size(); ++i) {
        if (!blank(lines[i]) && !is_box_line(lines[i]) && !is_hint_line(lines[i])) return std::nullopt;
      }
    }
  }
  if (top > 0 && is_rule_line(lines[top - 1])) return std::nullopt;

  // Option texts, and the deeper lines under them: the rest of an option the agent wrapped (its row
  // was full: its next word would not have fitted on it at the width the menu is drawn to), else the
  // option's own description, which goes to the detail.
  std::size_t menu_width = 0;
  for (const std::size_t i : option_lines) {
    for (std::size_t j = i; j < lines.size() && (j == i || (!blank(lines[j]) && deeper(j))); ++j)
      menu_width = std::max(menu_width, line::char_count(lines[j]));
  }
  std::vector<std::string> texts;
  std::vector<std::string> descriptions;
  for (std::size_t k = 0; k < option_lines.size(); ++k) {
    const std::size_t i = option_lines[k];
    std::string text = i == *pointer ? pointer_text : text_at_column(lines[i], column).value_or("");
    std::size_t row_width = line::char_count(lines[i]);
    std::vector<std::string> more;
    for (std::size_t j = i + 1; j < lines.size() && !blank(lines[j]) && deeper(j); ++j) {
      const std::string_view trimmed = line::trim(lines[j]);
      const auto first_word = line::words(trimmed);
      const std::size_t word = first_word.empty() ? 0 : line::char_count(first_word.front());
      if (more.empty() && row_width + 1 + word > menu_width) {
        text += " ";
        text += trimmed;
        row_width = line::char_count(lines[j]);
      } else {
        more.emplace_back(trimmed);
      }
    }
    if (!more.empty())
      descriptions.push_back(line::join(more, " "));
    else
      descriptions.emplace_back();
    texts.push_back(std::move(text));
  }
  // Numbers: all or none, 1, 2, 3 … in order.
  std::vector<std::pair<std::optional<std::uint64_t>, std::string>> numbered;
  for (const std::string& t : texts) numbered.push_back(split_option_number(t));
  const bool any_number = std::any_of(numbered.begin(), numbered.end(), [](const auto& n) { return n.first; });
  if (any_number) {
    for (std::size_t k = 0; k < numbered.size(); ++k) {
      if (numbered[k].first != k + 1) return std::nullopt;
    }
  }

  // The question line: the nearest line with "?" in the window above, or a plain paragraph. An
  // agent that draws its question in a panel of its own opens the panel with a rule across the
  // screen, and what stands above the rule is its transcript: the questions answered there are not
  // this menu's, so the look stops at the rule. A panel without a "?" (the page that lists the
  // answers given to a form's questions before they are sent, say) asks by its heading, when a hint
  // below the menu says how to select.
  const std::size_t window_start = top > k_question_window ? top - k_question_window : 0;
  std::optional<std::size_t> question_line;
  std::optional<std::size_t> panel_rule;
  for (std::size_t i = top; i-- > window_start;) {
    if (is_rule_line(lines[i])) {
      panel_rule = i;
      break;
    }
    if (lines[i].find('?') != std::string_view::npos) {
      question_line = i;
      break;
    }
  }
  if (!question_line) {
    if (any_number && trailing_legend) question_line = prose_paragraph_above(lines, top);
    if (!question_line && any_number && says_how && panel_rule) question_line = panel_heading(lines, *panel_rule, top);
    if (!question_line) return std::nullopt;
  }
  const std::string s = question_text(lines[*question_line], numbered);
  const std::size_t mark = s.find('?');
  std::size_t end = mark == std::string::npos ? s.size() : mark + 1;
  const std::size_t gap = s.substr(0, end).rfind("   ");
  const std::size_t start = gap == std::string::npos ? 0 : gap + 3;
  std::string question(line::trim(std::string_view(s).substr(start, end - start)));
  std::size_t topmost = *question_line;
  std::size_t below = *question_line + 1;  // the first line under the question not read yet
  std::vector<std::string> detail;
  if (start == 0) {
    // A question that starts in lower case ends a sentence begun on the lines above.
    const std::size_t width = wrap_width(lines, window_start, bottom + 1);
    std::vector<std::string> rows{question};
    for (int n = 0; n < 4 && topmost > 0; ++n) {
      if (question.size() >= 12 && !may_open_question(question)) break;
      const std::string_view p = lines[topmost - 1];
      if (is_box_line(p) || starts_with_bullet(p) || starts_with_pointer(p)) break;
      rows.insert(rows.begin(), strip_screen_marks(p));
      question = join_rows(rows, width);
      --topmost;
    }
    // Up to 3 lines of context above it, and a change or command fenced off right above it whole,
    // however long, with up to 3 lines of its own heading: the person approves what they can see,
    // the lines it replaces among them. A warning of a line or two may stand between the fenced
    // block and the question; it does not hide the block.
    std::vector<std::string> context;
    std::size_t outside = 0;
    bool fenced = false;
    bool after_fence = false;  // the change's own heading lines above it count as its context
    for (std::size_t i = topmost; i-- > 0;) {
      if (!fenced && ((i < window_start && !after_fence) || outside == 3)) break;
      if (blank(lines[i])) continue;
      if (is_fence_line(lines[i])) {
        if (!fenced && (after_fence || outside > 2)) break;
        fenced = !fenced;
        after_fence = !fenced;
        if (after_fence) outside = 0;
        continue;
      }
      if (is_box_line(lines[i]) || starts_with_bullet(lines[i])) break;
      context.push_back(strip_screen_marks(lines[i]));
      if (!fenced) ++outside;
    }
    detail.assign(context.rbegin(), context.rend());
    if (auto framed = framed_request(lines, topmost)) detail = std::move(*framed);
    // A question that ends mid-paragraph: the paragraph goes on after its "?", and is read on as one
    // text ahead of what stood above it (a folder's path, say). It does when the question's sentence
    // began on a row above, or when what follows the "?" on its row runs on to the next row; where
    // the agent's wrapping fell decides which of the two a screen shows.
    const auto ends_sentence = [](std::string_view row) {
      row = line::trim(row);
      return row.ends_with('.') || row.ends_with('!') || row.ends_with('?') || row.ends_with(':');
    };
    if (const std::string_view rest = line::trim(std::string_view(s).substr(end));
        !rest.empty() && (rows.size() > 1 || !(ends_sentence(rest) || rest.ends_with(')')))) {
      std::vector<std::string> paragraph{std::string(rest)};
      while (below < top && !blank(lines[below]) && !ends_sentence(paragraph.back())) {
        paragraph.push_back(strip_screen_marks(lines[below]));
        ++below;
      }
      detail.insert(detail.begin(), join_rows(paragraph, width));
      end = s.size();
    }
  }
  detail.emplace_back(line::trim(std::string_view(s).substr(end)));
  for (std::size_t i = below; i < top; ++i) detail.push_back(strip_screen_marks(lines[i]));
  detail = clean_prompt_detail(std::move(detail));
  detail = without_form_tabs(std::move(detail));
  if (auto plan = document_above_panel(lines, topmost, bottom))
    detail.insert(detail.begin(), plan->begin(), plan->end());

  // The agent's own entry for typing an answer of one's own, last in its menu, is no answer a card
  // can give: taking it only opens the agent's text field, where the agent then waits for words. It
  // is left out of the options while two remain, and the pointer resting on it lies past their end.
  std::size_t options_end = numbered.size();
  if (options_end > 2 && is_free_text_option(numbered.back().second)) --options_end;
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < options_end; ++k) labels.push_back(without_key_hint(std::move(numbered[k].second)));
  auto [options, columns] = split_option_columns(std::move(labels));
  detail.insert(detail.end(), columns.begin(), columns.end());
  for (std::size_t k = 0; k < options.size(); ++k) {
    if (!descriptions[k].empty()) detail.push_back(options[k] + ": " + descriptions[k]);
  }
  if (options_end < numbered.size()) detail.push_back(also_in_terminal({numbered.back().second}));

  ScreenPrompt prompt;
  prompt.question = std::string(line::trim(question));
  prompt.options = std::move(options);
  if (!detail.empty()) prompt.detail = line::join(detail, "\n");
  prompt.selected =
      static_cast<std::size_t>(std::find(option_lines.begin(), option_lines.end(), *pointer) - option_lines.begin());
  return prompt;
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> split_option_columns(std::vector<std::string> labels) {
  std::vector<std::u32string> chars;
  std::size_t longest = 0;
  for (const std::string& l : labels) {
    chars.push_back(text::utf8_to_utf32(l));
    longest = std::max(longest, chars.back().size());
  }
  if (longest <= 3) return {std::move(labels), {}};
  const auto opens_at = [](const std::u32string& l, std::size_t t) {
    if (l.size() <= t || l[t] == U' ' || l[t - 1] != U' ' || l[t - 2] != U' ') return false;
    for (std::size_t i = 0; i < t - 2; ++i) {
      if (l[i] != U' ') return true;
    }
    return false;
  };
  const auto to_utf8 = [](std::u32string_view s) {
    std::string out;
    for (char32_t c : s) text::append_utf8(out, c);
    return out;
  };
  for (std::size_t t = 3; t + 1 < longest; ++t) {
    std::size_t opening = 0;
    bool fits = true;
    std::vector<std::string> left;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      if (opens_at(chars[k], t)) {
        ++opening;
        left.emplace_back(line::trim(to_utf8(std::u32string_view(chars[k]).substr(0, t))));
      } else {
        if (chars[k].size() > t - 2) fits = false;
        left.push_back(labels[k]);
      }
    }
    if (opening < 2 || !fits) continue;
    std::vector<std::string> sorted = left;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
    std::vector<std::string> descriptions;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      if (!opens_at(chars[k], t)) continue;
      descriptions.push_back(left[k] + ": " +
                             std::string(line::trim(to_utf8(std::u32string_view(chars[k]).substr(t)))));
    }
    return {std::move(left), std::move(descriptions)};
  }
  return {std::move(labels), {}};
}

std::optional<ScreenPrompt> read_screen_prompt(std::string_view screen_text) {
  const Lines lines = line::split_lines(screen_text);
  if (auto form = read_question_form(lines)) return form;
  if (auto form = read_check_box_form(lines)) return form;
  return read_pointer_menu(lines);
}

std::string prompt_key(const ScreenPrompt& prompt) {
  std::string key = prompt.question;
  key += '\x1f';
  for (std::size_t i = 0; i < prompt.options.size(); ++i) {
    if (i > 0) key += '\x1f';
    key += prompt.options[i];
  }
  return key;
}

bool startup_prompt_held(LockedScreen& screen, const ScreenPrompt* prompt, std::chrono::steady_clock::time_point now) {
  auto guard = screen.lock();
  if (!guard) return false;
  TerminalScreen& s = **guard;
  if (!s.startup_watch) return false;
  settle_startup_when_quiet(s, now);
  StartupWatch& w = *s.startup_watch;
  if (!prompt) {
    if (w.phase == StartupWatch::Phase::settled) w.prompts_seen.clear();
    return false;
  }
  if (is_trust_prompt(prompt->question)) return false;
  std::string key = prompt_key(*prompt);
  if (w.phase == StartupWatch::Phase::starting || s.change_count <= w.settled_at_change) {
    w.prompts_seen.insert(std::move(key));
    return true;
  }
  return w.prompts_seen.contains(key);
}

}  // namespace morvik::ide
