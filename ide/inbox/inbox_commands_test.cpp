// Answers from the inbox reach a real terminal: a scripted agent draws a menu or an input box and
// logs every byte it receives.

#include "ide/inbox/inbox_commands.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/inbox/inbox_screen_cards.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/loop/scripted_loop_test.hpp"
#include "ide/screens/screen_watch.hpp"
#include "ide/screens/screens_context.hpp"
#include "ide/terminal/terminal_launch.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

// A frame drawn like the agent's own input box holding words nobody typed through the program, the
// cursor left after them.
std::string foreign_box(std::string_view words) {
  const std::string rule = "──────────────────────────────────────────";
  std::string line = "│ > " + std::string(words);
  // Pads to a fixed width by bytes, so `words` must be single-byte characters and at most 40 of
  // them; a longer text would wrap the unsigned subtraction round to a huge count.
  line += std::string(43 - 3 - words.size(), ' ') + "│";
  // The frame ends on the shortcuts line, so the cursor goes up two rows to the words. Columns
  // count from 1 and the words start at column 5, after the border and prompt: 14 characters leave
  // the cursor at column 19.
  return "╭" + rule + "╮\r\n" + line + "\r\n╰" + rule + "╯\r\n  ? for shortcuts\x1b[2A\x1b[" +
         std::to_string(5 + words.size()) + "G";
}

// Joins the shared inbox rig to scripted agents in real terminals. Each test builds its own, so
// cards, sessions and files do not leak from one to another.
struct AgentRig {
  test::InboxRig desk;

  AgentRig() {
    // Loads the store from a file in the rig's own folder and gives it the rig's event log, so
    // answers run with a real store and log behind them.
    desk.inbox = load_inbox(desk.dir / "data" / "inbox.jsonl");
    attach_event_log(*desk.inbox, desk.context->events.get());
  }

  // A Claude Code session running the scripted agent, which draws `screen` and then plays `then`:
  // by default it logs the bytes typed into it for a while.
  testing::FakeAgentRun running(const std::string& id, const std::string& screen,
                                const std::string& then = "keys 20\n") {
    Session s;
    s.id = id;
    s.agent = AgentKind::claude;
    s.label = "Helper · " + id;
    s.repo_path = desk.dir.path().string();
    // Written before the agent starts, because the script's first step draws from this file.
    testing::write_file(desk.dir / (id + ".screen"), screen);
    return desk.run_scripted_claude(s, "draw " + (desk.dir / (id + ".screen")).string() + "\n" + then);
  }
  // Polls, since the agent is a separate process that draws in its own time. Tests wait on this
  // before they act, or they would read a screen that is still blank.
  bool shows(std::string_view id, std::string_view text) {
    return test::eventually([&] {
      const auto screen = screen_tail_text(*desk.context->terminals, id);
      return screen && screen->find(text) != std::string::npos;
    });
  }
  std::vector<Stored> cards() { return inbox_items_sorted(*desk.inbox); }
};

// Follows one menu from the screen to a card and back to keys: the watcher raises the card, a
// wrong option is refused, the right one is typed, and a second answer is turned away.
TEST(InboxAnswer, AChosenOptionArrivesAsTheExactKeysAndOnlyOnce) {
  AgentRig rig;
  const auto screens = testing::source_dir() / "ide" / "terminal" / "testdata" / "screens";
  // The agent takes its answer and leaves the menu for its transcript.
  const auto run = rig.running("s1", testing::read_file(screens / "claude_permission.screen"),
                               "menu 20\nsay \\033[2J\\033[Hdone\nsleep 20\n");
  ASSERT_TRUE(rig.shows("s1", "Tab to amend"));
  ScreensContext watched = screens_context(*rig.desk.context, rig.desk.away, rig.desk.inbox);
  // One round of watching is what turns the menu on the screen into a card; no card is pushed by
  // hand here.
  screen_watch_round(watched);
  ASSERT_EQ(rig.cards().size(), 1u);
  const Stored card = rig.cards()[0];
  ASSERT_EQ(card.kind, "choice");
  // The third option is used below, so a menu with fewer must stop the test before it is indexed.
  ASSERT_GE(card.choices.size(), 3u);

  // The refused option comes first, to show that it leaves the card open for the valid answer
  // after it.
  EXPECT_EQ(answer_card(*rig.desk.inbox_reach(), card.id, "Something else", std::nullopt).error(),
            "\"Something else\" is not one of its options.");
  const auto answered = answer_card(*rig.desk.inbox_reach(), card.id, card.choices[2], std::nullopt);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->answer, card.choices[2]);
  EXPECT_TRUE(answered->by_person);
  // Seven bytes are two Down arrows of three bytes each and one Enter. The third choice is at
  // position 2, hence two steps down from the first.
  ASSERT_TRUE(test::eventually([&] { return run.keys().size() >= 7; }));
  EXPECT_EQ(run.keys(), "\x1b[B\x1b[B\r");
  EXPECT_EQ(answer_card(*rig.desk.inbox_reach(), card.id, card.choices[0], std::nullopt).error(),
            "That has already been answered, so nothing was sent.");
  // Keys that should not come cannot be waited for, so the test gives stray ones time to arrive
  // and then checks that the log has not grown.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run.keys(), "\x1b[B\x1b[B\r") << "a second answer types nothing";
}

