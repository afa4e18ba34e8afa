/*
 * Drives the terminal watch with a made-up clock and checks what it leaves in the inbox, the event
 * log and the agent's terminal. Most tests feed text into an in-memory screen through the rig, run
 * a round or review one session directly, then read the cards and events back. The two that check
 * pressed keys run a scripted agent in a real terminal, so they wait for its screen and its
 * keyboard mode first. The last test calls the text-matching helpers alone.
 */
#include "ide/screens/screen_watch.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ide/accounts/accounts_store.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/inbox/inbox_screen_cards.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/screens/provider_limit.hpp"
#include "ide/screens/screen_choices.hpp"
#include "ide/sessions/person_typed.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/screen_watch_state.hpp"
#include "ide/terminal/terminal_launch.hpp"
#include "ide/terminal/terminal_test_support.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// Rounds are handed this time plus an offset, so a wait of many seconds passes without the test
// sleeping.
const Time t0 = Time(1000s);
constexpr std::string_view k_menu = "Do you want to proceed?\r\n❯ 1. Yes\r\n  2. No\r\n";
// Both escapes are needed: the first erases the display but leaves the cursor where it was, and
// the second takes it to the top left, so that text fed next starts on the first row.
constexpr std::string_view k_clear = "\x1b[2J\x1b[H";

// A sessions' context with an inbox, and agent sessions whose screens the test draws, or that run the
// scripted agent in a real terminal.
struct WatchRig {
  // Declared before the context built from it, so it is destroyed after it; the destructor's body
  // can still reach the sessions here.
  test::InboxRig desk;

  // The inbox and the accounts store have to exist before the last statement, because the screens'
  // context is made from what the desk holds at that moment and its members stay fixed afterwards.
  WatchRig() {
    std::filesystem::create_directories(desk.dir / "data");
    desk.inbox = std::make_shared<InboxStore>();
    desk.inbox->file = desk.dir / "data" / "inbox.jsonl";
    desk.context->accounts =
        std::make_shared<AccountsStore>(desk.dir / "data" / "accounts.json", desk.dir / "accounts");
    screens = screens_context(*desk.context, desk.away, desk.inbox);
  }
  ScreensContext screens;

  // Sessions with nothing running behind them end with the rig.
  ~WatchRig() {
    for (Session& s : *desk.context->sessions->lock_anyway()) {
      // Sessions that run the scripted agent are not in the set and keep their flag, since a real
      // program stands behind them.
      if (drawn_ids.contains(s.id)) s.live = false;
    }
  }
  std::set<std::string> drawn_ids;

  Session add_session(const std::string& id, AgentKind agent) {
    Session s;
    s.id = id;
    s.agent = agent;
    s.label = "Helper · " + id;
    s.repo_path = desk.dir.path().string();
    // The registry gets a copy, so changing the returned session does not change the one the watch
    // sees.
    desk.context->sessions->lock_anyway()->push_back(s);
    return s;
  }
  // A session whose screen shows `output`; nothing runs behind it.
  SharedScreen drawn(const std::string& id, AgentKind agent, std::string_view output) {
    add_session(id, agent);
    drawn_ids.insert(id);
    auto screen = std::make_shared<LockedScreen>(24, 80);
    feed_terminal_screen(*screen, std::string(output));
    (*desk.context->terminals->screens.lock())->insert_or_assign(id, screen);
    // The registry holds this same screen, so text the test feeds into it later is what the next
    // round reads.
    return screen;
  }
  // A session running the scripted claude with `scenario`. A scenario that takes keys takes them for
  // longer than a test can last on a loaded machine: once the agent stops listening and ends, its
  // screen is no longer the one the test drew, and the test would read another.
  testing::FakeAgentRun running(const std::string& id, const std::string& scenario) {
    Session s;
    s.id = id;
    s.agent = AgentKind::claude;
    s.label = "Helper · " + id;
    s.repo_path = desk.dir.path().string();
    // The id stays out of `drawn_ids`, and the session is not added here: the desk's own helper is
    // given it together with the scenario.
    return desk.run_scripted_claude(s, scenario);
  }
  std::vector<Stored> cards() { return inbox_items_sorted(*desk.inbox); }
  std::size_t events_of(std::string_view kind) { return desk.events_of_kind(kind).size(); }
};

