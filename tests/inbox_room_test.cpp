// The Inbox room in the real `morvik-ide` window under a private X server: a scripted agent shows a
// menu in its terminal, the card it raises is answered from the room with the keyboard, and the
// agent receives the keys; the keyboard follows the cards as agents settle their requests, and a
// key meant for a card that went answers no other; what an answer came back with names its card,
// and goes once another comes; a proposal waiting from an earlier run is approved from its card,
// whose buttons are named with a capital as every button is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class InboxRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    make_repository(repo_.path());
    std::filesystem::create_directories(data_dir_ / "home");
    seed_data();
    // The agent draws a permission menu, logs every byte of its answer, then leaves it for its box.
    const auto screen = source_dir() / "ide" / "terminal" / "testdata" / "screens" / "claude_permission.screen";
    agents_.set_scenario("claude", "draw " + screen.string() + "\nmenu 90\nsay \\033[2J\\033[H\nbox\nsleep 90\n");
    auto env = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    env["PATH"] = agents_.path_value();
    env["HOME"] = (data_dir_ / "home").string();
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-inbox-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(
        driver_->wait_until("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"))
        << "the interface did not come up";
  }

  // Files the program finds in its data folder when it starts.
  virtual void seed_data() {}

  std::string text_of(const std::string& selector) {
    return Json::parse(
               driver_->execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null",
                                Json::array({selector}).dump()))
        .dump();
  }
  void click(const std::string& selector) {
    ASSERT_TRUE(driver_->wait_until("return !!document.querySelector(" + Json(selector).dump() + ")"))
        << selector << " is not there";
    driver_->execute("document.querySelector(arguments[0]).click()", Json::array({selector}).dump());
  }
  // Starts a Claude Code agent in the repository's checkout from the Team room's form and waits for
  // its terminal.
  void start_agent() {
    auto& d = *driver_;
    d.chord({k_key_ctrl, "2"});
    // With no terminal open yet, the keyboard lands in the start form once the room is there.
    ASSERT_TRUE(d.wait_until("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
    click("[data-agent=claude]");
    click("[data-isolation=checkout]");
    d.execute("document.querySelector('[data-testid=start-path]').focus()");
    d.type(repo_.path().string() + k_key_enter);
    ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=session-pane]')"))
        << text_of("[data-testid=start-said]");
  }
  // The bytes the agent in a terminal received (the program may also have asked `claude --version`).
  std::string keys_received() {
    for (const auto& run : agents_.runs())
      if (!run.keys().empty()) return run.keys();
    return {};
  }

  FakeAgents agents_;
  TempDir repo_;
  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(InboxRoom, AMenuCardIsAnsweredByKeyboardAndTheAgentReceivesTheKeys) {
  auto& d = *driver_;
  ASSERT_NO_FATAL_FAILURE(start_agent());

  // The card the agent's menu raised is counted on the rail.
  ASSERT_TRUE(
      d.wait_until("const c = document.querySelector('.rail [data-testid=inbox-count]');"
                   "return !!c && c.textContent === '1'"));
  d.chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card][data-kind=choice]";
  ASSERT_TRUE(d.wait_until("return !!document.querySelector(" + Json(card).dump() + ")"));
  EXPECT_NE(text_of(card + " [data-testid=card-risk]").find("rm -rf build"), std::string::npos)
      << text_of(card + " [data-testid=card-risk]");
  // A menu takes one of its entries: no field is offered for words it would only refuse.
  EXPECT_EQ(d.execute("return !!document.querySelector(arguments[0])",
                      Json::array({card + " [data-testid=card-words]"}).dump()),
            "false");
  // The keys the room shows are the ones that work on this card: its answers' numbers, and no
  // approve or decline, which a menu does not take.
  EXPECT_EQ(Json::parse(d.execute("return [...document.querySelectorAll('[data-testid=inbox] kbd')]"
                                  ".map((k) => k.textContent)")),
            Json({"1", "2", "3"}));
  EXPECT_EQ(d.execute("return /approve|decline/.test(document.querySelector('[data-testid=inbox]').innerText)"),
            "false")
      << text_of("[data-testid=inbox]");
  // Its third entry, "No, and tell the agent what to do differently", is the No the card gives: what
  // to do instead the agent waits for in its own terminal, and the card says so.
  EXPECT_EQ(Json::parse(d.execute("return document.querySelectorAll(arguments[0])[2].textContent",
                                  Json::array({card + " [data-testid=card-answer]"}).dump())),
            "3 No");
  EXPECT_EQ(Json::parse(text_of(card + " [data-testid=card-terminal-note]")),
            "After No, the agent waits in its own terminal to be told what to do differently.");

  // On the card, its third answer by its number.
  d.execute("document.querySelector(arguments[0]).focus()", Json::array({card}).dump());
  d.type("3");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(Json::parse(text_of("[data-testid=inbox-said]")), "No, and tell the agent what to do differently")
      << "the answer as written";
  poll_until([&] { return keys_received().size() >= 7; });
  EXPECT_EQ(keys_received(), "\x1b[B\x1b[B\r");
  EXPECT_TRUE(d.wait_until("return !document.querySelector('.rail [data-testid=inbox-count]')"))
      << "the count goes once nothing is open";
}

