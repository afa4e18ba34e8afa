#include "ide/terminal/screen_prompt.hpp"

#include <gtest/gtest.h>

#include "ide/terminal/line_text.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

std::string prompt_lines(const std::vector<std::string>& l) { return line::join(l, "\n"); }

ScreenPrompt prompt(std::string question, std::vector<std::string> options, std::optional<std::string> detail,
                    std::size_t selected) {
  return ScreenPrompt{std::move(question), std::move(options), std::move(detail), selected};
}

struct Case {
  std::string_view name;
  std::string text;
  std::optional<ScreenPrompt> expected;
};

// A screen of Claude Code's question tool as the screen model read it in the program's terminal.
std::string captured(std::string_view name) {
  return morvik::testing::read_file(morvik::testing::source_dir() / "ide" / "terminal" / "testdata" / "agent_forms" /
                                    name);
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto got = read_screen_prompt(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name << "\n" << c.text;
    if (!got) continue;
    EXPECT_EQ(got->question, c.expected->question) << c.name;
    EXPECT_EQ(got->options, c.expected->options) << c.name;
    EXPECT_EQ(got->detail, c.expected->detail) << c.name;
    EXPECT_EQ(got->selected, c.expected->selected) << c.name;
  }
}

TEST(ScreenPrompt, PointerMenus) {
  check({
      {"plain", prompt_lines({"Do you want to proceed?", "❯ 1. Yes", "  2. No"}),
       prompt("Do you want to proceed?", {"Yes", "No"}, std::nullopt, 0)},
      {"pointer below", prompt_lines({"Do you want to proceed?", "  1. Yes", "❯ 2. No"}),
       prompt("Do you want to proceed?", {"Yes", "No"}, std::nullopt, 1)},
      // An option's own description is not part of its label: the card's answer is the label alone.
      {"description under an option",
       prompt_lines({"Do you want to proceed?", "  1. Yes", "     Edits stay in this folder", "❯ 2. No"}),
       prompt("Do you want to proceed?", {"Yes", "No"}, "Yes: Edits stay in this folder", 1)},
      {"descriptions under each option",
       prompt_lines({"Which colour?", "❯ 1. Blue", "     cool", "  2. Red", "     warm", "     and bright"}),
       prompt("Which colour?", {"Blue", "Red"}, "Blue: cool\nRed: warm and bright", 0)},
      // A row the terminal filled goes on below it: the rest of the same option.
      {"an option the terminal wrapped",
       prompt_lines({"Do you want to proceed?", "❯ 1. Yes", "  2. Yes, and always allow access to shop/",
                     "     from this project", "  3. No"}),
       prompt("Do you want to proceed?", {"Yes", "Yes, and always allow access to shop/ from this project", "No"},
              std::nullopt, 0)},
      {"key hints after options",
       prompt_lines({"Do you want to make this edit?", "❯ 1. Yes", "  2. Yes, allow all edits (shift+tab)",
                     "  3. No, and say what to do (esc)", "  4. Maybe (later)"}),
       prompt("Do you want to make this edit?",
              {"Yes", "Yes, allow all edits", "No, and say what to do", "Maybe (later)"}, std::nullopt, 0)},
      {"numbers skip", prompt_lines({"Pick?", "❯ 1. Yes", "  3. No"}), std::nullopt},
      {"one option", prompt_lines({"Pick?", "❯ 1. Yes"}), std::nullopt},
      {"prose below", prompt_lines({"Pick?", "❯ 1. Yes", "  2. No", "and then some prose"}), std::nullopt},
      {"legend, blanks, borders and hints below",
       prompt_lines(
           {"Pick?", "❯ 1. Yes", "  2. No", "", "╰──────╯", "↑/↓ to move", "Enter to confirm · Esc to cancel"}),
       prompt("Pick?", {"Yes", "No"}, std::nullopt, 0)},
      {"rule right above", prompt_lines({"Pick?", "─────", "❯ 1. Yes", "  2. No"}), std::nullopt},
      {"no question mark", prompt_lines({"Choose wisely", "❯ 1. Yes", "  2. No"}), std::nullopt},
      {"a paragraph with a legend",
       prompt_lines({"Edit the settings file", "to add the new key", "❯ 1. Yes", "  2. No", "Esc to cancel"}),
       prompt("Edit the settings file", {"Yes", "No"}, "to add the new key", 0)},
      {"a paragraph of code", prompt_lines({"fn main() { run(); }", "❯ 1. Yes", "  2. No", "Esc to cancel"}),
       std::nullopt},
      {"a paragraph that starts too high",
       prompt_lines({"one", "two", "three", "four", "❯ 1. Yes", "  2. No", "Esc to cancel"}), std::nullopt},
      {"box edges around the question",
       prompt_lines(
           {"│ The agent wants to edit config.json. Do you want to proceed? │", "│ ❯ 1. Yes │", "│   2. No │"}),
       std::nullopt},  // the options are framed too: no pointer at column 0
      {"question in a frame",
       prompt_lines({"│ The agent wants to edit config.json. Do you want to proceed? │", "❯ 1. Yes", "  2. No"}),
       prompt("The agent wants to edit config.json. Do you want to proceed?", {"Yes", "No"}, std::nullopt, 0)},
      {"question right of a gap", prompt_lines({"Earlier words", "Plan saved   Continue?", "❯ 1. Yes", "  2. No"}),
       prompt("Continue?", {"Yes", "No"}, std::nullopt, 0)},
      {"question continues upwards",
       prompt_lines({"● Looked at the file", "Would you like me to", "apply this change?", "❯ 1. Yes", "  2. No"}),
       prompt("Would you like me to apply this change?", {"Yes", "No"}, std::nullopt, 0)},
      // The agent wrapped a path longer than its rows inside a word: the word is whole again.
      {"a word cut by the wrap",
       prompt_lines(
           {"Do you want to write to", "ada/src/shop/.morvik/work", "trees/notes.txt?", "❯ 1. Yes", "  2. No"}),
       prompt("Do you want to write to ada/src/shop/.morvik/worktrees/notes.txt?", {"Yes", "No"}, std::nullopt, 0)},
      {"a word cut by the wrap in a frame",
       prompt_lines({"│ Do you want to write to   │", "│ ada/src/shop/.morvik/work │", "│ trees/notes.txt?          │",
                     "❯ 1. Yes", "  2. No"}),
       prompt("Do you want to write to ada/src/shop/.morvik/worktrees/notes.txt?", {"Yes", "No"}, std::nullopt, 0)},
      {"a full row whose next word would have fitted on it wraps at a space",
       prompt_lines({"Do you want to write to", "the shop's own notes file", "now?", "❯ 1. Yes", "  2. No"}),
       prompt("Do you want to write to the shop's own notes file now?", {"Yes", "No"}, std::nullopt, 0)},
      {"context above and detail below",
       prompt_lines({"╭───╮", "Bash command", "  rm -rf build", "Do you want to proceed? (it deletes)",
                     "Security guide", "❯ 1. Yes", "  2. No"}),
       prompt("Do you want to proceed?", {"Yes", "No"}, "Bash command\nrm -rf build\n(it deletes)", 0)},
      {"two columns", prompt_lines({"Which model?", "❯ 1. Small      Quick answers", "  2. Large      Careful work"}),
       prompt("Which model?", {"Small", "Large"}, "Small: Quick answers\nLarge: Careful work", 0)},
      {"unnumbered", prompt_lines({"Continue?", "› Yes", "  No"}), prompt("Continue?", {"Yes", "No"}, std::nullopt, 0)},
      {"a typed prompt line is no menu", prompt_lines({"What now?", "> fix the tests"}), std::nullopt},
  });
}

