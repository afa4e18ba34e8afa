// Offered decisions set aside as notes, gates or plan items, and the clauses their changes drop.

#include "ide/inbox/offered_decisions.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_test_support.hpp"

namespace morvik::ide {
namespace {

// A desk with an inbox loaded from its own data folder, which has to exist first. offer() pushes a
// capture card that supersedes D-7 and returns its id. Its session id is empty, so the code under
// test skips delivery to a session.
struct OfferRig {
  test::InboxRig desk;
  OfferRig() {
    std::filesystem::create_directories(desk.context->data_folder);
    desk.inbox = load_inbox(desk.context->data_folder / "inbox.jsonl");
  }
  std::string offer(std::vector<Dropped> dropped = {}) {
    CaptureOffer o;
    o.repository_path = "/r/shop";
    o.repository_name = "shop";
    o.capture = Capture{"decision", "said", "Prices include tax", "", "", "D-7"};
    o.class_word = "ledger";
    o.dropped = std::move(dropped);
    Stored card = new_inbox_card(*desk.inbox, Session{.id = "", .label = "Helper"}, "capture", "Record this?", o,
                                 std::nullopt, 1);
    return push_inbox_card(*desk.inbox, card)->id;
  }
};

TEST(OfferedDecisions, ANoteGateOrPlanItemIsAnsweredAsSuchAndNoted) {
  OfferRig rig;
  // No card exists yet, so getting the word error rather than the missing card error shows that
  // the word is checked first.
  EXPECT_EQ(answer_not_a_decision(*rig.desk.inbox_reach(), "q1", "wish").error(),
            "It is a note, a gate or a plan item.");
  // The empty word passes as a note, which lets the call reach the card lookup.
  EXPECT_EQ(answer_not_a_decision(*rig.desk.inbox_reach(), "q9", "").error(), "there is no card q9");
  const std::string id = rig.offer();
  // The padding checks that the word is trimmed before it is matched.
  const auto card = answer_not_a_decision(*rig.desk.inbox_reach(), id, " gate ");
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->answer, "Not a decision: this is a gate: Prices include tax");
  EXPECT_TRUE(card->by_person);
  EXPECT_EQ(answer_not_a_decision(*rig.desk.inbox_reach(), id, "note").error(), id + " is answered already.");
  const auto noted = rig.desk.events_of_kind("noted");
  // Still one event after the second attempt, so a refused answer logs nothing.
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0]["summary"], "Kept as a gate, not a decision: Prices include tax");
  EXPECT_EQ(noted[0]["repository"], "/r/shop");
}

TEST(OfferedDecisions, AClauseIsDroppedKeptOnACardOfItsOwnOrTakenBack) {
  OfferRig rig;
  const std::string id = rig.offer({{"Ship on Fridays", std::nullopt}, {"Two reviewers", std::nullopt}});
  // With two clauses, index 2 is the first one out of range, and the message counts from one.
  EXPECT_EQ(settle_clause(*rig.desk.inbox_reach(), id, 2, "drop").error(), id + " has no dropped clause 3.");
  EXPECT_EQ(settle_clause(*rig.desk.inbox_reach(), id, 0, "keep").error(),
            "A dropped clause is dropped, kept as its own decision, or taken back, not \"keep\".");

  ASSERT_TRUE(settle_clause(*rig.desk.inbox_reach(), id, 0, "drop"));
  EXPECT_EQ(find_inbox_card(*rig.desk.inbox, id)->capture->dropped[0].settled, "drop");
  ASSERT_TRUE(settle_clause(*rig.desk.inbox_reach(), id, 0, "undo"));
  // Taking a clause back clears the settlement altogether instead of storing a word for it.
  EXPECT_FALSE(find_inbox_card(*rig.desk.inbox, id)->capture->dropped[0].settled);

  const auto kept = settle_clause(*rig.desk.inbox_reach(), id, 1, "companion");
  ASSERT_TRUE(kept) << kept.error();
  // Cutting the 10 characters of "companion:" leaves the new card's id.
  const std::string companion_id = kept->capture->dropped[1].settled->substr(10);
  const auto companion = find_inbox_card(*rig.desk.inbox, companion_id);
  ASSERT_TRUE(companion);
  EXPECT_EQ(companion->question, "Keep this decision in shop?");
  EXPECT_EQ(companion->capture->capture.now, "Two reviewers");
  EXPECT_EQ(companion->capture->capture.product_said, "Keeps a clause of D-7 that its change (" + id + ") drops.");
  // The companion starts as a copy of the first card, so this checks that it is open for an answer
  // of its own.
  EXPECT_FALSE(companion->answer);
  EXPECT_EQ(settle_clause(*rig.desk.inbox_reach(), id, 1, "companion").error(), "That clause is settled already.");
  // A kept clause cannot be taken back from the first card, and the refusal names the card to
  // answer instead.
  EXPECT_EQ(settle_clause(*rig.desk.inbox_reach(), id, 1, "undo").error(),
            "It is offered as its own decision on " + companion_id + ": answer it there.");
  EXPECT_FALSE(find_inbox_card(*rig.desk.inbox, id)->answer) << "settling clauses never answers the card";
}

}  // namespace
}  // namespace morvik::ide
