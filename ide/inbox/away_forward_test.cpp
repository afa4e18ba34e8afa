// Questions raised while the person is away reach the chat they read, or wait on the step-away's
// list until they can, and the asking agent is told which.

#include "ide/inbox/away_forward.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/sessions/message_queue.hpp"

namespace morvik::ide {
namespace {

using away::AwayReach;

// Keeps the away record and the inbox file in one data folder. The destructor empties the session
// registry, so sessions added by a test are not left in it.
struct AwayRig : test::InboxRig {
  std::filesystem::path data_folder = dir / "data";

  AwayRig() {
    // The folder has to exist before the inbox is loaded from it and before step_away writes a
    // record there.
    std::filesystem::create_directories(data_folder);
    inbox = load_inbox(data_folder / "inbox.jsonl");
  }
  ~AwayRig() { registry().lock_anyway()->clear(); }

  // Replaces the step-away but keeps the unfiled list, so a test can change the reach halfway. A
  // new Away has no `back`, which makes the person away again.
  void step_away(AwayReach reach, std::optional<std::uint64_t> back_at = std::nullopt) {
    Kept kept = read_away(data_folder);
    kept.away = away::Away{.at = now_secs(), .back_at = back_at, .reach = reach};
    ASSERT_TRUE(write_away(data_folder, kept));
  }

  // `live` is left at its default, and the filing tests depend on that default being true, because
  // live_main_orchestrator skips sessions that are not live.
  Session add_session(std::string id, std::string label, SessionRole role,
                      std::optional<OrchestratorLevel> level = std::nullopt) {
    Session s;
    s.id = std::move(id);
    s.label = std::move(label);
    s.role = role;
    s.level = level;
    registry().lock_anyway()->push_back(s);
    return s;
  }

  // The cost text is what card_holds later reads, so passing one here is what puts an "It holds"
  // line into the message.
  std::string raise(const Session& asking, std::string question, std::optional<std::string> cost = std::nullopt) {
    Stored card = new_inbox_card(*inbox, asking, "question", std::move(question), std::nullopt, std::nullopt, 1);
    card.cost = {true, std::move(cost)};
    return push_inbox_card(*inbox, std::move(card))->id;
  }

  // Reads the record back from disk, so the tests see what was written, in list order.
  std::vector<std::string> unfiled_cards() {
    std::vector<std::string> cards;
    for (const auto& entry : read_away(data_folder).unfiled) cards.push_back(entry.card);
    return cards;
  }

  // Joins sender and text with "|", so one comparison checks both.
  std::vector<std::string> chat(std::string_view id) {
    std::vector<std::string> texts;
    for (const QueuedWords& words : pending_session_words(*context, id)) texts.push_back(words.from + "|" + words.text);
    return texts;
  }
};

// The steps share one rig and build on each other: the card listed while no main chat runs is
// still expected on the list at the end.
TEST(AwayForward, TheAskingAgentIsToldWhatBecameOfItsQuestion) {
  AwayRig rig;
  const Session helper = rig.add_session("s2", "Helper 2", SessionRole::agent);
  const std::string card = rig.raise(helper, "Drop the old table?");

  // Not away: nothing is said and nothing is listed.
  EXPECT_EQ(away_card_forward_text(*rig.inbox_reach(), helper, card, "Drop the old table?", "Keep it"), "");

  // With this reach the default is still quoted to the agent, but the card must not be listed.
  rig.step_away(AwayReach::needs_you);
  EXPECT_EQ(away_card_forward_text(*rig.inbox_reach(), helper, card, "Drop the old table?", "Keep it"),
            " The person is away and didn't say until when. Carry on with your stated default (\"Keep it\") unless it "
            "can't be undone; their answer comes later. It waits in Needs you for when they're back.");
  EXPECT_TRUE(rig.unfiled_cards().empty());

  // Nobody runs the main chat: the card is listed once however often it is forwarded, and a default
  // of only spaces counts as none.
  rig.step_away(AwayReach::main_chat);
  // The second round meets the card already on the list, which exercises the duplicate check in
  // list_unfiled.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(away_card_forward_text(*rig.inbox_reach(), helper, card, "Drop the old table?", "   "),
              " The person is away and didn't say until when. State a default (`suggested`) so the work can go on, or "
              "work on something else meanwhile; anything that can't be undone waits for them. The main orchestrator "
              "isn't running, so it waits in Needs you.");
  EXPECT_EQ(rig.unfiled_cards(), std::vector<std::string>{card});
  EXPECT_EQ(read_away(rig.data_folder).unfiled[0].who, "Helper 2");

  // The main orchestrator asking itself is never sent its own question.
  const Session main_chat = rig.add_session("s1", "Main", SessionRole::orchestrator, OrchestratorLevel::main);
  // Here the asker's id equals the live main orchestrator's id, so the answer ends after the
  // advice and says nothing about filing.
  const std::string own = rig.raise(main_chat, "Which release?");
  EXPECT_EQ(away_card_forward_text(*rig.inbox_reach(), main_chat, own, "Which release?", "1.2"),
            " The person is away and didn't say until when. Carry on with your stated default (\"1.2\") unless it "
            "can't be undone; their answer comes later.");
  EXPECT_TRUE(rig.chat("s1").empty());