// A change fenced off above its question is the card's detail whole, however long, the lines it
// replaces among them; an option the agent wrapped is one option, without its key hint.
TEST(ScreenPrompt, AFencedChangeAboveTheQuestionIsItsWholeDetail) {
  std::vector<std::string> screen{"● I will tidy the notes.", "", "──────────", " Overwrite file", " notes.txt"};
  std::string dashes;
  for (int i = 0; i < 30; ++i) dashes += "╌";
  screen.push_back(" " + dashes);
  std::vector<std::string> hunk{"1  first line", "2 -the replaced line"};
  for (int i = 2; i < 24; ++i) hunk.push_back(std::to_string(i) + " +added line " + std::to_string(i));
  for (const std::string& l : hunk) screen.push_back("  " + l);
  for (const std::string& l :
       {" " + dashes, std::string(" Do you want to overwrite notes.txt?"), std::string(" ❯ 1. Yes"),
        std::string("   2. Yes, and switch to accept edits (auto-approve file edits and common"),
        std::string("      file commands) for this session (shift+tab)"), std::string("   3. No"), std::string(""),
        std::string(" tab to amend · esc to cancel")})
    screen.push_back(l);
  std::vector<std::string> detail{"Overwrite file", "notes.txt"};
  detail.insert(detail.end(), hunk.begin(), hunk.end());
  check({{"an overwrite", prompt_lines(screen),
          prompt("Do you want to overwrite notes.txt?",
                 {"Yes",
                  "Yes, and switch to accept edits (auto-approve file edits and common file commands) for this "
                  "session",
                  "No"},
                 line::join(detail, "\n"), 0)}});
}

