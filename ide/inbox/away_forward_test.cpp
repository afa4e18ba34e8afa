// Questions raised while the person is away reach the chat they read, or wait on the step-away's
// list until they can, and the asking agent is told which.

#include "ide/inbox/away_forward.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/app/main_state_test_support.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/sessions/message_queue.hpp"

namespace morvik::ide {
namespace {

using away::AwayReach;

struct AwayRig {
  test::MainStateRig desk;
  MainState& main = *desk.main;

  AwayRig() {
    std::filesystem::create_directories(desk.dir / "data");
    main.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
  }
  ~AwayRig() { desk.registry().lock_anyway()->clear(); }

  void step_away(AwayReach reach, std::optional<std::uint64_t> back_at = std::nullopt) {
    Kept kept = read_away(main.data_folder);
    kept.away = away::Away{.at = now_secs(), .back_at = back_at, .reach = reach};
    ASSERT_TRUE(write_away(main.data_folder, kept));
  }

  Session add_session(std::string id, std::string label, SessionRole role,
                      std::optional<OrchestratorLevel> level = std::nullopt) {
    Session s;
    s.id = std::move(id);
    s.label = std::move(label);
    s.role = role;
    s.level = level;
    desk.registry().lock_anyway()->push_back(s);
    return s;
  }

  std::string raise(const Session& asking, std::string question, std::optional<std::string> cost = std::nullopt) {
    Stored card = new_inbox_card(*main.inbox, asking, "question", std::move(question), std::nullopt, std::nullopt, 1);
    card.cost = {true, std::move(cost)};
    return push_inbox_card(*main.inbox, std::move(card))->id;
  }

  std::vector<std::string> unfiled_cards() {
    std::vector<std::string> cards;
    for (const auto& entry : read_away(main.data_folder).unfiled) cards.push_back(entry.card);
    return cards;
  }

