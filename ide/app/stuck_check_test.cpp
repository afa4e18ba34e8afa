// The stuck check on a real repository, with the scripted agent as the target in its terminal:
// four messages without the work moving ask the person once, and a commit or the person's answer
// starts the count again.

#include "ide/mcp/stuck_check.hpp"

#include <gtest/gtest.h>

#include "ide/app/feature_wiring.hpp"
#include "ide/app/transcript_desk_test_support.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/question_cards.hpp"

namespace morvik::ide {
// Named, so the helpers below stay apart from those of other tests built in one unit with them.
namespace stuck_check_test {
namespace {

namespace stdfs = std::filesystem;

struct Pair {
  test::Desk desk;
  stdfs::path repo = desk.dir / "shop";
  Session sender{.id = "s-orch",
                 .role = SessionRole::orchestrator,
                 .label = "Orchestrator · shop",
                 .level = OrchestratorLevel::main};
  Session target;

  Pair() {
    testing::isolate_git();
    testing::make_repository(repo);
    const auto started = nlohmann::json::parse(desk.ok("session_start", test::start_args(repo, "claude")));
    target = *find_session(*desk.main().sessions, started["id"].get<std::string>());
    EXPECT_TRUE(desk.screen_shows(target.id, "\u2502 >"));
  }
  std::optional<std::string> say(std::optional<StuckTask> task = std::nullopt) {
    return stuck_check(desk.main().transcripts->rounds, *desk.main().sessions_context,
                       *make_inbox_reach(desk.main().shared()), desk.main().board.get(), sender, target, task);
  }
  std::vector<Stored> cards() { return inbox_items_sorted(*desk.main().inbox); }
  std::vector<Event> events(std::string_view kind) {
    std::vector<Event> found;
    for (Event& e : desk.main().events->recent())
      if (e.kind == kind) found.push_back(std::move(e));
    return found;
  }
};

TEST(StuckCheck, FourMessagesGiveOneCardAndOneEventAndACommitOrAnAnswerStartsAgain) {
  Pair p;
  for (int round = 1; round <= 3; ++round) EXPECT_EQ(p.say(), std::nullopt) << "round " << round;
  const auto refused = p.say();
  ASSERT_TRUE(refused);
  ASSERT_EQ(p.cards().size(), 1u);
  const Stored card = p.cards()[0];
  EXPECT_EQ(*refused,
            "Not delivered: that would be round 4 with Claude Code · shop while its work has not moved since "
            "round one. The rule is 3 rounds, then a person: the IDE asked the person (" +
                card.id +
                ") whether to carry on, stop it or step in. Their answer arrives in your input "
                "beginning with [from the person].");
  EXPECT_EQ(card.question,
            "Orchestrator: shop and Claude Code: shop have gone 3 rounds without Claude Code: shop's work "
            "moving: nothing new committed or changed in its folder. Carry on, stop it, or step in?");
  EXPECT_EQ(card.suggested, "Carry on");
  EXPECT_EQ(card.from_session, "s-orch");
  const auto circles = p.events("going-in-circles");
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].summary,
            "Orchestrator · shop stopped after 3 rounds with Claude Code · shop without progress, and asked you.");
  EXPECT_EQ(circles[0].session, p.target.id);

  // While the card waits, every message is held back with the card named, and nothing more is asked.
  const auto waiting = p.say();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->starts_with("Claude Code · shop has gone 3 rounds with you without its work moving"))
      << *waiting;
  EXPECT_NE(waiting->find("(" + card.id + " in Needs you)"), std::string::npos);
  EXPECT_EQ(p.cards().size(), 1u);

  // A commit moves the work: the card is settled without the person and the count starts again.
  testing::sh_ok("git commit -q --allow-empty -m more", p.repo);
  EXPECT_EQ(p.say(), std::nullopt);
  EXPECT_EQ(find_inbox_card(*p.desk.main().inbox, card.id)->answer,
            "Settled without you: Claude Code: shop's work moved (a commit or a change), so the rounds started again.");
  EXPECT_EQ(p.say(), std::nullopt);
  EXPECT_EQ(p.say(), std::nullopt);
  ASSERT_TRUE(p.say());  // round four again
  ASSERT_EQ(p.cards().size(), 2u);