// The menu goes from the agent's screen (it redraws its plain box) just before the person answers
// its card: no key is typed, and the room says who is not showing the question.
TEST_F(InboxRoom, AMenuGoneFromItsScreenIsNotAnsweredAndTheRoomSaysWhoIsNotShowingIt) {
  auto& d = *driver_;
  const TempDir marks;
  const auto gone = marks / "gone";
  const auto screen = source_dir() / "ide" / "terminal" / "testdata" / "screens" / "claude_permission.screen";
  agents_.set_scenario("claude",
                       "draw " + screen.string() + "\nwait " + gone.string() + "\nsay \\033[2J\\033[H\nbox\nkeys 90\n");
  ASSERT_NO_FATAL_FAILURE(start_agent());
  d.chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card][data-kind=choice]";
  ASSERT_TRUE(
      d.wait_until("return !!document.querySelector(" + Json(card + " [data-testid=card-answer]").dump() + ")"));

  write_file(gone, "");
  std::this_thread::sleep_for(400ms);
  click(card + " [data-testid=card-answer]");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=inbox-said]')"));
  const std::string said = Json::parse(text_of("[data-testid=inbox-said]")).get<std::string>();
  EXPECT_TRUE(
      said.ends_with(" isn't showing this question on its screen now, so nothing was sent. The card stays "
                     "until it is answered or its question goes."))
      << said;
  EXPECT_FALSE(said.starts_with(" ")) << "it names the agent: " << said;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(keys_received(), "") << "no key was typed into its box";
}

// The room already open, its key pressed again (as after coming back from stepping away, the room
// as it was left) puts the keyboard on the waiting card wherever it was in the room.
TEST_F(InboxRoom, ItsKeyPressedAgainWhileItIsOpenPutsTheKeyboardOnTheWaitingCard) {
  auto& d = *driver_;
  Page page(d);
  const auto screen = source_dir() / "ide" / "terminal" / "testdata" / "screens" / "claude_permission.screen";
  const TempDir marks;
  // The question stays on its screen: the mark it waits for never comes.
  agents_.set_scenario("claude", "draw " + screen.string() + "\nwait " + (marks / "never").string() + "\n");
  ASSERT_NO_FATAL_FAILURE(start_agent());
  const std::string card = "[data-testid=inbox-card][data-kind=choice]";
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(page.has_keyboard(card)) << text_of("[data-testid=inbox]");
  const std::string answer = card + " [data-testid=card-answer]";
  ASSERT_TRUE(page.eventually("return !!document.querySelector(" + Json(answer).dump() + ")"));
  page.run("document.querySelector(arguments[0]).focus()", {answer});
  ASSERT_TRUE(page.has_keyboard(answer));
  d.chord({k_key_ctrl, "3"});
  EXPECT_TRUE(page.has_keyboard(card)) << page.run("return document.activeElement?.outerHTML.slice(0, 120)").dump();
}