// The card is pushed by hand while the agent shows an empty input box, so the session is live and
// the option valid, and the missing menu is the one thing that can stop the answer.
TEST(InboxAnswer, AMenuNoLongerOnItsScreenIsNotAnsweredAndTheCardSaysWhoIsNotShowingIt) {
  AgentRig rig;
  const auto run = rig.running("s1", foreign_box(""));
  ASSERT_TRUE(rig.shows("s1", "? for shortcuts"));
  Stored menu;
  menu.id = "q1";
  menu.kind = "choice";
  menu.from_session = "s1";
  menu.from_label = "Helper · s1";
  menu.question = "Run the tests?";
  menu.choices = {"Yes", "No"};
  ASSERT_TRUE(push_inbox_card(*rig.desk.inbox, menu));

  EXPECT_EQ(answer_card(*rig.desk.inbox_reach(), "q1", "Yes", std::nullopt).error(),
            "Helper · s1 isn't showing this question on its screen now, so nothing was sent. The card stays until "
            "it is answered or its question goes.");
  // Nothing was typed, so the card must stay open; an answer recorded here would claim something
  // the agent never received.
  EXPECT_FALSE(rig.cards()[0].answer);
  EXPECT_EQ(run.keys(), "");
}

TEST(InboxAnswer, WordsBehindAForeignBoxWaitOnOneUnsentCardUntilThePersonClearsIt) {
  AgentRig rig;
  const auto run = rig.running("s1", foreign_box("half a thought"));
  ASSERT_TRUE(rig.shows("s1", "half a thought"));
  // Makes sure the program recognises the drawn frame as an input box before anything is
  // delivered, or the outcomes below would be testing another road.
  ASSERT_TRUE(session_input_box(*rig.desk.context, "s1"));

  // Two deliveries, to show that the second adds to the kept messages (count 1, then 2) while the
  // card stays a single one.
  for (std::size_t n = 1; n <= 2; ++n) {
    const auto kept = deliver_to_session(*rig.desk.inbox_reach(), "s1", "the IDE", "note " + std::to_string(n));
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->outcome, DeliveryOutcome::waiting_behind_box);
    EXPECT_EQ(kept->count, n);
  }
  const auto cards = rig.cards();
  ASSERT_EQ(cards.size(), 1u) << "one card, refreshed";
  EXPECT_EQ(cards[0].kind, "unsent");
  EXPECT_EQ(cards[0].question,
            "Helper · s1 has words in its box that haven't been sent, so messages for it are waiting.");
  EXPECT_EQ(cards[0].detail,
            "In its box: “half a thought”\nThe IDE has no record of who typed them. Nothing is "
            "typed onto them: the message waits until the box is clear.");
  EXPECT_EQ(cards[0].choices, (std::vector<std::string>{"Send theirs first", "Clear it", "Leave it"}));
  EXPECT_EQ(pending_session_words(*rig.desk.context, "s1").size(), 2u);
  EXPECT_EQ(pending_session_words(*rig.desk.context, "s1")[0].from, "the IDE");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(run.keys(), "") << "nothing is typed onto their words";

  // Reads the count under the screen's lock, as the terminal is in use by other threads. It is
  // called before and after the answer to measure the difference.
  const auto person_writes = [&] {
    const auto screen = find_terminal(*rig.desk.context->terminals, "s1");
    auto guard = (*screen)->lock();
    return (**guard).person_writes;
  };
  const std::uint64_t before = person_writes();
  const auto cleared = answer_card(*rig.desk.inbox_reach(), cards[0].id, "Clear it", Pressed{"option", "clear"});
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(cleared->answered_how, "option");
  ASSERT_TRUE(test::eventually([&] { return run.keys().size() >= 16; }));
  EXPECT_EQ(run.keys(), std::string(16, '\x7f')) << "one DEL a character, and two more";
  // Sixteen keys raise the count by one, because answer_unsent notes the person's input once for
  // the whole write.
  EXPECT_EQ(person_writes(), before + 1) << "the keys typed for the person count as the person's input";
}