TEST(ScreenWatch, WorkingAndWaitingAreToldOnceEachWhileProjectsAreHeld) {
  WatchRig rig;
  const auto screen = rig.drawn("s1", AgentKind::claude, "thinking");
  // Two entries, because the event's payload is expected to carry their number as "queued": 2.
  rig.desk.context->waiting_words.lock_anyway()->operator[]("s1") = {QueuedWords{"the person", "one", 1},
                                                                     QueuedWords{"the person", "two", 2}};
  screen_watch_round(rig.screens, t0);
  feed_terminal_screen(*screen, ".");
  screen_watch_round(rig.screens, t0 + 1s);
  EXPECT_EQ(rig.events_of("agent-waiting"), 0u) << "nothing is measured while no project is held";
  rig.desk.away->held_projects.lock_anyway()->insert("shop");
  // The hold has only just begun, so there is no earlier look to compare with; the screen's change
  // before it must not count as work.
  screen_watch_round(rig.screens, t0 + 2s);  // first look: noted, not told
  feed_terminal_screen(*screen, ".");
  screen_watch_round(rig.screens, t0 + 3s);  // a change: working, not told
  // The last change was seen at 3 s, so this round finds 14 s of stillness and the next one, at 18
  // s, finds 15 s, which is enough. The round at 40 s shows that a longer stillness is not told a
  // second time.
  screen_watch_round(rig.screens, t0 + 17s);
  EXPECT_EQ(rig.events_of("agent-waiting"), 0u) << "still for 14 s only";
  screen_watch_round(rig.screens, t0 + 18s);
  screen_watch_round(rig.screens, t0 + 40s);
  const auto waiting = rig.desk.events_of_kind("agent-waiting");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["summary"], "Helper · s1 finished its step and is waiting.");
  EXPECT_EQ(waiting[0]["payload"], (nlohmann::json{{"state", "waiting"}, {"queued", 2}}));
  // Two changes in two rounds must give one "agent-working" event between them. The check comes
  // after both, so it does not settle which round tells it.
  feed_terminal_screen(*screen, ".");
  screen_watch_round(rig.screens, t0 + 41s);
  feed_terminal_screen(*screen, ".");
  screen_watch_round(rig.screens, t0 + 42s);
  EXPECT_EQ(rig.events_of("agent-working"), 1u);
  EXPECT_EQ(rig.events_of("agent-waiting"), 1u);
}

TEST(ScreenWatch, AMenuIsOneCardUntilItGoesAndThenSaysWhoAnswered) {
  // Both runs see the same menu come and go; only the note that the person typed differs, and it
  // decides how the card is closed.
  for (const bool person_typed : {false, true}) {
    WatchRig rig;
    const auto screen = rig.drawn("s1", AgentKind::claude, std::string("● Reading\r\n") + std::string(k_menu));
    screen_watch_round(rig.screens, t0);
    // A blank changes the screen but not the menu, so the second round has a reason to look again
    // and must still find the card it already raised.
    feed_terminal_screen(*screen, " ");
    screen_watch_round(rig.screens, t0 + 500ms);
    auto cards = rig.cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].kind, "choice");
    EXPECT_EQ(cards[0].question, "Do you want to proceed?");
    // The options lose their "1. " and "2. " numbering on the card, and the suggested one is the
    // entry the pointer stands on.
    EXPECT_EQ(cards[0].choices, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(cards[0].suggested, "Yes");
    EXPECT_EQ(rig.desk.events_of_kind("asked").at(0)["summary"],
              "Helper · s1's own menu asks: Do you want to proceed?");
    // Noted before the menu goes, so that the watch can credit the person when it later closes the
    // card.
    if (person_typed) note_person_typed(*screen);
    feed_terminal_screen(*screen, std::string(k_clear) + "done");
    // This round is the first to miss the menu. At 2 s it has been missing for 1 s and the card
    // stays open; at 3 s it has been missing for 2 s and the card is closed. A menu that vanishes
    // briefly while the screen is redrawn therefore keeps its card.
    screen_watch_round(rig.screens, t0 + 1s);
    screen_watch_round(rig.screens, t0 + 2s);
    EXPECT_FALSE(rig.cards()[0].answer) << "missing for 1 s";
    screen_watch_round(rig.screens, t0 + 3s);
    cards = rig.cards();
    ASSERT_EQ(cards.size(), 1u);
    ASSERT_TRUE(cards[0].answer);
    if (person_typed) {
      EXPECT_EQ(*cards[0].answer, "Answered in its own terminal.");
      EXPECT_TRUE(cards[0].by_person);
      EXPECT_EQ(cards[0].answered_how, "terminal");
    } else {
      EXPECT_EQ(*cards[0].answer, "No longer asking on its screen. Nothing was sent to it from here.");
      EXPECT_FALSE(cards[0].by_person);
    }
  }
}