// An agent asks two questions, one after the other. The first is answered by the key of one of its
// card's buttons; with no card left, the keyboard waits on the room's first control, and the next
// question's card takes it as it comes, so its keys work at once. When that card goes while the
// keyboard is on it (the agent no longer asks), the keyboard goes back to the room's first control.
// It is never on nothing on the way.
TEST_F(InboxRoom, TheKeyboardGoesFromCardToCardAsAnAgentsQuestionsComeAndGo) {
  auto& d = *driver_;
  Page page(d);
  const TempDir marks;
  const auto next = marks / "next";
  const auto gone = marks / "gone";
  const auto screens = source_dir() / "ide" / "terminal" / "testdata" / "screens";
  // The first question takes one key (the Enter of its answer) and leaves the screen at once.
  agents_.set_scenario("claude", "draw " + (screens / "claude_permission.screen").string() +
                                     "\nrun stty -echo -icanon; head -c 1 > /dev/null; stty echo icanon; "
                                     "printf '\\033[2J\\033[H'\nwait " +
                                     next.string() + "\ndraw " + (screens / "wrapped_question.screen").string() +
                                     "\nwait " + gone.string() + "\nsay \\033[2J\\033[H\nbox\nkeys 90\n");
  ASSERT_NO_FATAL_FAILURE(start_agent());
  const auto keyboard_on = [&] { return page.run("return document.activeElement?.outerHTML.slice(0, 120)").dump(); };
  const std::string card = "[data-testid=inbox-card][data-kind=choice]";
  const std::string waits_on = "[data-testid=inbox] summary";
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(page.has_keyboard(card)) << keyboard_on();
  ASSERT_TRUE(page.eventually("return !!document.querySelector('" + card + " [data-testid=card-answer]')"));
  for (int tab = 0;
       tab < 6 &&
       !page.run("return !!document.activeElement?.matches('" + card + " [data-testid=card-answer]')").get<bool>();
       ++tab)
    d.type(k_key_tab);
  ASSERT_TRUE(page.has_keyboard(card + " [data-testid=card-answer]")) << keyboard_on();
  const std::string first = page.run("return document.querySelector('" + card + "').dataset.card").get<std::string>();
  count_frames_on_nothing(page);

  d.type("1");
  ASSERT_TRUE(
      page.eventually("const s = document.querySelector('[data-testid=inbox-said]');"
                      "return !!s && !s.classList.contains('answer-error')"))
      << text_of("[data-testid=inbox]");
  // What the answer came back with stands under the card it answered, its sender and its question.
  EXPECT_TRUE(page.text_of("[data-testid=inbox-said-about]").ends_with(": Do you want to proceed?"))
      << text_of("[data-testid=inbox]");
  ASSERT_TRUE(page.eventually("return !document.querySelector('" + card + "')")) << text_of("[data-testid=inbox]");
  EXPECT_TRUE(page.has_keyboard(waits_on)) << keyboard_on();

  write_file(next, "");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('" + card + "')")) << text_of("[data-testid=inbox]");
  EXPECT_NE(page.run("return document.querySelector('" + card + "').dataset.card").get<std::string>(), first)
      << "the second question's card";
  EXPECT_TRUE(page.has_keyboard(card)) << keyboard_on();
  // The first answer's line is no word on the question that came after it.
  EXPECT_FALSE(page.run("return !!document.querySelector('[data-testid=inbox-said]')").get<bool>())
      << text_of("[data-testid=inbox]");

  write_file(gone, "");
  ASSERT_TRUE(page.eventually("return !document.querySelector('" + card + "')")) << text_of("[data-testid=inbox]");
  EXPECT_TRUE(page.has_keyboard(waits_on)) << keyboard_on();
  // The room says how the card went.
  EXPECT_TRUE(page.text_of("[data-testid=inbox-said]")
                  .ends_with("'s card went: No longer asking on its screen. Nothing was sent to it from here."))
      << text_of("[data-testid=inbox]");
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing from the first answer on";
}

// A person who knows their name: no question above every room takes the keyboard from the room.
class InboxRoomNamed : public InboxRoom {
 protected:
  void seed_data() override { write_file(data_dir_ / "com.morvik.ide" / "person.json", R"({"name":"Ada"})"); }
  // Starts a fake Claude Code helper in a worktree of the repository; its session, as started.
  Json start_helper() {
    const Json started = start_helper_in_worktree(*driver_, repo_.path());
    EXPECT_EQ(started[0], "ok") << started.dump();
    return started[1];
  }
  // The bytes the helper `session` received.
  std::string keys_of(const std::string& session) {
    const Json listed = Page(*driver_).invoke("sessions_list", Json::object());
    for (const Json& s : listed[1])
      if (s["id"] == session)
        for (const auto& run : agents_.runs())
          if (run.cwd == std::filesystem::path(s["cwd"].get<std::string>())) return run.keys();
    return {};
  }
};