  // Filed: the message says who asks, the default and what waiting holds up.
  const std::string filed = rig.raise(helper, "Rename the bucket?", std::string("the deploy waits"));
  // The spaces around "Yes" must be gone in the message, which is compared in full below.
  EXPECT_TRUE(away_card_forward_text(*rig.inbox_reach(), helper, filed, "Rename the bucket?", " Yes ")
                  .ends_with(" It is filed in the main chat they read, as well as Needs you."));
  const auto chat = rig.chat("s1");
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0], "the IDE|For the person (away and didn't say until when; they read this chat): Helper 2 asks (" +
                         filed +
                         "): Rename the bucket?\n"
                         "Default: Yes\n"
                         "It holds: the deploy waits\n"
                         "It stays in Needs you too. If they answer it here, pass their answer on with persons_control "
                         "(act answer, card " +
                         filed +
                         "), quoting their own message; if they say to decide for them, add decide_for_me and the "
                         "default is pressed.");
  // Adding a main session does not send listed cards by itself, so the first card is still there.
  // Neither the orchestrator's own question nor the filed one was added.
  EXPECT_EQ(rig.unfiled_cards(), std::vector<std::string>{card});
}

TEST(AwayForward, ListedCardsAreFiledInOrderOnceTheMainChatRunsAndDroppedOnceAnswered) {
  AwayRig rig;
  const Session helper = rig.add_session("s2", "Helper 2", SessionRole::agent);
  // An hour is 3600 seconds, below the 69120 from which utc_time_phrase adds a day count. The
  // phrase therefore stays the same when it is worked out again later in the test.
  const std::uint64_t back_at = now_secs() + 3600;
  rig.step_away(AwayReach::main_chat, back_at);
  std::vector<std::string> cards;
  for (const char* q : {"First?", "Second?", "Third?"}) {
    cards.push_back(rig.raise(helper, q));
    (void)away_card_forward_text(*rig.inbox_reach(), helper, cards.back(), q, std::nullopt);
  }
  ASSERT_EQ(rig.unfiled_cards(), cards);
  // Answers the middle card while it is listed, so the next pass has to skip it and keep the other
  // two in order.
  ASSERT_TRUE(answer_inbox_card(*rig.inbox, nullptr, cards[1], "yes", 2));

  // Still nobody to file to: the list stays as it was.
  forward_cards_while_away(*rig.inbox_reach());
  // The pass took all three cards off the list; the first and third went back on because no main
  // chat runs, and the answered one did not.
  EXPECT_EQ(rig.unfiled_cards(), (std::vector<std::string>{cards[0], cards[2]}));

  // The main orchestrator comes up: a helper starting again files nothing, the main chat does.
  const Session main_chat = rig.add_session("s1", "Main", SessionRole::orchestrator, OrchestratorLevel::main);
  // The main chat is already running here, so only the check on the resumed session's role and
  // level keeps the list untouched.
  after_session_resumed(*rig.inbox_reach(), helper);
  EXPECT_EQ(rig.unfiled_cards().size(), 2u);
  after_session_resumed(*rig.inbox_reach(), main_chat);
  EXPECT_TRUE(rig.unfiled_cards().empty());
  const auto chat = rig.chat("s1");
  ASSERT_EQ(chat.size(), 2u);
  const std::string until = "until about " + utc_time_phrase(back_at, now_secs());
  // "It stays" directly after the question shows that a card without default or cost gets neither
  // of those lines.
  EXPECT_TRUE(chat[0].starts_with("the IDE|For the person (away " + until + "; they read this chat): Helper 2 asks (" +
                                  cards[0] + "): First?\nIt stays"))
      << chat[0];
  EXPECT_NE(chat[1].find("(" + cards[2] + "): Third?"), std::string::npos) << chat[1];

  // Back at the desk: what was still listed is dropped without a message.
  rig.registry().lock_anyway()->clear();
  const std::string late = rig.raise(helper, "Fourth?");
  (void)away_card_forward_text(*rig.inbox_reach(), helper, late, "Fourth?", std::nullopt);
  Kept kept = read_away(rig.data_folder);
  ASSERT_EQ(kept.unfiled.size(), 1u);
  // Setting `back` ends the step-away while leaving the card on the list.
  kept.away->back = now_secs();
  ASSERT_TRUE(write_away(rig.data_folder, kept));
  // A live main chat is available again, so an empty chat below can only mean that the person's
  // return dropped the card.
  rig.add_session("s3", "Main", SessionRole::orchestrator, OrchestratorLevel::main);
  forward_cards_while_away(*rig.inbox_reach());
  EXPECT_TRUE(rig.unfiled_cards().empty());
  EXPECT_TRUE(rig.chat("s3").empty());
}

}  // namespace
}  // namespace morvik::ide