// Uses a session that has ended throughout, so no terminal is needed and each answer shows what
// remains when delivery is impossible.
TEST(InboxAnswer, PlainAnswersAndDeclinesReachTheAskingSessionOrSayWhyNot) {
  AgentRig rig;
  Session ended{.id = "gone", .label = "Old helper"};
  ended.live = false;
  rig.desk.context->sessions->lock_anyway()->push_back(ended);
  auto question = add_inbox_card(*rig.desk.inbox, ended, "question", "Ship it?", std::nullopt, std::nullopt, 1);
  ASSERT_TRUE(question);
  // Nobody to tell: the answer is kept and nothing fails.
  const auto answered = answer_card(*rig.desk.inbox_reach(), question->id, "yes", Pressed{"later", std::nullopt});
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->answered_how, "later");
  // The button may differ, but the store keeps the first answer and refuses the second.
  EXPECT_EQ(answer_card(*rig.desk.inbox_reach(), question->id, "no", std::nullopt).error(),
            "That has already been answered.");
  EXPECT_EQ(answer_card(*rig.desk.inbox_reach(), "q404", "no", std::nullopt).error(), "there is no question q404");

  Stored looped = new_inbox_card(*rig.desk.inbox, ended, "question", "Which?", std::nullopt, std::nullopt, 1);
  // Carrying a loop's card id sends the answer down the loop's road. No loop is attached in this
  // test, so the telling fails after the recording, which the check on the stored answer confirms.
  looped.card = "loop-7";
  ASSERT_TRUE(push_inbox_card(*rig.desk.inbox, looped));
  EXPECT_TRUE(answer_card(*rig.desk.inbox_reach(), looped.id, "A", std::nullopt)
                  .error()
                  .starts_with("Your answer is recorded, but The orchestrator loop is not running"));
  EXPECT_TRUE(find_inbox_card(*rig.desk.inbox, looped.id)->answer);

  Stored offer = new_inbox_card(*rig.desk.inbox, ended, "change", "Add shop?", std::nullopt, std::nullopt, 1);
  offer.change = StoredChange{.action = "add", .project = "Shop", .name = "web"};
  ASSERT_TRUE(push_inbox_card(*rig.desk.inbox, offer));
  // The asking session has ended, so telling it cannot succeed, yet the decline does. The spaces
  // round the reason are there to be trimmed.
  const auto declined = decline_card(*rig.desk.inbox_reach(), offer.id, "  not now ");
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_EQ(declined->answer, "Not added: web stays out of Shop: not now");
  EXPECT_TRUE(declined->by_person);
  EXPECT_EQ(decline_card(*rig.desk.inbox_reach(), "q404", "").error(), "there is no question q404");
}