// A menu whose second entry is the agent's own typed text is no real choice: it becomes a plain
// question, and that open question is the session's card from then on.
TEST(ScreenWatch, AQuestionWithAnOpenCardNeverRaisesASecond) {
  WatchRig rig;
  // Taking out the "[from x]" entry leaves "Yes" alone, and one option is not a choice.
  const auto screen = rig.drawn("s1", AgentKind::codex, "Pick one?\r\n❯ 1. Yes\r\n  2. [from x] hi\r\n");
  // Each blank makes the screen differ from the round before, so all five rounds have something to
  // review while the question is still open.
  for (int i = 0; i < 5; ++i) {
    feed_terminal_screen(*screen, " ");
    screen_watch_round(rig.screens, t0 + i * 1s);
  }
  const auto cards = rig.cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].kind, "question");
  EXPECT_FALSE(cards[0].answer);
}

// The answer's keys go into the terminal, and the card is settled once the agent's screen shows its
// menu taken; an agent that takes the keys and still shows the same menu leaves the card open, saying
// the answer was not taken and where to give it.
TEST(ScreenWatch, AMenuAnsweredFromTheInboxGoesIntoTheTerminalAndSettlesOnceTaken) {
  const auto screens = testing::source_dir() / "ide" / "terminal" / "testdata" / "screens";
  // The scenario begins by drawing a stored screen file, so the menu is the same in both runs.
  // What follows differs: one agent clears the screen after the answer, the other goes on taking
  // keys with the menu still showing.
  const std::string menu = "draw " + (screens / "claude_permission.screen").string() + "\n";
  for (const bool takes_it : {true, false}) {
    SCOPED_TRACE(takes_it ? "the menu goes once answered" : "the menu stays");
    WatchRig rig;
    const auto run =
        rig.running("s1", menu + (takes_it ? "menu 60\nsay \\033[2J\\033[Hdone\nsleep 60\n" : "keys 60\n"));
    ASSERT_TRUE(test::eventually([&] {
      return screen_tail_text(*rig.desk.context->terminals, "s1")->find("Tab to amend") != std::string::npos;
    }));
    // A terminal not yet in raw mode holds input back until a line ends and may turn Enter's \r
    // into \n, so keys sent too early would not arrive as the bytes compared below.
    ASSERT_TRUE(test::wait_for_raw_keys(*rig.desk.context->terminals, "s1"));
    screen_watch_round(rig.screens, t0);
    ASSERT_EQ(rig.cards().size(), 1u);
    const Stored card = rig.cards()[0];
    EXPECT_EQ(card.risk, (RiskNote{"careful", "Deletes folders and everything in them", "rm -rf build", false}));
    // Options count from 0, so 3 would be a fourth entry. The exact comparison of keys further
    // down also shows that this refused answer typed nothing.
    EXPECT_FALSE(answer_screen_choice(rig.screens, card.id, 3, "Fourth"));  // no such option on the screen
    const auto answered =
        answer_screen_choice(rig.screens, card.id, 2, "No, and tell the agent what to do differently");
    // Option 2 lies two steps below the first entry: two Down keys of three bytes each and one
    // byte for Enter make 7. The bytes reach the agent a little later, hence the wait before
    // comparing them.
    ASSERT_TRUE(test::eventually([&] { return run.keys().size() >= 7; }));
    EXPECT_EQ(run.keys(), "\x1b[B\x1b[B\r");
    if (!takes_it) {
      ASSERT_FALSE(answered);
      EXPECT_EQ(answered.error(),
                "The answer was not taken: Helper · s1 still asks this on its screen. The card stays open: answer it "
                "here again, or in its own terminal.");
      // The refusal must not mark the card as answered, or the person could not try again from the
      // inbox.
      EXPECT_FALSE(find_inbox_card(*rig.desk.inbox, card.id)->answer);
      continue;
    }
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(find_inbox_card(*rig.desk.inbox, card.id)->answer, "No, and tell the agent what to do differently");
    EXPECT_TRUE(find_inbox_card(*rig.desk.inbox, card.id)->by_person);
    // A settled card refuses even an option that was on the menu, so no stray keys reach an agent
    // that has moved on.
    EXPECT_FALSE(answer_screen_choice(rig.screens, card.id, 0, "Yes")) << "already answered";
  }
}

