/*
 * Records three acts against a temporary data folder and reads the log back, covering a project, a
 * repository alone, a name with spaces round it, a blank name and an unknown id.
 */
#include "ide/actions/done_by_hand.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(DoneByHand, TheActedEventNamesThePersonTheActionItsToolAndTheArguments) {
  testing::TempDir dir;
  EventLog log(dir / "events.jsonl");
  testing::write_file(dir / "person.json", R"({"name": " Ann "})");
  record_done_by_hand(log, dir.path(), "Shop", "/src/shop", "checkpoint.create", R"({"label":"Lunch"})");
  // Rewriting the file between the calls shows that the name is read anew for each record. Two
  // blanks trim to nothing, which gives "You" and no `by`.
  testing::write_file(dir / "person.json", R"({"name": "  "})");
  record_done_by_hand(log, dir.path(), std::nullopt, "/src/shop", "history.start", R"({})");
  record_done_by_hand(log, dir.path(), "Shop", std::nullopt, "no.such.action", R"({})");

  const auto events = log.recent();
  // Three calls, two events: the id outside the catalogue left none.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "acted");
  EXPECT_EQ(events[0].summary, "Ann: Checkpoint the project \u2014 done by hand.");
  EXPECT_EQ(events[0].by, "Ann");
  EXPECT_EQ(events[0].project, "Shop");
  EXPECT_EQ(events[0].repository, std::nullopt) << "a project, never both";
  EXPECT_EQ(events[0].payload,
            R"({"action":"checkpoint.create","tool":"checkpoint","arguments":{"label":"Lunch"},"outcome":"done"})");
  EXPECT_EQ(events[1].summary, "You: Start a private history for a plain folder \u2014 done by hand.");
  EXPECT_EQ(events[1].by, std::nullopt);
  EXPECT_EQ(events[1].repository, "/src/shop");
  EXPECT_EQ(events[1].payload, R"({"action":"history.start","tool":null,"arguments":{},"outcome":"done"})");
}

}  // namespace
}  // namespace morvik::ide
