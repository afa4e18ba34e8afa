/*
 * Feeds output to in-memory screens in a registry and asks BusyMarkerCheck about them. The first
 * test shares one check between its cases, so each needs its own session id. The second asks
 * repeatedly about the same ids to show when a cached answer is used, renewed or passed over.
 */
#include "ide/terminal/busy_markers.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

struct Screens {
  TerminalRegistry registry;
  // The registry and the caller share the returned screen, so a test can feed it more output and
  // the check will see it.
  SharedScreen add(const std::string& id, std::string_view output) {
    auto screen = std::make_shared<LockedScreen>(24, 80);
    feed_terminal_screen(*screen, std::string(output));
    (*registry.screens.lock())->insert_or_assign(id, screen);
    return screen;
  }
};

TEST(BusyMarkers, WorkingWaitingAndUnreadable) {
  struct Case {
    std::string_view name;
    std::string output;
    AgentKind agent;
    bool live;
    bool between;
  };
  // The box adds three non-blank lines. A marker followed by five lines and the box is therefore
  // ninth from the bottom, one beyond the eight that are searched.
  const std::string box = "╭───╮\r\n│ > │\r\n╰───╯";
  Screens screens;
  BusyMarkerCheck check;
  int n = 0;
  for (const Case& c : std::initializer_list<Case>{
           {"marker above the box", "✻ Working… (esc to interrupt)\r\n" + box, AgentKind::claude, true, false},
           {"marker scrolled out of the last 8 lines",
            "✻ Working… (esc to interrupt)\r\n1\r\n2\r\n3\r\n4\r\n5\r\n" + box, AgentKind::claude, true, true},
           {"capital letters", "Esc To Cancel\r\n" + box, AgentKind::gemini, true, false},
           {"a question", "Do you want to proceed?\r\n❯ 1. Yes\r\n  2. No", AgentKind::claude, true, false},
           {"not live", box, AgentKind::claude, false, false},
           {"a sign-in screen", "Sign in with ChatGPT\r\nProvide your own API key\r\nPress Enter to continue",
            AgentKind::codex, true, false},
           {"a blank screen", "", AgentKind::claude, true, false},
           {"a Windows prompt", "C:\\work>", AgentKind::shell, true, true},
           {"a dollar and spaces", "build done\r\n$   ", AgentKind::shell, true, true},
           {"still printing", "compiling.\r\n", AgentKind::shell, true, false},
           {"an empty cursor line under a prompt", "~/work ❯\r\n", AgentKind::shell, true, true},
       }) {
    // The cache is keyed by id, so with a reused id a new screen with an equal change count would
    // get the previous case's answer.
    const std::string id = "b" + std::to_string(++n);
    screens.add(id, c.output);
    EXPECT_EQ(check.agent_between_steps(screens.registry, WatchedAgent{id, c.agent, c.live}), c.between) << c.name;
  }
  // No terminal has this id, so there is neither a count nor a picture to judge, and the answer is
  // false.
  EXPECT_FALSE(check.agent_between_steps(screens.registry, WatchedAgent{"gone", AgentKind::claude}));
}

TEST(BusyMarkers, AnUnchangedScreenIsAnsweredFromTheCache) {
  Screens screens;
  BusyMarkerCheck check;
  const auto screen = screens.add("s", "╭───╮\r\n│ > │\r\n╰───╯");
  const WatchedAgent s{"s", AgentKind::claude};
  EXPECT_TRUE(check.agent_between_steps(screens.registry, s));
  // The picture changes behind the count's back: the cached answer stands until output arrives.
  screen->lock_anyway()->emulator.feed("\r\nesc to interrupt");
  EXPECT_TRUE(check.agent_between_steps(screens.registry, s));
  // Unlike the direct emulator feed above, this call moves the change count, so even one space
  // makes the check read the screen again and find the marker.
  feed_terminal_screen(*screen, " ");
  EXPECT_FALSE(check.agent_between_steps(screens.registry, s));

  // A program that ended without a word more is not between steps, however its last picture read.
  screens.add("e", "╭───╮\r\n│ > │\r\n╰───╯");
  // Puts true in the cache for this picture, so the next line shows that live is tested before the
  // cache is consulted.
  EXPECT_TRUE(check.agent_between_steps(screens.registry, WatchedAgent{"e", AgentKind::claude}));
  EXPECT_FALSE(check.agent_between_steps(screens.registry, WatchedAgent{"e", AgentKind::claude, false}));
}

}  // namespace
}  // namespace morvik::ide
