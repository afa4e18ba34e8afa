/*
 * Writes files into a temporary data folder, loads them in one call and compares what each store
 * then holds. The last test gives conduct text straight to its parser, without a folder. Boards
 * and conduct sets sit behind locks, so the expectations read them through `lock()`.
 */
#include "ide/app/stored_state.hpp"

#include <gtest/gtest.h>

#include "ide/board/board_store.hpp"
#include "ide/events/event_log.hpp"
#include "ide/sessions/conduct.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

TEST(StoredState, AnEmptyDataFolderGivesEmptyStoresAndNoNotice) {
  testing::TempDir dir;
  StoredState state = load_stored_state(dir.path());
  EXPECT_TRUE((*state.board->board.lock())->items.empty());
  EXPECT_EQ((*state.board->board.lock())->next_number, 1u);
  EXPECT_FALSE(state.board->problem);
  EXPECT_TRUE(state.events->recent().empty());
  EXPECT_FALSE(state.events->problem());
  EXPECT_TRUE((*state.conduct->paused.lock())->empty());
  EXPECT_EQ(state.checkpoints_file, dir / "checkpoints.json");
  EXPECT_EQ(state.extensions_folder, dir / "extensions");
  EXPECT_TRUE(stdfs::is_empty(dir.path())) << "nothing is created";
}

TEST(StoredState, AFolderOfEveryKindOfFileLoadsWhatReadsAndSaysWhatDidNot) {
  testing::TempDir dir;
  std::string events;
  // A thousand more events than `recent()` gives back: 1 to 1000 fall out, so the oldest one left
  // is 1001.
  for (int i = 1; i <= 6000; ++i)
    events += R"({"at":)" + std::to_string(i) +
              R"(,"kind":"noted","summary":"s"})"
              "\n";
  testing::write_file(dir / "events.jsonl", events);
  testing::write_file(
      dir / "board.jsonl",
      R"({"id":"w+7","seat":{"level":"main"},"title":"t","work":{"kind":"machine","touches":"memory"},)"
      R"("raisedAt":{"tier":"main","session":"s","repositoryOrchestratorRuns":false},"address":{"to":"main"},)"
      R"("status":"Quiet","group":"done","createdAt":5,"changedAt":6})"
      "\n\n{\n");
  // The extra keys `x` and `y` are passed over, and the repeated `b` collapses in the set.
  testing::write_file(dir / "conduct.json",
                      R"({"paused":{"shop":{"at":5,"by":"Ana","x":1}},"quiet":["b","a","b"],"y":2})");
  testing::write_file(dir / "inbox.jsonl", "not read here");

  StoredState state = load_stored_state(dir.path());
  const std::vector<Event> recent = state.events->recent();
  ASSERT_EQ(recent.size(), 5000u);
  EXPECT_EQ(recent.front().at, 1001u);
  EXPECT_EQ(state.events->fell_out(), 1000u);

  auto board = state.board->board.lock();
  ASSERT_EQ((*board)->items.size(), 1u);
  EXPECT_EQ((*board)->items[0].status, ItemStatus::waiting);
  // One past the number in `w+7`, so the next number doesn't repeat one already on the board.
  EXPECT_EQ((*board)->next_number, 8u);
  EXPECT_TRUE(state.board->problem->starts_with("line 3 of " + (dir / "board.jsonl").string()))
      << *state.board->problem;

  EXPECT_EQ(**state.conduct->paused.lock(), (std::map<std::string, Pause>{{"shop", Pause{5, "Ana"}}}));
  EXPECT_EQ(**state.conduct->quiet.lock(), (std::set<std::string>{"a", "b"}));
}

TEST(Conduct, AnythingWrongGivesNothingPausedAndNothingQuiet) {
  EXPECT_EQ(read_conduct(R"({"quiet":["a"]})").quiet, std::vector<std::string>{"a"});
  // A pause is also written as its time and who paused, in that order.
  EXPECT_EQ(read_conduct(R"({"paused":{"shop":[5,"Ana"],"blog":{"at":6,"by":"Bo"}}})").paused,
            (std::map<std::string, Pause>{{"blog", Pause{6, "Bo"}}, {"shop", Pause{5, "Ana"}}}));
  // One bad part discards the whole text: a null value, a repeated key, a pause without its time
  // or its name, anything after the object, and cut-off or empty input.
  for (std::string_view bad :
       {R"({"paused":null})", R"({"quiet":null})", R"({"quiet":["a"],"quiet":["b"]})", R"({"paused":{"p":{"by":"x"}}})",
        R"({"paused":{"p":[5]}})", R"({"quiet":["a"]} {})", "[", ""}) {
    EXPECT_EQ(read_conduct(bad), Conduct{}) << bad;
  }
}

}  // namespace
}  // namespace morvik::ide