// What a permission asks to allow reads whole: a command fenced off above its question with its
// heading and description, also when a warning stands between the block and the question, and a
// tool's call with its header, its arguments and what the tool says of itself, ahead of the rule
// that asks (captured: a Bash command with a nested one, an MCP tool's call).
TEST(ScreenPrompt, APermissionsRequestReadsWholeAboveItsQuestion) {
  check({{"an MCP tool's call", captured("claude_mcp_tool.txt"),
          prompt("Do you want to proceed?", {"Yes", "Yes, and don't ask again for this tool in this project", "No"},
                 "Tool use\nmorvik-fixture — Publish Theme Tool: (MCP)\nname: \"autumn\"\nAbout the morvik-fixture — "
                 "Publish Theme Tool:\nA fixture tool: publish_theme\nRule mcp__morvik-fixture__publish_theme from "
                 "command line arguments says to ask.\n/permissions to update rules\nThis tool: morvik-fixture — "
                 "Publish Theme",
                 0)},
         {"a nested command", captured("claude_bash_nested_command.txt"),
          prompt("Do you want to proceed?", {"Yes", "No"},
                 "Bash command\nWrite the commit to head.txt\necho $(git rev-parse HEAD) > head.txt\nA nested command "
                 "in this command can't be checked before it runs",
                 0)},
         {"two fenced blocks: only the nearer one",
          prompt_lines({" Edit", " ╌╌╌╌╌", " old block", " ╌╌╌╌╌", " Bash command", " ╌╌╌╌╌", " rm -rf build", " ╌╌╌╌╌",
                        " It deletes", " Do you want to proceed?", " ❯ 1. Yes", "   2. No"}),
          prompt("Do you want to proceed?", {"Yes", "No"}, "Bash command\nrm -rf build\nIt deletes", 0)}});
}

// The approval of a plan it wrote shows the plan above the panel that asks: the card shows what of
// it the screen shows and where the rest is, and its entry that asks for words on what to change
// opens a text field in its terminal, so it is never an option (captured: a plan longer than the
// screen).
TEST(ScreenPrompt, APlansApprovalShowsThePlanAndLeavesItsWordsToTheTerminal) {
  std::vector<std::string> plan;
  for (int i = 15; i <= 30; ++i)
    plan.push_back(std::to_string(i) + ". Step number " + std::to_string(i) + " of the plan");
  plan.push_back("The rest is above it in its terminal, and all of it in ~/.claude/plans/polymorphic-humming-crab.md.");
  plan.push_back("Also in its terminal: Tell Claude what to change.");
  check({{"a long plan", captured("claude_plan_approval.txt"),
          prompt("Would you like to proceed?", {"Yes, auto-accept edits", "Yes, manually approve edits"},
                 line::join(plan, "\n"), 0)},
         {"a short plan, whole on the screen",
          prompt_lines({"● Exited", " ╌╌╌╌╌", " # Plan", " 1. Tidy", " ╌╌╌╌╌", "", " ─────────", " Proceed?", "",
                        " ❯ 1. Yes", "   2. No", "   3. Tell Claude what to change", "", " esc to cancel"}),
          prompt("Proceed?", {"Yes", "No"}, "# Plan\n1. Tidy\nAlso in its terminal: Tell Claude what to change.", 0)}});
}