  std::vector<std::string> chat(std::string_view id) {
    std::vector<std::string> texts;
    for (const QueuedWords& words : pending_session_words(*main.sessions_context, id))
      texts.push_back(words.from + "|" + words.text);
    return texts;
  }
};

TEST(AwayForward, TheAskingAgentIsToldWhatBecameOfItsQuestion) {
  AwayRig rig;
  const Session helper = rig.add_session("s2", "Helper 2", SessionRole::agent);
  const std::string card = rig.raise(helper, "Drop the old table?");

  // Not away: nothing is said and nothing is listed.
  EXPECT_EQ(
      away_card_forward_text(*make_inbox_reach(rig.main.shared()), helper, card, "Drop the old table?", "Keep it"), "");

  rig.step_away(AwayReach::needs_you);
  EXPECT_EQ(
      away_card_forward_text(*make_inbox_reach(rig.main.shared()), helper, card, "Drop the old table?", "Keep it"),
      " The person is away and didn't say until when. Carry on with your stated default (\"Keep it\") unless it "
      "can't be undone; their answer comes later. It waits in Needs you for when they're back.");
  EXPECT_TRUE(rig.unfiled_cards().empty());

  // Nobody runs the main chat: the card is listed once however often it is forwarded, and a default
  // of only spaces counts as none.
  rig.step_away(AwayReach::main_chat);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(away_card_forward_text(*make_inbox_reach(rig.main.shared()), helper, card, "Drop the old table?", "   "),
              " The person is away and didn't say until when. State a default (`suggested`) so the work can go on, or "
              "work on something else meanwhile; anything that can't be undone waits for them. The main orchestrator "
              "isn't running, so it waits in Needs you.");
  EXPECT_EQ(rig.unfiled_cards(), std::vector<std::string>{card});
  EXPECT_EQ(read_away(rig.main.data_folder).unfiled[0].who, "Helper 2");

  // The main orchestrator asking itself is never sent its own question.
  const Session main_chat = rig.add_session("s1", "Main", SessionRole::orchestrator, OrchestratorLevel::main);
  const std::string own = rig.raise(main_chat, "Which release?");
  EXPECT_EQ(away_card_forward_text(*make_inbox_reach(rig.main.shared()), main_chat, own, "Which release?", "1.2"),
            " The person is away and didn't say until when. Carry on with your stated default (\"1.2\") unless it "
            "can't be undone; their answer comes later.");
  EXPECT_TRUE(rig.chat("s1").empty());

  // Filed: the message says who asks, the default and what waiting holds up.
  const std::string filed = rig.raise(helper, "Rename the bucket?", std::string("the deploy waits"));
  EXPECT_TRUE(away_card_forward_text(*make_inbox_reach(rig.main.shared()), helper, filed, "Rename the bucket?", " Yes ")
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
  EXPECT_EQ(rig.unfiled_cards(), std::vector<std::string>{card});
}

TEST(AwayForward, ListedCardsAreFiledInOrderOnceTheMainChatRunsAndDroppedOnceAnswered) {
  AwayRig rig;
  const Session helper = rig.add_session("s2", "Helper 2", SessionRole::agent);
  const std::uint64_t back_at = now_secs() + 3600;
  rig.step_away(AwayReach::main_chat, back_at);
  std::vector<std::string> cards;
  for (const char* q : {"First?", "Second?", "Third?"}) {
    cards.push_back(rig.raise(helper, q));
    (void)away_card_forward_text(*make_inbox_reach(rig.main.shared()), helper, cards.back(), q, std::nullopt);
  }
  ASSERT_EQ(rig.unfiled_cards(), cards);
  ASSERT_TRUE(answer_inbox_card(*rig.main.inbox, nullptr, cards[1], "yes", 2));

  // Still nobody to file to: the list stays as it was.
  forward_cards_while_away(*make_inbox_reach(rig.main.shared()));
  EXPECT_EQ(rig.unfiled_cards(), (std::vector<std::string>{cards[0], cards[2]}));

  // The main orchestrator comes up: a helper starting again files nothing, the main chat does.
  const Session main_chat = rig.add_session("s1", "Main", SessionRole::orchestrator, OrchestratorLevel::main);
  after_session_resumed(*make_inbox_reach(rig.main.shared()), helper);
  EXPECT_EQ(rig.unfiled_cards().size(), 2u);
  after_session_resumed(*make_inbox_reach(rig.main.shared()), main_chat);
  EXPECT_TRUE(rig.unfiled_cards().empty());
  const auto chat = rig.chat("s1");
  ASSERT_EQ(chat.size(), 2u);
  const std::string until = "until about " + utc_time_phrase(back_at, now_secs());
  EXPECT_TRUE(chat[0].starts_with("the IDE|For the person (away " + until + "; they read this chat): Helper 2 asks (" +
                                  cards[0] + "): First?\nIt stays"))
      << chat[0];
  EXPECT_NE(chat[1].find("(" + cards[2] + "): Third?"), std::string::npos) << chat[1];

  // Back at the desk: what was still listed is dropped without a message.
  rig.desk.registry().lock_anyway()->clear();
  const std::string late = rig.raise(helper, "Fourth?");
  (void)away_card_forward_text(*make_inbox_reach(rig.main.shared()), helper, late, "Fourth?", std::nullopt);
  Kept kept = read_away(rig.main.data_folder);
  ASSERT_EQ(kept.unfiled.size(), 1u);
  kept.away->back = now_secs();
  ASSERT_TRUE(write_away(rig.main.data_folder, kept));
  rig.add_session("s3", "Main", SessionRole::orchestrator, OrchestratorLevel::main);
  forward_cards_while_away(*make_inbox_reach(rig.main.shared()));
  EXPECT_TRUE(rig.unfiled_cards().empty());
  EXPECT_TRUE(rig.chat("s3").empty());
}

// Starting the main orchestrator from the window files what was listed while it was not running.
TEST(AwayForward, TheMainOrchestratorStartedFromTheWindowHearsTheListedQuestions) {
  testing::TempDir dir;
  testing::isolate_git();
  testing::FakeAgents agents;
  agents.set_scenario("", "sleep 30\n");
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
  kept.away = away::Away{.at = now_secs()};
  kept.unfiled = {{card->id, "Helper 1", std::nullopt}};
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
  EXPECT_TRUE(read_away(main.data_folder).unfiled.empty());
  for (const Session& s : sessions_snapshot(*main.sessions)) (void)stop_session_terminal(*main.terminals, s.id);
  EXPECT_TRUE(test::eventually([&] {
    for (const Session& s : sessions_snapshot(*main.sessions))
      if (s.live) return false;
    return true;
  }));
}

}  // namespace
}  // namespace morvik::ide
