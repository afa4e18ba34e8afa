// The words a person reads on an agent's card: what a card cannot carry, and what is only noted.

#include "ide/inbox/card_wording.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

// The expected sentences are spelled out here rather than taken from the checker, so a change to
// any word of what the agent reads fails the test.
std::string buttons(std::string_view finding) {
  return "The question writes its own buttons (" + std::string(finding) +
         "). The person cannot press words: put each answer in `options` as its own `label` and the IDE draws the "
         "buttons. The question itself names none of them.";
}
std::string code(std::string_view word) {
  return "The question carries “" + std::string(word) +
         "”, which means nothing to the person reading it. Say what it is in plain words; ids belong in `basis`, "
         "behind Why?.";
}
std::string path(std::string_view word) {
  return "The question carries the path “" + std::string(word) +
         "”. A card names no files; put it in `basis` if it matters.";
}

TEST(CardWording, FindsButtonsPathsAndCodesAndPassesPlainWords) {
  // Many rows sit just on one side of a rule. "Say yes or no" passes because its answers are
  // longer than one character, and "Does ADR-12. hold?" because the trimmed word keeps its dot.
  // "See card:Q-3 and UTF-8" holds two codes and expects only the first.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"Merge it? [Yes] [No]", buttons("[Yes]")},
      {"Is [] fine?", buttons("[]")},
      {"Pick (a) or (b)", buttons("(a)")},
      {"Reply Y or N", buttons("“reply … or …”")},
      {"Press 1 or 2.", buttons("“press … or …”")},
      {"Reply with y or n please", buttons("“reply … or …”")},
      {"A prototype a or b", buttons("“type … or …”")},
      {"Say yes or no", std::nullopt},
      {"Keep and/or drop?", path("and/or")},
      {"Open a::b now", path("a::b")},
      {"Is main.rs, right?", path("main.rs")},
      {"Is .rs fine?", std::nullopt},
      {"Does ADR-12, hold?", code("ADR-12")},
      {"Does ADR-12. hold?", std::nullopt},
      {"See card:Q-3 and UTF-8", code("card:Q-3")},
      {"Compare CARD-12 adr-12 ADR-12a ADR--12", std::nullopt},
      {"Is A1-B2-7 done?", code("A1-B2-7")},
      {"", std::nullopt},
  };
  // The text is streamed so that a failure names its row.
  for (const auto& [text, problem] : cases) EXPECT_EQ(card_wording_problems("The question", text), problem) << text;
}

TEST(CardWording, NotesLengthOverTheLimitAndEachOfOurWords) {
  // Each call starts with an empty list, since the function under test only appends.
  const auto notes_of = [](std::string_view text, std::size_t limit = 80) {
    std::vector<std::string> notes;
    lint_card_text("The guided line", text, limit, notes);
    return notes;
  };
  const auto ours = [](std::string_view word) {
    return "The guided line says “" + std::string(word) +
           "”, which is our word, not theirs — it is left as you wrote it, but plainer would reach more people.";
  };
  // The limit itself is allowed: 80 characters give no note, 81 give one.
  EXPECT_TRUE(notes_of(std::string(80, 'a')).empty());
  EXPECT_EQ(notes_of(std::string(81, 'a')),
            std::vector<std::string>{"The guided line is 81 characters; under 80 reads at a glance."});
  // Characters are counted, not bytes.
  EXPECT_TRUE(notes_of("ééé", 3).empty());
  // Just one note is expected, because "branch." keeps its full stop and so is not the listed
  // word.
  EXPECT_EQ(notes_of("Merge the branch."), std::vector<std::string>{ours("Merge")});
  // The comma and the curly quotes are trimmed away but the colon is not, so three uses give two
  // notes.
  EXPECT_EQ(notes_of("the repo, the “repo” repo:"), (std::vector<std::string>{ours("repo"), ours("repo")}));
  EXPECT_TRUE(notes_of("").empty());
  // Only the ends are trimmed; the dot inside the name stays.
  EXPECT_EQ(trim_card_word("«—main.rs,»"), "main.rs");
}

}  // namespace
}  // namespace morvik::ide