// A question whose sentence goes on after its "?" is read on as one text, ahead of the folder named
// above it, not split around the folder.
TEST(ScreenPrompt, AQuestionsSentenceReadsOnAheadOfThePathAboveIt) {
  check({{"a trust question",
          prompt_lines({" Accessing workspace:", "", " /work/shop", "",
                        " Quick safety check: Is this a project you created or one you",
                        " trust? (Like your own code, a well-known open source project,",
                        " or work from your team). If not, take a moment to review what's", " in this folder first.",
                        "", " Claude Code'll be able to read, edit, and execute files here.", "", " Security guide", "",
                        " \u276f 1. Yes, I trust this folder", "   2. No, exit", "",
                        " Enter to confirm \u00b7 Esc to cancel"}),
          prompt("Quick safety check: Is this a project you created or one you trust?",
                 {"Yes, I trust this folder", "No, exit"},
                 "(Like your own code, a well-known open source project, or work from your team). If not, take a "
                 "moment to review what's in this folder first.\nAccessing workspace:\n/work/shop\nClaude Code'll be "
                 "able to read, edit, and execute files here.",
                 0)},
         {"a trust question on one row, as a wider screen draws it",
          prompt_lines({" Accessing workspace:", " /work/shop",
                        " Quick safety check: Is this a project you created or one you trust? (Like",
                        " your own code, a well-known open source project, or work from your team). If",
                        " not, take a moment to review what's in this folder first.",
                        " Claude Code'll be able to read, edit, and execute files here.", "",
                        " \u276f 1. Yes, I trust this folder", "   2. No, exit", "",
                        " Enter to confirm \u00b7 Esc to cancel"}),
          prompt("Quick safety check: Is this a project you created or one you trust?",
                 {"Yes, I trust this folder", "No, exit"},
                 "(Like your own code, a well-known open source project, or work from your team). If not, take a "
                 "moment to review what's in this folder first.\nAccessing workspace:\n/work/shop\nClaude Code'll be "
                 "able to read, edit, and execute files here.",
                 0)}});
}

TEST(ScreenPrompt, QuestionForms) {
  const auto form = [](std::string_view pointer_on_first, std::string_view pointer_on_last) {
    return prompt_lines({"←  ☐ Auth  ✔ Submit  →", "", "Which auth method should we use?", "",
                         std::string(pointer_on_first) + " 1. OAuth", "     Sign in with a provider", "  2. API key",
                         "     A static key", "  3. Type something.", "─────────────────",
                         std::string(pointer_on_last) + " 4. Chat about this", "",
                         "Enter to select · Tab/Arrow keys to navigate · Esc to cancel"});
  };
  const std::string detail =
      "OAuth: Sign in with a provider\nAPI key: A static key\nAlso in its terminal: Type something, Chat about this.";
  check({
      {"pointer on the first", form("❯", " "),
       prompt("Which auth method should we use?", {"OAuth", "API key"}, detail, 0)},
      {"pointer on a left-out entry", form(" ", "❯"),
       prompt("Which auth method should we use?", {"OAuth", "API key"}, detail, 3)},
      {"two pointers: no form, and the pointer menu reads no question", form("❯", "❯"), std::nullopt},
      {"checkbox entries are no form; read as a pointer menu",
       prompt_lines({"☐ Pick", "Which ones should go?", "❯ 1. [ ] a", "  2. [ ] b", "Enter to select · Esc to cancel"}),
       prompt("Which ones should go?", {"[ ] a", "[ ] b"}, "☐ Pick", 0)},
      {"a wrapped label",
       prompt_lines({"☐ Pick  ✔ Submit", "Which?", "❯ 1. A label long enough to wrap on this", "     narrow screen",
                     "  2. Short", "Enter to select"}),
       prompt("Which?", {"A label long enough to wrap on this narrow screen", "Short"}, std::nullopt, 0)},
  });
}

// Claude Code's own question forms, as it drew them in the program's terminal and the screen model
// read them (testdata/agent_forms: Claude Code 2.1.349 asking through its question tool, one question
// and then two, at the window's width). Its last entry opens a text field of its own: choosing it
// from a card would leave the agent waiting for words, so it is never one of the options, and the
// pointer resting on it lies past their end.
TEST(ScreenPrompt, TheAgentsOwnFreeTextEntryIsNeverAnOption) {
  const std::string colours = "Blue: Calm and quiet\nRed: Loud\nAlso in its terminal: Type something else.";
  check({
      {"one question", captured("claude_ask.txt"),
       prompt("Which colour should the button be?", {"Blue", "Red"}, "Ask · Colour\n" + colours, 0)},
      {"one question, the pointer on its text field", captured("claude_ask_at_free_text.txt"),
       prompt("Which colour should the button be?", {"Blue", "Red"}, "Ask · Colour\n" + colours, 2)},
      {"a form with tabs whose free-text entry says more",
       prompt_lines({"←  ☐ Colour  ✔ Submit  →", "Which colour?", "❯ 1. Blue", "  2. Red", "  3. Type something else.",
                     "─────────────────", "  4. Chat about this", "Enter to select · Esc to cancel"}),
       prompt("Which colour?", {"Blue", "Red"}, "Also in its terminal: Type something else, Chat about this.", 0)},
      {"a menu whose last option only begins like one",
       prompt_lines({"Who checks it?", "❯ 1. Me", "  2. A colleague", "  3. Others will review it"}),
       prompt("Who checks it?", {"Me", "A colleague", "Others will review it"}, std::nullopt, 0)},
  });
}

