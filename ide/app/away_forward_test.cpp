// Questions raised while the person is away reach the main chat once the person starts the main
// orchestrator from the window.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/terminal/terminal_end.hpp"

namespace morvik::ide {
namespace {

// Starting the main orchestrator from the window files what was listed while it was not running.
TEST(AwayForward, TheMainOrchestratorStartedFromTheWindowHearsTheListedQuestions) {
  testing::TempDir dir;
  testing::isolate_git();
  testing::FakeAgents agents;
  // The fake agent just sleeps, so its session stays live while the checks run and is stopped at
  // the end of the test.
  agents.set_scenario("", "sleep 30\n");
  // PATH is set before the IDE starts, so that starting "claude" finds the fake agent.
  test::ScopedEnv path("PATH", agents.path_value());
  auto ide = test::start_headless_in(dir.path());
  MainState& main = ide->main();
  testing::make_repository(dir / "shop");
  ASSERT_TRUE(add_project_to_list(main.projects_context, "Shop"));
  ASSERT_TRUE(add_repository_to_project(main.projects_context, "Shop", (dir / "shop").string()));
  const Session helper{.id = "h1", .repo_path = (dir / "shop").string(), .label = "Helper 1"};
  const auto card = add_inbox_card(*main.inbox, helper, "question", "Which font?", std::nullopt, std::nullopt, 1);
  ASSERT_TRUE(card);
  Kept kept;
  // Only the time of leaving is set, with no time of return, which is why the message below says
  // the person didn't say until when.
  kept.away = away::Away{.at = now_secs()};
  kept.unfiled = {{card->id, "Helper 1", std::nullopt}};
  // The away state is written by hand, and has to be on disk before the orchestrator starts,
  // because the start is what files the listed questions.
  ASSERT_TRUE(write_away(main.data_folder, kept));

  const auto started = ide->call("main_orchestrator_start", R"({"agent":"claude","cols":80,"rows":24})");
  ASSERT_TRUE(started.ok) << started.text;
  const auto id = nlohmann::json::parse(started.text)["id"].get<std::string>();
  const auto words = pending_session_words(*main.sessions_context, id);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_TRUE(
      words[0].text.starts_with("For the person (away and didn't say until when; they read this chat): "
                                "Helper 1 asks (" +
                                card->id + "): Which font?"))
      << words[0].text;
  // The list is emptied once the question has been handed over, so a later start does not ask it
  // again.
  EXPECT_TRUE(read_away(main.data_folder).unfiled.empty());
  // Stopping a terminal does not end its session at once, so the test waits until none is live
  // before the temporary folder goes away.
  for (const Session& s : sessions_snapshot(*main.sessions)) (void)stop_session_terminal(*main.terminals, s.id);
  EXPECT_TRUE(test::eventually([&] {
    for (const Session& s : sessions_snapshot(*main.sessions))
      if (s.live) return false;
    return true;
  }));
}

}  // namespace
}  // namespace morvik::ide