  // The person's answer starts it again too (the open card comes first in the inbox order).
  ASSERT_TRUE(answer_inbox_card(*p.desk.main().inbox, p.desk.main().events.get(), p.cards()[0].id, "Carry on", 1));
  for (int round = 1; round <= 3; ++round) EXPECT_EQ(p.say(), std::nullopt) << "after the answer, round " << round;
  EXPECT_TRUE(p.say());
  EXPECT_EQ(p.events("going-in-circles").size(), 3u);
}

TEST(StuckCheck, WhileThePersonIsAwayTheSenderIsToldToCarryOnByItsDefault) {
  Pair p;
  Kept kept;
  kept.away = away::Away{.at = 1, .reach = away::AwayReach::needs_you};
  ASSERT_TRUE(write_away(p.desk.main().data_folder, kept));
  for (int round = 1; round <= 3; ++round) EXPECT_EQ(p.say(), std::nullopt) << "round " << round;
  const auto refused = p.say();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(
      refused->ends_with("[from the person]. The person is away and didn't say until when. Carry on with your "
                         "stated default (\"Carry on\") unless it can't be undone; their answer comes later. "
                         "It waits in Needs you for when they're back."))
      << *refused;
}

TEST(StuckCheck, NewTasksRestartTheCountTwiceInARow) {
  Pair p;
  EXPECT_EQ(p.say(), std::nullopt);
  EXPECT_EQ(p.say(), std::nullopt);
  EXPECT_EQ(p.say(StuckTask{"fix the login"}), std::nullopt);
  EXPECT_EQ(p.say(StuckTask{"Fix  the Login"}), std::nullopt);  // the same task: round 2
  EXPECT_EQ(p.say(StuckTask{"write the docs"}), std::nullopt);  // new: round 1
  EXPECT_EQ(p.say(StuckTask{"third task"}), std::nullopt);      // counted as the same work: round 2
  EXPECT_EQ(p.say(), std::nullopt);
  EXPECT_TRUE(p.say());
  const auto tasks = p.events("new-task");
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].summary,
            "Orchestrator: shop gave Claude Code: shop a new task, “fix the login”: the stuck check counts from here.");
  EXPECT_EQ(tasks[2].summary,
            "Orchestrator: shop gave Claude Code: shop a new task, “third task”, but the stuck check "
            "counts it as the same work: 2 new tasks in a row without its work moving.");
  EXPECT_EQ(normalized_title("  Fix\tthe  LOGIN "), "fix the login");
}

// What counts as the work moving: git and outputs always; a growing transcript only for read-only
// work, and for six messages after a read-only task.
TEST(StuckCheck, WorkMovedByTheKindOfWork) {
  RoundState last;
  last.last_work_fingerprint = "w";
  last.last_outputs_fingerprint = "o";
  last.last_has_transcript = true;
  last.last_transcript_size = 100;
  const WorkObservation same{
      .has_transcript = true, .transcript_size = 100, .work_fingerprint = "w", .outputs_fingerprint = "o"};
  WorkObservation grown = same;
  grown.transcript_size = 120;
  WorkObservation committed = same;
  committed.work_fingerprint = "w2";
  WorkObservation pushed = same;
  pushed.moved_commits = {"abc1234"};
  WorkObservation reader = grown;
  reader.read_only = true;
  RoundState after_task = last;
  after_task.read_only_task = true;
  after_task.messages_since_task = 5;
  RoundState long_after = after_task;
  long_after.messages_since_task = 6;
  struct Case {
    std::string_view label;
    const RoundState& state;
    const WorkObservation& observation;
    bool moved;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"nothing new", last, same, false},
           {"a commit", last, committed, true},
           {"a moved branch tip", last, pushed, true},
           {"only a longer transcript", last, grown, false},
           {"a reader's longer transcript", last, reader, true},
           {"a longer transcript after a read-only task", after_task, grown, true},
           {"the same, more than five messages on", long_after, grown, false},
       })
    EXPECT_EQ(work_moved(c.state, c.observation), c.moved) << c.label;
}

TEST(StuckCheck, ATargetOutsideARepositoryIsNeverHeldBack) {
  test::Desk desk;
  const Session& target = desk.add("s-plain", AgentKind::claude, desk.dir.path().string());
  const Session sender{.id = "s-orch", .label = "Orchestrator"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(
        stuck_check(desk.main().transcripts->rounds, *desk.main().sessions_context,
                    *make_inbox_reach(desk.main().shared()), desk.main().board.get(), sender, target, std::nullopt),
        std::nullopt);
  EXPECT_TRUE((*desk.main().transcripts->rounds.lock())->empty());
}

}  // namespace
}  // namespace stuck_check_test
}  // namespace morvik::ide