// Two helpers' cards are open, the keyboard on the first helper's, when its request is answered in
// its own terminal: the keyboard goes to the other helper's card and the room says so, and a key
// pressed as it comes there was meant for the card that went, so it answers nothing. Once the card
// has been on screen a moment its keys work, and the other helper gets its answer.
TEST_F(InboxRoomNamed, AKeyPressedAsTheKeyboardComesToAnotherHelpersCardAnswersNothing) {
  auto& d = *driver_;
  Page page(d);
  const Json first = start_helper();
  const Json second = start_helper();
  const std::string card = "[data-testid=inbox-card][data-kind=choice]";
  ASSERT_TRUE(
      page.eventually("const c = document.querySelector('.rail [data-testid=inbox-count]');"
                      "return !!c && c.textContent === '2'"));
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(
      page.eventually("return document.querySelectorAll('" + card + " [data-testid=card-answer]').length === 6"));
  // The keyboard to the first helper's card (the room opened on the newest).
  const Json listed = page.invoke("inbox_list", Json::object());
  std::string first_card, second_card;
  for (const Json& c : listed[1])
    (c["fromSession"] == first["id"] ? first_card : second_card) = c["id"].get<std::string>();
  const std::string on_first = card + "[data-card=" + first_card + "]";
  const std::string on_second = card + "[data-card=" + second_card + "]";
  ASSERT_TRUE(page.has_keyboard(card));
  if (!page.run("return document.activeElement.matches('" + on_first + "')").get<bool>()) d.type(k_key_down);
  ASSERT_TRUE(page.has_keyboard(on_first));
  count_frames_on_nothing(page);
  // Every sentence the room says from now on.
  page.run(
      "window.__said = []; const room = document.querySelector('[data-testid=inbox]');"
      "new MutationObserver(() => {"
      "  const s = document.querySelector('[data-testid=inbox-said]')?.innerText;"
      "  if (s && s !== window.__said.at(-1)) window.__said.push(s);"
      "}).observe(room, {subtree: true, childList: true, characterData: true});");

  // "1" is pressed at once as the keyboard comes to the second helper's card.
  ASSERT_EQ(page.invoke("session_write", {{"id", first["id"]}, {"data", "\r"}})[0], "ok");
  const Json came = Json::parse(d.execute_async(
      "const done = arguments[arguments.length - 1];"
      "const look = () => {"
      "  if (document.activeElement?.dataset?.card !== arguments[0]) return requestAnimationFrame(look);"
      "  window.__cameAt = performance.now();"
      "  document.addEventListener('keydown', () => { window.__keyAfter = performance.now() - window.__cameAt; },"
      "    {capture: true, once: true});"
      "  done(true);"
      "};"
      "look(); setTimeout(() => done(false), 30000);",
      Json::array({second_card}).dump()));
  ASSERT_EQ(came, true) << page.text_of("[data-testid=inbox]");
  d.type("1");
  ASSERT_TRUE(page.eventually("return window.__keyAfter !== undefined"));
  const double after = page.run("return window.__keyAfter").get<double>();
  ASSERT_LT(after, 600) << "the key came too late to tell";
  const std::string second_name = "(" + second["branch"].get<std::string>() + ")'s card";
  EXPECT_TRUE(
      page.eventually("return document.querySelector('[data-testid=inbox-said]')?.innerText.startsWith("
                      "'The key 1 was not taken: the keyboard had only just come to ')"))
      << page.text_of("[data-testid=inbox]");
  EXPECT_NE(page.text_of("[data-testid=inbox-said]").find(second_name), std::string::npos)
      << page.text_of("[data-testid=inbox-said]");
  EXPECT_EQ(keys_of(second["id"]), "") << "the second helper got no answer";
  EXPECT_TRUE(page.has_keyboard(on_second));

  // The room said where the keyboard went, and how the card that went was settled.
  const Json said = page.run("return window.__said");
  ASSERT_FALSE(said.empty());
  const std::string moved = said[0].get<std::string>();
  EXPECT_NE(moved.find("'s card went: Answered in its own terminal. The keyboard is on "), std::string::npos) << said;
  EXPECT_NE(moved.find("(" + first["branch"].get<std::string>() + ")'s card went"), std::string::npos) << said;
  EXPECT_TRUE(moved.ends_with(second_name + " now.")) << said;

  // Once the card has been on screen a moment, its keys answer it.
  ASSERT_TRUE(page.eventually("return !document.querySelector('" + on_second + "').hasAttribute('data-held')"));
  d.type("1");
  ASSERT_TRUE(poll_until([&] { return keys_of(second["id"]) == "\r"; })) << Json(keys_of(second["id"])).dump();
  ASSERT_TRUE(page.eventually("return !document.querySelector('" + card + "')")) << page.text_of("[data-testid=inbox]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=inbox] summary"));
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing from the first helper's answer on";
}

