// Goals: kept in their file, found by the orchestrator in their seat, delivered once.

#include "ide/board/goals.hpp"

#include <gtest/gtest.h>

#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

TEST(Goals, TheFileKeepsWhatReadsAndNeverLosesWhatDoesNot) {
  testing::TempDir dir;
  EXPECT_TRUE(read_goals(dir.path()).empty());
  testing::write_file(
      dir / "goals.json",
      R"x([{"id":"g-1","at":5,"from":"s1","fromSigned":"Main (s1)","project":"Shop","repository":null,)x"
      R"x("title":"T","doneWhen":"D","later":1}])x");
  auto goals = read_goals(dir.path());
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_FALSE(goals[0].repository);
  ASSERT_TRUE(save_goals(dir.path(), goals));
  EXPECT_EQ(testing::read_file(dir / "goals.json"),
            "[\n  {\n    \"id\": \"g-1\",\n    \"at\": 5,\n    \"from\": \"s1\",\n    \"fromSigned\": \"Main (s1)\",\n"
            "    \"project\": \"Shop\",\n    \"title\": \"T\",\n    \"doneWhen\": \"D\"\n  }\n]");

  for (const char* bad :
       {R"([{"id":"g-1","at":5,"from":"s","fromSigned":"x","project":"P","title":"T"}])",
        R"([{"id":"g-1","at":-1,"from":"s","fromSigned":"x","project":"P","title":"T","doneWhen":"D"}])"}) {
    testing::write_file(dir / "goals.json", bad);
    EXPECT_TRUE(read_goals(dir.path()).empty()) << bad;
  }
  ASSERT_TRUE(save_goals(dir.path(), {}));
  EXPECT_EQ(testing::read_file(dir / "goals.json.unreadable"),
            R"([{"id":"g-1","at":-1,"from":"s","fromSigned":"x","project":"P","title":"T","doneWhen":"D"}])");
  EXPECT_EQ(testing::read_file(dir / "goals.json"), "[]");
}

TEST(Goals, TheFirstLiveOrchestratorInTheSeatGetsTheGoalOnce) {
  test::SessionRig desk;
  MainState& main = *desk.main;
  auto orchestrator = [&](std::string id, OrchestratorLevel level, std::string repo, bool live) {
    Session s{.id = std::move(id),
              .role = SessionRole::orchestrator,
              .project = "Shop",
              .repo_path = std::move(repo),
              .label = "Orchestrator · Shop"};
    s.level = level;
    s.live = live;
    main.sessions->lock_anyway()->push_back(s);
  };
  orchestrator("gone", OrchestratorLevel::project, "", false);
  orchestrator("repo", OrchestratorLevel::repository, "/work/Shop-API", true);
  orchestrator("first", OrchestratorLevel::project, "", true);
  orchestrator("second", OrchestratorLevel::project, "", true);

  Goal goal{.id = "g-1",
            .from = "s0",
            .from_signed = "Main orchestrator (s0)",
            .project = "Shop",
            .title = "Ship it",
            .done_when = "It is live"};
  const auto to = orchestrator_session_for_goal(*main.sessions, goal);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->id, "first");
  // The same place written with a trailing separator (letter case counts on this system's paths).
  goal.repository = "/work/Shop-API/";
  const auto repo_seat = orchestrator_session_for_goal(*main.sessions, goal);
  ASSERT_TRUE(repo_seat);
  EXPECT_EQ(repo_seat->id, "repo");
  goal.repository.reset();

  const auto delivered = deliver_goal(main, goal, *to);
  ASSERT_TRUE(delivered) << delivered.error();
  EXPECT_EQ(delivered->outcome, DeliveryOutcome::kept_for_next_step);
  EXPECT_EQ(goal.delivered_to, "first");
  const auto kept = pending_session_words(main, "first");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text,
            "[goal g-1 from Main orchestrator (s0)] Ship it\nDone when: It is live\nIt is yours to run with your own "
            "helpers; when it is done, or if it cannot be, tell Main orchestrator (s0) with message_agent (session "
            "s0).");
  EXPECT_EQ(desk.events_of_kind("message").size(), 1u);
  for (Session& s : *main.sessions->lock_anyway()) s.live = false;
}

}  // namespace
}  // namespace morvik::ide
