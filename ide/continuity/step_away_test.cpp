/*
 * Runs the step-away and the return against real files in a temporary folder, with a clock set by
 * hand. Each test acts through the two public functions and then checks three places: the answer,
 * away.json as read back, and the events in the log. The first test covers one new step-away in
 * full; the second walks a single desk through leaving, changing the return time, coming back and
 * leaving again, so its steps depend on their order.
 */
#include "ide/continuity/step_away.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/events/event_log.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_tables.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::seconds;

// Holds everything a StepAwayStores points to, so it must outlive each call made with stores().
// The two projects in the default JSON are why one action is expected to give two events.
struct Desk {
  testing::TempDir dir;
  // 1'000'000 seconds is 13:46:40 UTC on its day, which is where the 13:46 in the expected
  // summaries comes from.
  ManualClock clock{std::chrono::system_clock::time_point(seconds(1'000'000))};
  SessionRegistry sessions;
  SessionTables tables;
  std::shared_ptr<ProjectsStore> projects;
  // Built from `dir`, so it has to be declared after it: members are initialised in the order they
  // are declared.
  EventLog events{dir / "events.jsonl"};
  std::string by;
  int told = 0;

  explicit Desk(std::string_view projects_json = R"({"projects":[{"name":"Atlas","repositories":[]},)"
                                                 R"({"name":"Beacon","repositories":[]}]})") {
    // The file must be there before the store is loaded from the folder, so this is done in the
    // body and not in the initialisers.
    testing::write_file(dir / "projects.json", projects_json);
    projects = ProjectsStore::load(dir.path());
  }
  StepAwayStores stores() {
    // `by` is copied at the time of the call, so a test sets it before asking for the stores. The
    // callback only counts how often it is called.
    return {dir.path(), &sessions, &tables, projects.get(), &events, by, [this] { ++told; }};
  }
  void at(std::uint64_t now) { clock.set_wall(std::chrono::system_clock::time_point(seconds(now))); }
  void seat(std::string id, std::string label, SessionRole role, std::optional<OrchestratorLevel> level) {
    Session s;
    s.id = std::move(id);
    s.label = std::move(label);
    s.role = role;
    s.level = level;
    auto held = sessions.lock();
    (*held)->push_back(std::move(s));
  }
  // Keeps the order of the log, which the tests rely on: index 0 is the first project told and
  // back() the last event.
  std::vector<Event> told_events(std::string_view kind) {
    std::vector<Event> found;
    for (const Event& e : events.recent())
      if (e.kind == kind) found.push_back(e);
    return found;
  }
};

TEST(StepAway, ANewStepAwayKeepsTheLastWordsToAnOrchestratorAndTellsEveryProject) {
  Desk d;
  // The spaces around the name are there to show that the event carries it trimmed.
  d.by = " Ada ";
  d.seat("main", "Main orchestrator", SessionRole::orchestrator, OrchestratorLevel::main);
  d.seat("proj", "Atlas orchestrator", SessionRole::orchestrator, OrchestratorLevel::project);
  d.seat("repo", "api orchestrator", SessionRole::orchestrator, OrchestratorLevel::repository);
  d.seat("helper", "Helper", SessionRole::agent, std::nullopt);
  remember_person_said(d.tables.person_said, "main", "ship it", 100);
  remember_person_said(d.tables.person_said, "proj", "wait", 200);
  // The words at 300 and 400 are newer than the expected answer at 200, so the test fails if the
  // repository orchestrator or the helper is let in.
  remember_person_said(d.tables.person_said, "repo", "later words", 300);
  remember_person_said(d.tables.person_said, "helper", "helper words", 400);
  // Leftovers with nobody away: a new step-away has to clear both `asked` and `unfiled`.
  testing::write_file(d.dir / "away.json", R"({"away": null, "asked": 5, "unfiled": [{"card": "q", "who": "w"}]})");

  auto away = step_away(d.stores(), "about-8-hours", d.clock);
  ASSERT_TRUE(away) << away.error();
  EXPECT_EQ(away->at, 1'000'000u);
  EXPECT_EQ(away->back_at, 1'028'800u);
  EXPECT_EQ(away->last_words, (away::LastWords{"wait", "Atlas orchestrator", 200}));
  EXPECT_EQ(away->reach, away::AwayReach::main_chat);
  const Kept kept = read_away(d.dir.path());
  EXPECT_EQ(kept.away, *away);
  EXPECT_EQ(kept.asked, std::nullopt);
  EXPECT_TRUE(kept.unfiled.empty());

  const auto told = d.told_events("stepped-away");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].project, "Atlas");
  EXPECT_EQ(told[1].project, "Beacon");
  EXPECT_EQ(told[0].by, "Ada");
  EXPECT_EQ(told[0].summary,
            "The person stepped away at 13:46 UTC and said they'll be back about 21:46 UTC. Nobody is held. What you "
            "ask them is filed in the main chat they read, with your default, and waits in Needs you too; carry on "
            "with your default meanwhile.");
  EXPECT_EQ(told[1].summary, told[0].summary);
  EXPECT_EQ(told[0].payload, R"({"backAt":1028800,"lastWords":"wait"})");
  // The interface is told once for the action, not once for each of the two projects.
  EXPECT_EQ(d.told, 1);
}