// How an agent's request goes from its screen by the agent's doing, with the keyboard on its card.
struct SettledBy {
  const char* name;
  std::string steps;  // what the agent does once its request is drawn
  std::string typed;  // typed into its terminal from elsewhere; none: the person presses 1 on the card
};

void PrintTo(const SettledBy& way, std::ostream* out) { *out << way.name; }

class InboxRoomSettled : public InboxRoomNamed, public ::testing::WithParamInterface<SettledBy> {};

// The room, opened by its key, puts the keyboard on the agent's card; the agent's request then goes
// by the agent's doing: it is answered in its own terminal, or left there with Escape, or it takes
// the answer given here only late. The keyboard goes on to the room's first control, as when the
// card is answered here, and is never on nothing on the way nor after.
TEST_P(InboxRoomSettled, TheKeyboardOnTheCardGoesOnToTheRoomsFirstControl) {
  auto& d = *driver_;
  Page page(d);
  const auto screen = source_dir() / "ide" / "terminal" / "testdata" / "screens" / "claude_permission.screen";
  agents_.set_scenario("claude",
                       "draw " + screen.string() + "\n" + GetParam().steps + "say \\033[2J\\033[H\nbox\nsleep 90\n");
  const Json session = start_helper();
  const std::string card = "[data-testid=inbox-card][data-kind=choice]";
  ASSERT_TRUE(page.eventually("return !!document.querySelector('.rail [data-testid=inbox-count]')"));
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(page.has_keyboard(card)) << page.run("return document.activeElement?.outerHTML.slice(0, 120)");
  ASSERT_TRUE(
      page.eventually("return document.querySelectorAll('" + card + " [data-testid=card-answer]').length === 3"));
  count_frames_on_nothing(page);

  if (GetParam().typed.empty())
    d.type("1");
  else
    ASSERT_EQ(page.invoke("session_write", {{"id", session["id"]}, {"data", GetParam().typed}})[0], "ok");
  ASSERT_TRUE(page.eventually("return !document.querySelector('" + card + "')", std::chrono::seconds(60)))
      << page.text_of("[data-testid=inbox]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=inbox] summary"))
      << page.run("return document.activeElement?.outerHTML.slice(0, 120)");
  // Some frames later still.
  page.run(
      "window.__later = 0; const look = () => { if (++window.__later < 30) requestAnimationFrame(look); };"
      "requestAnimationFrame(look);");
  ASSERT_TRUE(page.eventually("return window.__later >= 30"));
  EXPECT_TRUE(page.has_keyboard("[data-testid=inbox] summary"));
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing from the card's last moment on";
}

INSTANTIATE_TEST_SUITE_P(ByTheAgent, InboxRoomSettled,
                         ::testing::Values(SettledBy{"AnsweredInItsTerminal", "menu 90\n", "\r"},
                                           SettledBy{"EscapeInItsTerminal",
                                                     "run stty raw -echo; head -c 1 > /dev/null; stty sane\n", "\x1b"},
                                           SettledBy{"TakenLate", "run stty raw -echo; sleep 6\nmenu 90\n", ""}),
                         [](const ::testing::TestParamInfo<SettledBy>& info) { return std::string(info.param.name); });

// An agent's proposal to start a project, waiting from an earlier run.
class InboxRoomProposal : public InboxRoom {
 protected:
  void seed_data() override {
    write_file(data_dir_ / "com.morvik.ide" / "inbox.jsonl",
               R"({"id":"q7","kind":"change","fromSession":"","fromLabel":"Helper 2","about":"Atlas",)"
               R"("question":"May I start the project Borealis?","askedAt":1700000000,)"
               R"("change":{"action":"project","project":"","source":"","path":"","name":"Borealis",)"
               R"("reachBefore":0,"reachAfter":0}})"
               "\n"
               R"({"id":"q8","kind":"question","fromSession":"","fromLabel":"","about":"",)"
               R"("question":"Which colour?","askedAt":1700000001})"
               "\n");
  }
};

