#include "ide/terminal/input_box.hpp"

#include <gtest/gtest.h>

#include "ide/terminal/line_text.hpp"

namespace morvik::ide {
namespace {

std::string join_lines(const std::vector<std::string>& l) { return line::join(l, "\n"); }

TEST(InputBox, DrawnBoxes) {
  const std::string status_10 = "\na\nb\nc\nd\ne\nf\ng\nh\ni\nj";
  struct Case {
    std::string_view name;
    std::string text;
    std::optional<std::string> box;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"one line", join_lines({"╭────╮", "│ > hello │", "╰────╯"}) + status_10, "hello"},
           {"status area too long: an earlier pair is tried",
            join_lines({"╭────╮", "│ > older │", "╰────╯", "╭────╮", "│ > hello │", "╰────╯"}) + status_10 + "\nk",
            std::nullopt},
           {"no prompt mark", join_lines({"╭────╮", "│ hello │", "╰────╯"}), std::nullopt},
           {"wrapped over three lines", join_lines({"╭────╮", "│ > a long │", "│   message │", "│  here │", "╰────╯"}),
            "a long\nmessage\nhere"},
           {"empty", join_lines({"────", "❯ ", "────"}), ""},
           {"the lower of two", join_lines({"────", "> first", "────", "out", "────", "> second", "────"}), "second"},
       }) {
    const auto got = find_drawn_box(c.text);
    ASSERT_EQ(got.has_value(), c.box.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->text, *c.box) << c.name;
    }
  }
}

TEST(InputBox, CodexComposerAndInputArea) {
  EXPECT_EQ(codex_composer_text(join_lines({"• ran tests", "", "› fix the tests", "", "  ? for shortcuts"})),
            "fix the tests");
  EXPECT_EQ(codex_composer_text(join_lines({"› fix the tests", "  and the docs", "", "  ? for shortcuts"})),
            "fix the tests\nand the docs");
  EXPECT_EQ(codex_composer_text(join_lines({"› fix the tests", "", "a", "b", "c", "d"})), std::nullopt);
  EXPECT_EQ(codex_composer_text(join_lines({"› fix the tests", "", "• still working"})), std::nullopt);
  EXPECT_EQ(composer_lines(join_lines({"old", "│ > one │", "│   two │", "╰──╯", "status"})), "│ > one │\n│   two │");
  EXPECT_EQ(composer_lines(join_lines({"$ ls", "> more", "  lines", "", "after"})), "> more\n  lines");
  EXPECT_EQ(composer_lines("no prompt here"), "");
  EXPECT_EQ(strip_prompt_line(" │ ❯  typed │ "), "typed");
}

TEST(InputBox, MessagesInTheBoxAndEchoes) {
  EXPECT_TRUE(box_holds_message("please look\nat the file", "please look at the file"));
  EXPECT_TRUE(box_holds_message("[Pasted text #1 +12 lines]", "anything at all"));
  EXPECT_FALSE(box_holds_message("[Pasted text #1] [x]", "anything"));
  EXPECT_FALSE(box_holds_message("hello", " "));
  EXPECT_FALSE(box_holds_message("hello there", "hello"));
  const std::string screen =
      join_lines({"> fix it", "● Got: fix it", "✻ Worked for 3s · done", "╭──╮", "│ > fix it │", "╰──╯"});
  EXPECT_EQ(message_echo_count(screen, "fix  it"), 2);  // the box itself is not counted
  EXPECT_EQ(message_echo_count(join_lines({"╭──╮", "│ > fix it │", "╰──╯"}), "fix it"), 0);
  EXPECT_EQ(finished_turn_lines(screen), 1);
  EXPECT_EQ(squeeze_tail("  a   b\n c  ", 4), " b c");
  EXPECT_EQ(text_tail("héllo", 4), "éllo");
}

TEST(InputBox, TheBoxWhereTheCursorStandsAndWhoTypedIt) {
  LockedScreen screen(24, 80);
  feed_terminal_screen(screen, "ready\r\n╭────────────╮\r\n│ > old words │\r\n╰────────────╯");
  EXPECT_FALSE(read_input_box(screen)) << "the cursor is not in the box";
  feed_terminal_screen(screen, "\x1b[3;14H");
  screen.lock_anyway()->typing_by = k_typing_person;
  const auto box = read_input_box(screen);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "old words");
  EXPECT_EQ(box->typist, Typist::person);
}

}  // namespace
}  // namespace morvik::ide
