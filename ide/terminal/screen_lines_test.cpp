#include "ide/terminal/screen_lines.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(ScreenLines, HintLinesAndKeyLegends) {
  struct Case {
    std::string line;
    bool hint;
    bool legend;
  };
  const std::string padding(140 - std::string_view("esc to go").size(), 'x');
  for (const Case& c : std::initializer_list<Case>{
           {"↑/↓ to move", true, false},  // a hint, but no key word at either end of its one piece
           {"Enter to confirm · Esc to cancel", true, true},
           {"Press enter to continue with the install", true, false},  // more than 3 words
           {"esc to go" + padding, true, false},                       // 140 characters
           {"esc to go" + padding + "x", false, false},                // 141
           {"Tab | Space", false, true},
           {"  ESC to interrupt  ", true, true},
           {"❯ esc", false, false},
           {"· | ·", false, false},
           {"Do you want to proceed?", false, false},
       }) {
    EXPECT_EQ(is_hint_line(c.line), c.hint) << c.line;
    EXPECT_EQ(is_key_legend(c.line), c.legend) << c.line;
  }
}

TEST(ScreenLines, BoxEdgesRulesAndMarks) {
  EXPECT_EQ(strip_screen_marks("  ┃ ❯ 1. Yes ┃ "), "❯ 1. Yes");
  EXPECT_EQ(strip_screen_marks("│ │ word"), "│ word");  // only edges directly at the ends go
  EXPECT_TRUE(starts_with_pointer("┃ ❯ 1. Yes ┃"));
  EXPECT_TRUE(starts_with_bullet("│ ● Read file │"));
  EXPECT_FALSE(starts_with_pointer("   "));
  EXPECT_TRUE(is_rule_line("─━═"));
  EXPECT_FALSE(is_rule_line("──"));
  EXPECT_FALSE(is_rule_line("─ ─ ─"));
  EXPECT_TRUE(is_box_line("─ ─ ─"));
  EXPECT_TRUE(is_box_line("   "));
  EXPECT_TRUE(is_box_line("╰────╯"));
  EXPECT_FALSE(is_box_line("║"));  // a double edge is stripped from a line but is not box drawing
  EXPECT_TRUE(is_trust_prompt("Trust this folder?"));
  EXPECT_TRUE(is_trust_prompt("Do you TRUST the files here?"));
  EXPECT_FALSE(is_trust_prompt("I trust you"));
  EXPECT_TRUE(has_checkbox_option({"Yes", "☐ Auth"}));
  EXPECT_TRUE(has_checkbox_option({"[x] done"}));
  EXPECT_FALSE(has_checkbox_option({"Yes", "No [ ]"}));
}

// An agent's own entry for typing an answer of one's own reads "Other" or "Type something", alone or
// followed by more words; a label that merely begins with those letters is a real option.
TEST(ScreenLines, FreeTextEntriesAreTheirWordsNotPrefixesOfWords) {
  struct Case {
    std::string_view label;
    bool free_text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Type something.", true},
           {"other", true},
           {"Type something else", true},  // as Claude Code draws it
           {"Type something else.", true},
           {"OTHER...", true},
           {"Other (say which)", true},
           {"  type   something  ", true},
           {"Tell Claude what to change", true},  // its text field on a plan's approval
           {"Tell me what changed", false},
           {"Others", false},
           {"Others will review it", false},
           {"Typescript", false},
           {"Type somethings", false},
           {"Type", false},
           {"Something else", false},
           {"Another", false},
           {"", false},
       }) {
    EXPECT_EQ(is_free_text_option(c.label), c.free_text) << c.label;
  }
}

TEST(ScreenLines, OptionLinesPointersAndColumns) {
  struct Case {
    std::string_view line;
    std::optional<OptionLine> option;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"  ❯ 2. No", OptionLine{"No", 4, 2, true}},
           {"    2. No", OptionLine{"No", 4, 2, false}},
           {"❯2. No", std::nullopt},  // a mark glued to the text is no pointer, and no number
           {"10. Quit", OptionLine{"Quit", 0, 10, false}},
           {"+3. Plus", OptionLine{"Plus", 0, 3, false}},
           {"Step two. Go", std::nullopt},
           {"1.Yes", std::nullopt},
           {"1. ", std::nullopt},
           {"18446744073709551616. Too big", std::nullopt},
           {"> 18446744073709551615. Biggest", OptionLine{"Biggest", 2, 18446744073709551615ull, true}},
       }) {
    const auto got = parse_option_line(c.line);
    ASSERT_EQ(got.has_value(), c.option.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->label, c.option->label) << c.line;
    EXPECT_EQ(got->column, c.option->column) << c.line;
    EXPECT_EQ(got->number, c.option->number) << c.line;
    EXPECT_EQ(got->selected, c.option->selected) << c.line;
  }
  EXPECT_EQ(parse_pointer_line("› text  "), (std::pair<std::size_t, std::string>{2, "text"}));
  EXPECT_FALSE(parse_pointer_line("›   "));
  EXPECT_EQ(text_at_column("   x", 3), "x");
  EXPECT_FALSE(text_at_column("   x", 2));  // the character at column 2 is a space
  EXPECT_FALSE(text_at_column("    x", 3));
  EXPECT_EQ(text_at_column("  \tx", 2), "x");  // a tab is no space: it begins the text
  const std::vector<std::string_view> lines{"  1. Yes", "  Enter to select 2. x", "  Two. no"};
  EXPECT_TRUE(is_numbered_option_at(lines, 0, 2));
  EXPECT_FALSE(is_numbered_option_at(lines, 1, 2));  // a hint line
  EXPECT_FALSE(is_numbered_option_at(lines, 2, 2));
  EXPECT_FALSE(is_numbered_option_at(lines, 3, 2));
}

}  // namespace
}  // namespace morvik::ide
