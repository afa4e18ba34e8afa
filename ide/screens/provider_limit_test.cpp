/*
 * Feeds hand-written screens to the limit readers and compares the marks, lines and payloads they
 * return. The functions under test work on plain text, so no session, inbox or terminal is set up.
 */
#include "ide/screens/provider_limit.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(ProviderLimit, EachAgentsLimitWordsAndResetTime) {
  struct Case {
    AgentKind agent;
    std::string screen;
    std::optional<LimitMark> mark;
  };
  const auto claude = AgentKind::claude;
  const auto codex = AgentKind::codex;
  const auto gemini = AgentKind::gemini;
  const std::string older = "You've hit your limit\n" + std::string(14, 'x') + "\n";
  // The notice has 14 lines below it, which makes 15 in all; the reader keeps the last 14, so the
  // notice just falls out.
  std::string fourteen_below = "You've hit your limit\n";
  for (int i = 0; i < 14; ++i) fourteen_below += "line " + std::to_string(i) + "\n";
  // The wrapped cases differ on purpose: a zone broken inside its parentheses comes back with a
  // space at the break, "9am (Zone/ City)", while ordinary words on the next line are left out.
  // The Codex case finds its marker in other capitals and drops the final full stop.
  for (const Case& c : std::initializer_list<Case>{
           {claude, "You've hit your limit · resets 9am (Zone/City)", LimitMark{claude, "9am (Zone/City)"}},
           {claude, "You've hit your limit · resets 9am (Zone/\nCity)", LimitMark{claude, "9am (Zone/ City)"}},
           {claude, "You've hit your limit · resets 9am\n(Zone/City)", LimitMark{claude, "9am (Zone/City)"}},
           {claude, "You've hit your limit · resets 9am\nnext words", LimitMark{claude, "9am"}},
           {claude, "│ ⎿ You've hit your limit", LimitMark{claude, std::nullopt}},
           {claude, "You've hit your limit for today", std::nullopt},
           {claude, "You’ve reached your weekly limit", LimitMark{claude, std::nullopt}},
           {claude, fourteen_below, std::nullopt},  // above the last 14 lines
           {codex, "■ You've hit your usage limit.\nTry Again At 4:10.", LimitMark{codex, "4:10"}},
           {codex, "You've hit your usage limit.", LimitMark{codex, std::nullopt}},
           {gemini, "Usage limit reached for pro.\nAccess resets at 1:00 in 2.5 hours. More text",
            LimitMark{gemini, "1:00 in 2.5 hours"}},
           {AgentKind::shell, "You've hit your usage limit.", std::nullopt},
       }) {
    EXPECT_EQ(read_limit_mark(c.agent, c.screen), c.mark) << c.screen;
  }
}

TEST(ProviderLimit, GeneralLimitWordsAndTheEventPayload) {
  // The box edges and the empty lines below must not hide the notice, and its capitals must
  // survive.
  EXPECT_EQ(limit_words_line("work\n│ Out of usage: switch to another plan │\n\n"),
            "Out of usage: switch to another plan");
  EXPECT_EQ(limit_words_line("usage limit"), std::nullopt);  // nothing says what happens next
  // Twelve lines below it fill the whole window of 12, so a notice that would otherwise match is
  // no longer seen.
  std::string pushed_out = "hit your limit, try again later\n";
  for (int i = 0; i < 12; ++i) pushed_out += "line\n";
  EXPECT_EQ(limit_words_line(pushed_out), std::nullopt);
  EXPECT_EQ(reset_time_after("x. TRY AGAIN AT 5pm.", "try again at "), "5pm");
  // Only the closing full stop follows the marker, so an empty time counts as none.
  EXPECT_EQ(reset_time_after("try again at .", "try again at "), std::nullopt);
  EXPECT_EQ(provider_limit_json(ProviderLimit{"s1", AgentKind::codex, "4:10"}),
            R"({"session":"s1","provider":"codex","resetsAt":"4:10"})");
  // With no known time the key is left out altogether, not written as null.
  EXPECT_EQ(provider_limit_json(ProviderLimit{"s1", AgentKind::gemini, std::nullopt}),
            R"({"session":"s1","provider":"gemini"})");
}

}  // namespace
}  // namespace morvik::ide