// Asked several questions in one call, Claude Code ends with a page of the answers given, which it
// sends once "Submit answers" is taken there. The page holds no "?": it asks by its heading, the row
// of tabs, which the card puts as what its first choice does, with the answers as its detail. Above
// its panel's rule stands the transcript, where the questions answered earlier keep their "?"; none
// of them is ever the page's question (captured: nothing above the page, an earlier call's one answer above it, an
// earlier call's two).
TEST(ScreenPrompt, TheAgentsPageOfAnswersAsksByItsHeadingNeverByItsTranscript) {
  const auto answers = prompt("Submit answers?", {"Submit answers", "Cancel"}, "Colour:  Blue\nSize:    Small", 0);
  check({
      {"nothing above it", captured("claude_ask_review.txt"), answers},
      {"below an earlier answer", captured("claude_ask_review_below_an_answer.txt"), answers},
      {"below two earlier answers", captured("claude_ask_review_below_two_answers.txt"), answers},
      // A panel's heading asks when a hint below says how to select; as a plain paragraph over the
      // options it asks when a key legend alone follows them. Neither reaches above the rule.
      {"a heading, and a hint how to select",
       prompt_lines({"● Shall I go on?", "", "─────────", "  Pick a size", "", "  ❯ 1. Small", "    2. Large", "",
                     "  ↑/↓ to navigate · enter to select"}),
       prompt("Pick a size", {"Small", "Large"}, std::nullopt, 0)},
      {"a paragraph, and a key legend",
       prompt_lines({"● Shall I go on?", "─────────", "  Pick a size", "  ❯ 1. Small", "    2. Large", "",
                     "  enter to select · esc to cancel"}),
       prompt("Pick a size", {"Small", "Large"}, std::nullopt, 0)},
      // Without either, a panel's heading is no question.
      {"no hint how to select",
       prompt_lines({"● Shall I go on?", "", "─────────", "  Pick a size", "", "  ❯ 1. Small", "    2. Large"}),
       std::nullopt},
  });
}

// Asked a question that takes several answers, Claude Code draws a form of check boxes: its options
// without their boxes, what is ticked, and the entry that sends the ticks ("Submit", or "Next" when
// more questions follow), past its own free-text entry, which is never an option (captured: the form
// as it comes, Hours ticked with the pointer on it, the pointer on Submit, the first of two questions).
TEST(ScreenPrompt, TheAgentsCheckBoxFormIsItsOptionsTheirTicksAndItsSubmit) {
  const std::string left_out = "Also in its terminal: Type something else.";
  const std::string detail = "Ask · Banner\nSale: The spring sale\nHours: The opening hours\n" + left_out;
  const auto form = [&](std::vector<bool> ticked, std::size_t selected, std::string submit, std::string detail) {
    ScreenPrompt p = prompt("What should the banner show?", {"Sale", "Hours"}, std::move(detail), selected);
    p.ticked = std::move(ticked);
    p.submit = std::move(submit);
    p.submit_at = 3;
    return p;
  };
  const std::vector<std::pair<std::string, ScreenPrompt>> cases{
      {"claude_ask_several.txt", form({false, false}, 0, "Submit", detail)},
      {"claude_ask_several_ticked.txt", form({true, true}, 1, "Submit", detail)},
      {"claude_ask_several_at_submit.txt", form({true, true}, 3, "Submit", detail)},
      {"claude_ask_several_first_of_two.txt",
       form({true, false}, 1, "Next",
            "One of 2 questions asked together: Banner, Colour.\nSale: The spring sale\nHours: The opening hours\n" +
                left_out)},
  };
  for (const auto& [file, expected] : cases) {
    const auto got = read_screen_prompt(captured(file));
    ASSERT_TRUE(got) << file;
    EXPECT_EQ(*got, expected) << file << "\n" << got->detail.value_or("") << "\n" << got->selected;
  }
  // Ticks are no part of the question's key: ticking one keeps it the same question.
  EXPECT_EQ(prompt_key(*read_screen_prompt(captured("claude_ask_several.txt"))),
            prompt_key(*read_screen_prompt(captured("claude_ask_several_ticked.txt"))));
  // Without its sending entry, or with prose below, it is no such form.
  check({{"no entry that sends the ticks",
          prompt_lines({"Which ones?", "❯ 1. [ ] a", "  2. [ ] b", "", "space to toggle · esc to cancel"}),
          prompt("Which ones?", {"[ ] a", "[ ] b"}, std::nullopt, 0)},
         {"prose below", prompt_lines({"Which ones?", "❯ 1. [ ] a", "  2. [ ] b", "     Submit", "", "and more words"}),
          std::nullopt}});
}