TEST_F(InboxRoomProposal, AProposedChangeIsApprovedFromItsCardAndCarriedOut) {
  auto& d = *driver_;
  d.chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card][data-card=q7]";
  ASSERT_TRUE(d.wait_until("return !!document.querySelector(" + Json(card).dump() + ")"));
  // The room's own buttons on a proposal and on a question: answering in words, approving,
  // declining and talking it through.
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-card=q8] [data-testid=card-talk-through]')"));
  Page page(d);
  EXPECT_EQ(lower_case_buttons(page, "[data-testid=inbox] button"), Json::array());
  click(card + " [data-testid=card-approve]");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(Json::parse(text_of("[data-testid=inbox-said]")).get<std::string>(),
            "Approved: the project \"Borealis\" exists now. Add repositories to it with add_repository.");
  EXPECT_NE(read_file(data_dir_ / "com.morvik.ide" / "projects.json").find("Borealis"), std::string::npos);
  EXPECT_TRUE(d.wait_until("return !document.querySelector(" + Json(card).dump() + ")"))
      << "an approved card leaves the open cards";
}

// Opened by its key, the room has the keyboard on the first waiting card, so the keys it prints work
// at once, also while the first start's question stands above every room; once a card is answered
// the keyboard is on the card that takes its place, whose keys work once it has been seen.
TEST_F(InboxRoomProposal, ByItsKeyTheKeyboardIsOnTheFirstWaitingCardThenOnTheOneInItsPlace) {
  auto& d = *driver_;
  const auto on = [&](const std::string& card) {
    return d.wait_until(
        "return document.activeElement === document.querySelector('[data-testid=inbox-card][data-card=" + card + "]')");
  };
  const auto said = [&] { return Json::parse(text_of("[data-testid=inbox-said]")).get<std::string>(); };
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=first-run-name]')"));
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(on("q8")) << text_of("[data-testid=inbox]");
  // Each card shows the keys it takes: approve only where there is something to approve.
  const auto keys_of = [&](const std::string& id) {
    return Json::parse(
        d.execute("return [...document.querySelectorAll('[data-card=" + id + "] kbd')].map((k) => k.textContent)"));
  };
  EXPECT_EQ(keys_of("q7"), Json({"A", "D"}));
  EXPECT_EQ(keys_of("q8"), Json({"D"}));
  d.type("\uE015");
  ASSERT_TRUE(on("q7"));
  d.type("\uE013");
  ASSERT_TRUE(on("q8"));
  d.type("d");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(said(), "Not recorded.");
  ASSERT_TRUE(on("q7"));
  // A key pressed as the keyboard comes to the card was meant for the one answered: it waits until
  // the card has been on screen a moment.
  d.type("a");
  ASSERT_TRUE(
      d.wait_until("return document.querySelector('[data-testid=inbox-said]')?.textContent.startsWith("
                   "'The key A was not taken')"))
      << said();
  ASSERT_TRUE(d.wait_until("return !document.querySelector('[data-card=q7]').hasAttribute('data-held')"));
  d.type("a");
  ASSERT_TRUE(
      d.wait_until("return document.querySelector('[data-testid=inbox-said]')?.textContent.startsWith('Approved')"));
  EXPECT_EQ(said(), "Approved: the project \"Borealis\" exists now. Add repositories to it with add_repository.");
}

TEST_F(InboxRoomProposal, AQuestionNobodyCanTalkThroughSaysSoOnItsCard) {
  auto& d = *driver_;
  d.chord({k_key_ctrl, "3"});
  const std::string card = "[data-testid=inbox-card][data-card=q8]";
  click(card + " [data-testid=card-talk-through]");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=inbox-said]')"));
  EXPECT_EQ(Json::parse(text_of("[data-testid=inbox-said]")).get<std::string>(),
            "No one can talk q8 through now. The IDE raised this itself, so there is no chat that asked it. It names "
            "no project whose orchestrator could; answer it here.");
  EXPECT_TRUE(d.wait_until("return !!document.querySelector(" + Json(card).dump() + ")")) << "the card stays open";
}

}  // namespace
}  // namespace morvik::testing