TEST(ScreenWatch, UsageLimitsAndSignInScreensWaitInOneCardThatClearsItself) {
  WatchRig rig;
  std::vector<std::string> told;
  // The notifier collects what it is told, so the test can count how often one limit is announced.
  rig.desk.context->screen_watch->limit_notifier.set(
      [&](const ProviderLimit& l) { told.push_back(provider_limit_json(l)); });
  const auto screen = rig.drawn("s1", AgentKind::claude, "You've hit your limit · resets 9am (Zone/City)");
  // Reviewed directly rather than through a round, so no clock is involved. The second review sees
  // the same limit and must neither announce it again nor add a card.
  review_session_screen(rig.screens, "s1");
  review_session_screen(rig.screens, "s1");
  EXPECT_EQ(told, std::vector<std::string>{R"x({"session":"s1","provider":"claude","resetsAt":"9am (Zone/City)"})x"});
  ASSERT_EQ(rig.cards().size(), 1u);
  EXPECT_EQ(rig.cards()[0].question,
            "Helper · s1 reached its plan's limit. It waits, and carries on when the limit refills. (You've hit your "
            "limit · resets 9am (Zone/City))");
  {
    // The block ends the lock on the notices before the next review runs.
    auto notices = rig.desk.context->accounts->limit_notices().lock_anyway();
    ASSERT_TRUE(notices->contains("claude"));
    EXPECT_EQ(notices->at("claude").place, "on Helper · s1's screen");
  }
  // The sign-in screen under the limit takes over the same card; once both are gone the card is
  // answered as the sign-in card it now is.
  feed_terminal_screen(*screen, "\r\nSelect login method:\r\n❯ 1. Claude account\r\n  2. Console");
  review_session_screen(rig.screens, "s1");
  ASSERT_EQ(rig.cards().size(), 1u);
  EXPECT_EQ(rig.cards()[0].question, "Claude Code needs signing in: open its terminal and sign in, then send again.");
  // Clearing takes away the limit line and the sign-in menu together; the earlier feed had only
  // added the menu below the limit.
  feed_terminal_screen(*screen, std::string(k_clear) + "ready");
  review_session_screen(rig.screens, "s1");
  EXPECT_EQ(rig.cards()[0].answer, "Its sign-in screen is gone: messages can go to it again.");
  // The limit back again is told again.
  feed_terminal_screen(*screen, std::string(k_clear) + "You've hit your limit · resets 10am");
  review_session_screen(rig.screens, "s1");
  EXPECT_EQ(told.size(), 2u);
  feed_terminal_screen(*screen, std::string(k_clear) + "ready");
  review_session_screen(rig.screens, "s1");
  // The limit that came back got a card of its own: the first card had been answered and is not
  // opened again.
  ASSERT_EQ(rig.cards().size(), 2u);
  EXPECT_EQ(rig.cards()[0].answer, "No longer waiting: the limit has refilled.") << "the newest answer lists first";
}

TEST(ScreenWatch, AStartUpMenuAnsweredFromItsCardSendsTheProgramsOwnWordsOnceTheAgentIsReady) {
  WatchRig rig;
  const auto run = rig.running("s1", "say ready\nkeys 60\n");
  ASSERT_TRUE(
      test::eventually([&] { return screen_tail_text(*rig.desk.context->terminals, "s1")->find("ready") == 0; }));
  ASSERT_TRUE(test::wait_for_raw_keys(*rig.desk.context->terminals, "s1"));
  const auto screen = *find_terminal(*rig.desk.context->terminals, "s1");
  // The closing escape moves the cursor to row 3, column 17; without it the cursor would stay
  // behind the box's bottom border.
  feed_terminal_screen(*screen, "╭──────────────╮\r\n│ > first words │\r\n╰──────────────╯\x1b[3;17H");
  // The text in the box equals the pending send, and the next line names the system as the one
  // typing. Together they mark the words as the IDE's own, not something the person began to
  // write.
  set_pending_send(*screen, "first words");
  screen->lock_anyway()->typing_by = k_typing_system;
  // Stands in for answering the start-up menu from its card: the wait for this session begins at
  // t0, and the time limit counts from there.
  rig.desk.context->screen_watch->after_menu_waits.lock_anyway()->insert_or_assign("s1", AfterMenuWait{t0, 0});
  screen_watch_round(rig.screens, t0 + 500ms);
  EXPECT_EQ(run.keys(), "") << "ready once is not enough";
  // The second round that finds the agent ready presses Enter, half a second after the first.
  screen_watch_round(rig.screens, t0 + 1s);
  ASSERT_TRUE(test::eventually([&] { return run.keys() == "\r"; }));
  const auto pressed = rig.desk.events_of_kind("after-menu");
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0]["summary"],
            "Helper · s1: its start-up menu was answered from its card with the IDE's own words still in its box, so "
            "Enter was pressed once to send them (…first words).");
  // The finished wait is removed, so later rounds have no cause to press Enter again.
  EXPECT_TRUE(rig.desk.context->screen_watch->after_menu_waits.lock_anyway()->empty());
  // An agent that is never ready in time gets nothing pressed.
  rig.desk.context->screen_watch->after_menu_waits.lock_anyway()->insert_or_assign("s1", AfterMenuWait{t0, 0});
  feed_terminal_screen(*screen, "\r\n\r\n✻ Working (esc to interrupt)");
  // One round lands exactly on the 10 s limit and the next 1 ms beyond it; by then the wait must
  // have been given up. The event at index 1 is that notice, as index 0 is the earlier press.
  screen_watch_round(rig.screens, t0 + 10s);
  screen_watch_round(rig.screens, t0 + 10s + 1ms);
  EXPECT_EQ(rig.desk.events_of_kind("after-menu").at(1)["summary"],
            "Helper · s1: its start-up menu was answered from its card, and it wasn't ready for its next words within "
            "10 s, so nothing was pressed.");
  // Still the single Enter from the first half of the test.
  EXPECT_EQ(run.keys(), "\r");
}

