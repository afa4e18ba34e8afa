// Question cards: added, answered once, kept in the inbox file and read back at the next start.

#include "ide/inbox/question_cards.hpp"

#include <gtest/gtest.h>

#include "ide/events/event_log.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// Follows one question from asking to answer across two loads of the same file, with refused calls
// in between to show that they leave no trace.
TEST(QuestionCards, AddedAnsweredOnceAndKeptInTheFile) {
  testing::TempDir dir;
  Stored old;
  // The file already holds q7, so the next card must be numbered q8 rather than start again and
  // clash.
  old.id = "q7";
  old.kind = "question";
  old.question = "old?";
  testing::write_file(dir / "inbox.jsonl", write_stored_card(old) + "\n");
  auto inbox = load_inbox(dir / "inbox.jsonl");
  EventLog events(dir / "events.jsonl");
  int told = 0;
  **inbox->notifier.lock() = [&] { ++told; };
  const Session asking{.id = "s1", .label = "Orchestrator · shop"};

  EXPECT_EQ(add_question_card(*inbox, asking, " \n", std::nullopt, 5).error(), "A question needs words.");
  const auto card = add_question_card(*inbox, asking, " Carry on? ", std::string("Carry on"), 5);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->id, "q8");
  EXPECT_EQ(card->question, "Carry on?");

  EXPECT_EQ(answer_inbox_card(*inbox, &events, "q8", "  ", 6).error(), "An answer needs words.");
  EXPECT_EQ(answer_inbox_card(*inbox, &events, "q99", "yes", 6).error(), "there is no question q99");
  ASSERT_TRUE(answer_inbox_card(*inbox, &events, "q8", "Stop it", 6));
  EXPECT_EQ(answer_inbox_card(*inbox, &events, "q8", "again", 7).error(), "That has already been answered.");
  // One call for the added card and one for its answer; the blank question and the three refused
  // answers notify nobody.
  EXPECT_EQ(told, 2);
  // The log was handed only to the answering calls, so adding the card left no event here.
  ASSERT_EQ(events.recent().size(), 1u);
  EXPECT_EQ(events.recent()[0].kind, "answered");

  // A second load from the same path sees just what reached the file: the old q7 and the answered
  // q8.
  const auto again = load_inbox(dir / "inbox.jsonl");
  EXPECT_FALSE(inbox_load_problem(*again));
  ASSERT_EQ(inbox_items_sorted(*again).size(), 2u);
  const auto kept = find_inbox_card(*again, "q8");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->answer, "Stop it");
  EXPECT_EQ(kept->from_label, "Orchestrator · shop");
}

}  // namespace
}  // namespace morvik::ide