TEST(StepAway, SteppingAwayAgainChangesOnlyTheReturnAndAfterComingBackItStartsAfresh) {
  Desk d;
  ASSERT_TRUE(step_away(d.stores(), "not-sure", d.clock));
  EXPECT_EQ(d.told_events("stepped-away")[0].payload, R"({"backAt":null,"lastWords":null})");
  EXPECT_NE(d.told_events("stepped-away")[0].summary.find("at 13:46 UTC, not sure when they'll be back."),
            std::string::npos);
  // A reach, a grant and an unfiled question are written straight into the file, so that the next
  // call has something it could wrongly reset.
  Kept kept = read_away(d.dir.path());
  kept.away->reach = away::AwayReach::needs_you;
  kept.away->grants.push_back({away::GrantKind::land, "Atlas", std::nullopt, "w", 1'000'000});
  kept.unfiled.push_back({"q1", "Helper", std::nullopt});
  ASSERT_TRUE(write_away(d.dir.path(), kept));

  d.at(1'003'600);
  auto again = step_away(d.stores(), "about-a-week", d.clock);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->at, 1'000'000u);
  // The return is counted from the new moment, 1'003'600, while `at` above stays at the first one.
  EXPECT_EQ(again->back_at, 1'003'600u + 604'800u);
  EXPECT_EQ(again->grants.size(), 1u);
  EXPECT_EQ(again->reach, away::AwayReach::needs_you);
  EXPECT_EQ(read_away(d.dir.path()).unfiled.size(), 1u);
  EXPECT_EQ(d.told_events("stepped-away").back().summary,
            "The person stepped away at 13:46 UTC and said they'll be back about 14:46 UTC in 7 days. Nobody is held. "
            "What you ask them waits in Needs you until they're back; carry on with your default meanwhile.");

  // Only the capitals differ from a known answer, which shows that the match is exact.
  EXPECT_EQ(step_away(d.stores(), "Not-Sure", d.clock).error(),
            "There is no answer called Not-Sure to when you'll be back.");

  d.at(1'040'000);
  auto back = come_back(d.stores(), d.clock);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->back, 1'040'000u);
  EXPECT_EQ(back->grants.size(), 1u) << "the kept step-away keeps its grants";
  EXPECT_TRUE(read_away(d.dir.path()).unfiled.empty());
  const auto backs = d.told_events("back-from-away");
  ASSERT_EQ(backs.size(), 2u);
  // 1'040'000 falls 3'200 seconds into its day, hence 00:53.
  EXPECT_EQ(backs[0].summary, "The person is back (stepped away from 13:46 UTC to 00:53 UTC).");
  EXPECT_EQ(backs[0].payload, std::nullopt);
  EXPECT_EQ(backs[0].by, std::nullopt) << "nobody said who they are";
  const std::string after = testing::read_file(d.dir / "away.json");
  EXPECT_EQ(come_back(d.stores(), d.clock).error(), "You haven't stepped away, so there is nothing to come back from.");
  // Comparing the whole text shows that a refused return does not touch the file.
  EXPECT_EQ(testing::read_file(d.dir / "away.json"), after);

  d.at(1'100'000);
  auto fresh = step_away(d.stores(), "a-few-hours", d.clock);
  ASSERT_TRUE(fresh) << fresh.error();
  // Compares the whole record, so grants, reach, last words or an end time carried over from the
  // first absence would fail here. The return is 1'100'000 plus 10'800.
  EXPECT_EQ(*fresh, (away::Away{.at = 1'100'000, .back_at = 1'110'800}));
}

}  // namespace
}  // namespace morvik::ide
