/*
 * Checks both screen looks with hand-written screen texts. The first test runs a table through
 * sign_in_prompt_agent. The second drives one LockedScreen through a start-up, where a call to
 * question_on_screen can change the watch that later calls meet, so the order of its lines
 * matters.
 */
#include "ide/terminal/agent_screen.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

TEST(AgentScreen, SignInScreensOfEachProgram) {
  struct Case {
    std::string text;
    std::optional<std::string> program;
  };
  // Twenty newlines push the marker line above the 16 lines that are searched, so even an exact
  // phrase gives none.
  const std::string older(20, '\n');
  for (const Case& c : std::initializer_list<Case>{
           {"Welcome\nSELECT LOGIN METHOD:\n❯ 1. Claude account\n  2. Console account", "Claude Code"},
           {"Welcome\nselect login method\n\n❯ 1. Claude account", "Claude Code"},
           // The same words typed at the agent's prompt: that pointer line is no numbered option.
           {"╭──╮\n│ > select login method │\n╰──╯", std::nullopt},
           {"Sign in with ChatGPT\nProvide your own API key", std::nullopt},
           {"Sign in with ChatGPT\nProvide your own API key\nPress Enter to continue", "Codex"},
           {"> 1. Sign in with ChatGPT\n  2. Sign in with Device Code\nPress enter to continue", "Codex"},
           {"Login with Google\nGemini API Key\nVertex AI", "Gemini CLI"},
           {"Login with Google", std::nullopt},
           {"select login method\n" + older + "$ ", std::nullopt},  // older than the last 16 lines
           {"", std::nullopt},
       }) {
    EXPECT_EQ(sign_in_prompt_agent(c.text), c.program) << c.text;
  }
}

TEST(AgentScreen, QuestionsSkipAResumedAgentsStartupMenus) {
  const std::string menu = "Resume the last task?\n❯ 1. Yes\n  2. No";
  EXPECT_EQ(question_on_screen(nullptr, menu), "Resume the last task?");
  EXPECT_EQ(question_on_screen(nullptr, "nothing here"), std::nullopt);
  LockedScreen screen(24, 80);
  const auto now = std::chrono::steady_clock::now();
  // The watch is set by hand to the starting phase, so the menu that counted without a screen
  // record is now held back.
  screen.lock_anyway()->startup_watch = StartupWatch{StartupWatch::Phase::starting, 0, now, now, {}};
  EXPECT_EQ(question_on_screen(&screen, menu), std::nullopt);
  screen.lock_anyway()->startup_watch->phase = StartupWatch::Phase::settled;
  feed_terminal_screen(screen, "x");
  EXPECT_EQ(question_on_screen(&screen, menu), std::nullopt);  // still the start-up menu
  // This look without a prompt ends the hold-back: the same menu gives none before it and its
  // question after it.
  EXPECT_EQ(question_on_screen(&screen, "all clear"), std::nullopt);
  EXPECT_EQ(question_on_screen(&screen, menu), "Resume the last task?");  // shown again after start-up
}

}  // namespace
}  // namespace morvik::ide