TEST(ScreenWatch, CardsOfSessionsThatAreGoneAreClosed) {
  WatchRig rig;
  Session gone;
  // This session is never put into the registry, which is what makes it gone for the watch. Its
  // label can then come only from the cards made here.
  gone.id = "gone";
  gone.label = "Old helper";
  ASSERT_TRUE(add_session_card(*rig.desk.inbox, nullptr, gone, "waiting", "Waits for the person"));
  ASSERT_TRUE(add_question_card(*rig.desk.inbox, gone, "What next?", std::nullopt, 1));
  screen_watch_round(rig.screens, t0);
  for (const Stored& card : rig.cards()) {
    if (card.kind == "waiting") {
      EXPECT_EQ(card.answer, "Old helper ended before this was answered; nothing was sent.");
    } else {
      EXPECT_FALSE(card.answer) << "a question is not a card the watch closes";
    }
  }
}

TEST(ScreenWatch, ChoiceTextsMatchWhenTheScreenCutsThemOff) {
  // \x1f separates the question from the options. The literals are split after it because a hex
  // escape takes in all hex digits that follow: "\x1f1" would be read as one longer escape.
  const std::string pick =
      "Pick one\x1f"
      "1. Yes\x1f"
      "2. No";
  // The question may have lost its beginning ("ick one") and an option its end ("1. Ye"), and the
  // second text may list one option more.
  EXPECT_TRUE(same_choice_text(pick,
                               "ick one\x1f"
                               "1. Ye\x1f"
                               "2. No\x1f"
                               "3. Later"));
  // The options agree, but neither question is the tail of the other, so these are different
  // menus.
  EXPECT_FALSE(
      same_choice_text("Pick\x1f"
                       "a",
                       "one\x1f"
                       "a"));
  // Without a separator there are no options to compare, and the texts must be equal to the last
  // blank.
  EXPECT_FALSE(same_choice_text("Pick one", "Pick one "));
  EXPECT_TRUE(same_choice_text("Pick one", "Pick one"));
  EXPECT_FALSE(
      same_choice_text("Q\x1f"
                       "a\x1f",
                       "Q\x1f"
                       "a\x1f"
                       "b"));  // an empty option piece never matches
  // Entries that hold typed text are dropped: those that begin with "[from", also behind a number
  // such as " 2) ", and those that begin with ">".
  EXPECT_EQ(real_choice_options({"1. Yes", "2. No", "[from x] hi"}), (std::vector<std::string>{"1. Yes", "2. No"}));
  EXPECT_EQ(real_choice_options({"1. Yes", " 2) [from x] hi"}), (std::vector<std::string>{"1. Yes"}));
  EXPECT_EQ(real_choice_options({"Yes", "> typed"}), (std::vector<std::string>{"Yes"}));
  // A question that begins with "+" is not quoted on the card; a general sentence takes its place
  // and the detail is dropped. "Run it?" below keeps its detail.
  const ScreenPrompt odd{"+ add this line?", {"Yes", "No"}, "detail", 0};
  EXPECT_EQ(choice_card_question("Codex", odd),
            (std::pair<std::string, std::optional<std::string>>{
                "Codex is asking for approval in its terminal — open it", std::nullopt}));
  const ScreenPrompt plain{"Run it?", {"Yes", "No"}, "detail", 0};
  EXPECT_EQ(choice_card_question("Codex", plain).second, "detail");
}

}  // namespace
}  // namespace morvik::ide