// Asking several questions in one call, Claude Code draws a row of tabs over each page of its form:
// "Ask", each question's header (a ✔ once answered) and "Submit". The row is the agent's way about
// its form, not words of the question: a card says which questions were asked together instead.
// Its last page lists the answers given under the row alone, with no question of its own: the card
// asks what its first choice does (captured: two questions at the first, three at the second, and
// the page of three answers).
TEST(ScreenPrompt, AFormsRowOfTabsIsNoPartOfACardsWords) {
  check({
      {"the first of two questions", captured("claude_ask_two_questions.txt"),
       prompt("Which colour should the button be?", {"Blue", "Red"},
              "One of 2 questions asked together: Colour, Size.\nBlue: Calm and quiet\nRed: Loud\n"
              "Also in its terminal: Type something else.",
              0)},
      {"the second of three, the first answered", captured("claude_ask_three_questions_at_the_second.txt"),
       prompt("How big should the button be?", {"Small", "Large"},
              "One of 3 questions asked together: Colour, Size, Shape.\nSmall: The first look\nLarge: The other look\n"
              "Also in its terminal: Type something else.",
              0)},
      {"the page of three answers", captured("claude_ask_review_of_three.txt"),
       prompt("Submit answers?", {"Submit answers", "Cancel"}, "Colour:  Red\nSize:    Small\nShape:   Round", 0)},
  });
}

TEST(ScreenPrompt, KeyJoinsQuestionAndOptions) {
  EXPECT_EQ(prompt_key(prompt("Q?", {"a", "b"}, std::nullopt, 0)),
            "Q?\x1f"
            "a\x1f"
            "b");
}

TEST(ScreenPrompt, StartupHoldBack) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point(100s);
  LockedScreen screen(24, 80);
  const ScreenPrompt menu = prompt("Resume where you left off?", {"Yes", "No"}, std::nullopt, 0);
  const ScreenPrompt other = prompt("Run the tests?", {"Yes", "No"}, std::nullopt, 0);
  const ScreenPrompt trust = prompt("Do you trust the files in this folder?", {"Yes", "No"}, std::nullopt, 0);
  EXPECT_FALSE(startup_prompt_held(screen, &menu, t0));  // no start-up watch
  screen.lock_anyway()->startup_watch = StartupWatch{StartupWatch::Phase::starting, 0, t0, t0, {}};
  EXPECT_TRUE(startup_prompt_held(screen, &menu, t0));
  EXPECT_FALSE(startup_prompt_held(screen, &trust, t0));
  feed_terminal_screen(screen, "repaint", t0 + 100ms);
  EXPECT_TRUE(startup_prompt_held(screen, &menu, t0 + 5s));  // settles now; nothing new since
  feed_terminal_screen(screen, "more output", t0 + 6s);
  EXPECT_TRUE(startup_prompt_held(screen, &menu, t0 + 6s));    // seen while starting
  EXPECT_FALSE(startup_prompt_held(screen, &other, t0 + 6s));  // a new question
  EXPECT_FALSE(startup_prompt_held(screen, nullptr, t0 + 7s));
  EXPECT_FALSE(startup_prompt_held(screen, &menu, t0 + 8s));  // it went away and came back
}

}  // namespace
}  // namespace morvik::ide