// Both sessions are orchestrators, whose messages are kept for their next step rather than typed,
// so what each was told can be read from its pending words without a terminal.
TEST(InboxAnswer, AQuestionAskedOnAHelpersBehalfIsAnsweredToTheHelperToo) {
  AgentRig rig;
  const Session asker{.id = "o1",
                      .role = SessionRole::orchestrator,
                      .project = "Shop",
                      .label = "Orchestrator · Shop",
                      .level = OrchestratorLevel::project};
  const Session seat{.id = "o2",
                     .role = SessionRole::orchestrator,
                     .project = "Shop",
                     .label = "Orchestrator · shop",
                     .level = OrchestratorLevel::repository};
  for (const Session& s : {asker, seat}) rig.desk.context->sessions->lock_anyway()->push_back(s);
  // The question has a second line after "\r\n", so the quote to the helper must lose both the
  // line and the carriage return.
  auto deferred = add_inbox_card(*rig.desk.inbox, asker, "question", "Drop the old API?\r\nNothing calls it now.",
                                 std::nullopt, std::nullopt, 1);
  // A question of the asker's own, absent from the map of deferred cards: its answer must not
  // reach o2.
  auto own = add_inbox_card(*rig.desk.inbox, asker, "question", "Ship it?", std::nullopt, std::nullopt, 1);
  ASSERT_TRUE(deferred && own);
  (**rig.desk.inbox->deferred_cards.lock())[deferred->id] = "o2";
  ASSERT_TRUE(answer_card(*rig.desk.inbox_reach(), deferred->id, "Yes, drop it", std::nullopt));
  ASSERT_TRUE(answer_card(*rig.desk.inbox_reach(), own->id, "Not yet", std::nullopt));
  const auto words = [&](std::string_view id) {
    std::vector<std::string> texts;
    for (const QueuedWords& w : pending_session_words(*rig.desk.context, id)) texts.push_back(w.from + ": " + w.text);
    return texts;
  };
  // The asker hears both answers bare and in the order given; the quoted question is added for the
  // helper alone.
  EXPECT_EQ(words("o1"), (std::vector<std::string>{"the person: Yes, drop it", "the person: Not yet"}));
  // The helper is told which question the words answer.
  EXPECT_EQ(words("o2"), (std::vector<std::string>{"the person: (to “Drop the old API?”) Yes, drop it"}));
}

// Covers three buttons against a scripted loop: an option travels as its id and not its text, a
// draft travels as words, and a loop that refuses still leaves the answer recorded.
TEST(InboxAnswer, AnAnswerToACardTheLoopFiledGoesBackToTheLoop) {
  AgentRig rig;
  // The name in this file is what the loop should receive as the one who answered.
  testing::write_file(rig.desk.dir / "data" / "person.json", R"({"name":"Ann"})");
  std::optional<LoopReply> next = loop_host::LoopAnswer{loop_host::LoopDone{}};
  // Captures `next` by reference, so assigning it later changes what the loop replies to the
  // following call.
  ScriptedLoop loop([&](const loop_host::HostCall&) { return next; });
  loop.attach_to_process();
  // Never added to the registry, which does not matter: for a card the loop filed, answer_plain
  // returns before it looks for a session.
  Session seat{.id = "m1", .role = SessionRole::orchestrator, .label = "Main orchestrator"};
  const auto file = [&](std::string card) {
    Stored filed = new_inbox_card(*rig.desk.inbox, seat, "question", "Which?", std::nullopt, std::nullopt, 1);
    filed.card = std::move(card);
    return push_inbox_card(*rig.desk.inbox, filed)->id;
  };

  const auto picked = answer_card(*rig.desk.inbox_reach(), file("loop-1"), "B", Pressed{"option", "b"});
  ASSERT_TRUE(picked) << picked.error();
  const auto drafted =
      answer_card(*rig.desk.inbox_reach(), file("loop-2"), "Ship it Friday", Pressed{"draft", std::nullopt});
  ASSERT_TRUE(drafted) << drafted.error();
  next = std::unexpected(std::string("No card loop-3 is open."));
  const auto id = file("loop-3");
  EXPECT_EQ(answer_card(*rig.desk.inbox_reach(), id, "later", Pressed{"later", std::nullopt}).error(),
            "Your answer is recorded, but the loop could not be told: No card loop-3 is open.");
  EXPECT_TRUE(find_inbox_card(*rig.desk.inbox, id)->answer);

  const auto calls = loop.calls();
  // The refused answer counts too, since the loop was called and then said no.
  ASSERT_EQ(calls.size(), 3u);
  const auto told = [&](std::size_t i) { return std::get<loop_host::Answer>(calls[i].payload); };
  EXPECT_EQ(calls[0].kind, loop_host::HostCallKind::answer);
  EXPECT_EQ(told(0).card, "loop-1");
  EXPECT_EQ(told(0).by, "Ann");
  EXPECT_EQ(told(0).answer, (loop_host::CardAnswer{loop_host::CardAnswerKind::option, "b"}));
  EXPECT_EQ(told(1).answer, (loop_host::CardAnswer{loop_host::CardAnswerKind::words, "Ship it Friday"}));
  EXPECT_EQ(told(2).answer.kind, loop_host::CardAnswerKind::later);
}

}  // namespace
}  // namespace morvik::ide
