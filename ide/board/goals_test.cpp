// Goals: kept in their file, found by the orchestrator in their seat, delivered once.

#include "ide/board/goals.hpp"

#include <gtest/gtest.h>

#include "ide/app/headless_test_support.hpp"
#include "ide/continuity/held_messages.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/sessions/message_queue.hpp"

namespace morvik::ide {
namespace {

// Follows the file through a good read, a rewrite, two malformed texts and the save that sets the
// last of them aside.
TEST(Goals, TheFileKeepsWhatReadsAndNeverLosesWhatDoesNot) {
  testing::TempDir dir;
  EXPECT_TRUE(read_goals(dir.path()).empty());
  // `repository` is null and `later` is a field the codec does not know: the first reads as none,
  // the second is ignored.
  testing::write_file(
      dir / "goals.json",
      R"x([{"id":"g-1","at":5,"from":"s1","fromSigned":"Main (s1)","project":"Shop","repository":null,)x"
      R"x("title":"T","doneWhen":"D","later":1}])x");
  auto goals = read_goals(dir.path());
  ASSERT_EQ(goals.size(), 1u);
  EXPECT_FALSE(goals[0].repository);
  ASSERT_TRUE(save_goals(dir.path(), goals));
  // The rewrite drops both the unknown field and the empty optional ones.
  EXPECT_EQ(testing::read_file(dir / "goals.json"),
            "[\n  {\n    \"id\": \"g-1\",\n    \"at\": 5,\n    \"from\": \"s1\",\n    \"fromSigned\": \"Main (s1)\",\n"
            "    \"project\": \"Shop\",\n    \"title\": \"T\",\n    \"doneWhen\": \"D\"\n  }\n]");

  // The first text lacks `doneWhen`; the second has a negative `at`, which does not fit the
  // unsigned field.
  for (const char* bad :
       {R"([{"id":"g-1","at":5,"from":"s","fromSigned":"x","project":"P","title":"T"}])",
        R"([{"id":"g-1","at":-1,"from":"s","fromSigned":"x","project":"P","title":"T","doneWhen":"D"}])"}) {
    testing::write_file(dir / "goals.json", bad);
    EXPECT_TRUE(read_goals(dir.path()).empty()) << bad;
  }
  // The file still holds the second bad text, the last one the loop wrote, so that is the text
  // expected in the set-aside file.
  ASSERT_TRUE(save_goals(dir.path(), {}));
  EXPECT_EQ(testing::read_file(dir / "goals.json.unreadable"),
            R"([{"id":"g-1","at":-1,"from":"s","fromSigned":"x","project":"P","title":"T","doneWhen":"D"}])");
  EXPECT_EQ(testing::read_file(dir / "goals.json"), "[]");
}

// Each session that must be passed over stands where a looser search would take it: "gone" comes
// first but is not live, "repo" is live but in a repository seat, and "second" matches as well as
// "first" but comes later.
TEST(Goals, TheFirstLiveOrchestratorInTheSeatGetsTheGoalOnce) {
  test::InboxRig desk;
  auto orchestrator = [&](std::string id, OrchestratorLevel level, std::string repo, bool live) {
    Session s{.id = std::move(id),
              .role = SessionRole::orchestrator,
              .project = "Shop",
              .repo_path = std::move(repo),
              .label = "Orchestrator · Shop"};
    s.level = level;
    s.live = live;
    desk.context->sessions->lock_anyway()->push_back(s);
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
  const auto to = orchestrator_session_for_goal(*desk.context->sessions, goal);
  ASSERT_TRUE(to);
  EXPECT_EQ(to->id, "first");
  // The same place written with a trailing separator (letter case counts on this system's paths).
  goal.repository = "/work/Shop-API/";
  const auto repo_seat = orchestrator_session_for_goal(*desk.context->sessions, goal);
  ASSERT_TRUE(repo_seat);
  EXPECT_EQ(repo_seat->id, "repo");
  // Makes it a project goal again, to match the session it is delivered to.
  goal.repository.reset();

  const auto delivered = deliver_goal(send_to_session(desk.inbox_reach()), goal, *to);
  ASSERT_TRUE(delivered) << delivered.error();
  // The orchestrator keeps the words for its next step, and that already counts as delivered.
  EXPECT_EQ(delivered->outcome, DeliveryOutcome::kept_for_next_step);
  EXPECT_EQ(goal.delivered_to, "first");
  const auto kept = pending_session_words(*desk.context, "first");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].text,
            "[goal g-1 from Main orchestrator (s0)] Ship it\nDone when: It is live\nIt is yours to run with your own "
            "helpers; when it is done, or if it cannot be, tell Main orchestrator (s0) with message_agent (session "
            "s0).");
  EXPECT_EQ(desk.events_of_kind("message").size(), 1u);
  // No process is behind these sessions, so they are marked as ended before the rig goes.
  for (Session& s : *desk.context->sessions->lock_anyway()) s.live = false;
}

// An undelivered goal for a project's own orchestrator; tests set the delivery fields or the
// repository where they need them.
Goal goal_for(std::string id, std::string project, std::uint64_t at = 1) {
  return Goal{.id = std::move(id),
              .at = at,
              .from = "s0",
              .from_signed = "Main (s0)",
              .project = std::move(project),
              .title = "Work",
              .done_when = "Done"};
}

// Three passes over one list: the first delivers g-2 while g-3 waits, the second delivers g-3 once
// its orchestrator is there, and the third finds nothing to do. g-1 was delivered before the first
// pass and must stay as it was.
TEST(Goals, AWaitingGoalIsDeliveredOnceItsOrchestratorComesUpAndTheFlagFollowsTheList) {
  test::InboxRig desk;
  auto orchestrator = [&](std::string id, std::string project) {
    Session s{.id = std::move(id), .role = SessionRole::orchestrator, .project = std::move(project), .label = "O"};
    s.level = OrchestratorLevel::project;
    desk.context->sessions->lock_anyway()->push_back(s);
  };
  Goal done = goal_for("g-1", "Shop");
  done.delivered_to = "earlier";
  done.delivered_at = 3;
  ASSERT_TRUE(save_goals(desk.context->data_folder, {done, goal_for("g-2", "Shop"), goal_for("g-3", "Desk")}));
  orchestrator("shop", "Shop");

  EXPECT_EQ(deliver_waiting_goals(
                GoalsReach{desk.context->data_folder, desk.context->sessions, send_to_session(desk.inbox_reach())}),
            1u);
  // g-3 has no live orchestrator yet, so the flag stays up although a goal was delivered.
  EXPECT_TRUE(goals_waiting());
  auto goals = read_goals(desk.context->data_folder);
  // Compares the whole record, so the pass may not even renew the old delivery time of 3.
  EXPECT_EQ(goals[0], done);
  EXPECT_EQ(goals[1].delivered_to, "shop");
  EXPECT_FALSE(goals[2].delivered_to);

  orchestrator("desk", "Desk");
  EXPECT_EQ(deliver_waiting_goals(
                GoalsReach{desk.context->data_folder, desk.context->sessions, send_to_session(desk.inbox_reach())}),
            1u);
  EXPECT_FALSE(goals_waiting());
  EXPECT_EQ(read_goals(desk.context->data_folder)[2].delivered_to, "desk");
  // If the second pass had not saved its marks, this one would deliver g-3 again.
  EXPECT_EQ(deliver_waiting_goals(
                GoalsReach{desk.context->data_folder, desk.context->sessions, send_to_session(desk.inbox_reach())}),
            0u);
  EXPECT_EQ(pending_session_words(*desk.context, "shop").size(), 1u);
  EXPECT_EQ(pending_session_words(*desk.context, "desk").size(), 1u);
  // A goal that was already delivered is not sent a second time.
  EXPECT_TRUE(pending_session_words(*desk.context, "earlier").empty());
  for (Session& s : *desk.context->sessions->lock_anyway()) s.live = false;
}

TEST(Goals, AProjectsGoalsAreListedNewestFirstByItsExactName) {
  testing::TempDir dir;
  // All three goals have the same `at`, so the order expected below can come only from their
  // places in the file.
  ASSERT_TRUE(save_goals(dir.path(), {goal_for("g-1", "Shop"), goal_for("g-2", "shop"), goal_for("g-3", "Shop")}));
  const auto ids = [&](std::string_view project) {
    std::vector<std::string> found;
    for (const Goal& g : goals_of_project(dir.path(), project)) found.push_back(g.id);
    return found;
  };
  EXPECT_EQ(ids("Shop"), (std::vector<std::string>{"g-3", "g-1"}));
  EXPECT_EQ(ids("shop"), std::vector<std::string>{"g-2"});
  // Names are matched by letter case: "Shop" and "shop" are two projects, and "SHOP" is neither.
  EXPECT_TRUE(ids("SHOP").empty());
  EXPECT_TRUE(goals_of_project(dir / "nowhere", "Shop").empty());

  // The interface asks by command and reads the goals as they are kept.
  auto ide = test::start_headless_in(dir.path());
  // The program keeps its data in the `data` folder below this one, so it does not see the
  // goals.json saved above.
  EXPECT_EQ(ide->call("goals_list", R"({"project":"Shop"})").text, "[]");
  Goal later = goal_for("g-2", "Shop", 9);
  later.repository = "/work/shop";
  // `delivered_at` is left unset on purpose: the answer then shows `deliveredTo` without
  // `deliveredAt`, as each is omitted on its own.
  later.delivered_to = "s4";
  ASSERT_TRUE(save_goals(dir / "data", {goal_for("g-1", "Shop"), later}));
  const auto answer = ide->call("goals_list", R"({"project":"Shop"})");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text,
            R"x([{"id":"g-2","at":9,"from":"s0","fromSigned":"Main (s0)","project":"Shop","repository":"/work/shop",)x"
            R"x("title":"Work","doneWhen":"Done","deliveredTo":"s4"},{"id":"g-1","at":1,"from":"s0",)x"
            R"x("fromSigned":"Main (s0)","project":"Shop","title":"Work","doneWhen":"Done"}])x");
  // `project` is a required argument.
  EXPECT_FALSE(ide->call("goals_list", "{}").ok);
}

// `last` carries the start of the latest pass from call to call; while it is empty, a turn is
// granted at once.
TEST(Goals, APassBeginsAtMostOnceEveryFiveSeconds) {
  using namespace std::chrono_literals;
  const std::chrono::steady_clock::time_point t0{100s};
  std::optional<std::chrono::steady_clock::time_point> last;
  EXPECT_TRUE(take_goal_pass_turn(last, t0));
  EXPECT_FALSE(take_goal_pass_turn(last, t0 + 4999ms));
  // A refused turn must not move `last`. If it did, asking more often than every five seconds
  // would put the next pass off for ever.
  EXPECT_EQ(last, t0);
  // The limit itself counts as enough: 4999 ms is refused, 5 s is granted.
  EXPECT_TRUE(take_goal_pass_turn(last, t0 + 5s));
  EXPECT_EQ(last, t0 + 5s);
}

}  // namespace
}  // namespace morvik::ide
