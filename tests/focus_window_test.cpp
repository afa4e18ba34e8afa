// Escape and the keyboard in the real window: every sheet and panel closes by Escape and hands the
// keyboard on to the control the person goes on with (the one that opened it, or the next one), from
// the first start's question on; a stopped session hands it to Resume; a care act takes it to its
// answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

class FocusWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();
    make_repository(repo_.path());
    std::filesystem::create_directories(home_ / "home");
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    env["PATH"] = agents_.path_value();
    env["HOME"] = (home_ / "home").string();
    env["SHELL"] = "/bin/bash";
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-focus-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(
        page().eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"));
  }
  Page page() { return Page(*driver_); }
  bool focused(const std::string& selector) { return page().has_keyboard(selector); }
  bool gone(const std::string& selector) {
    return page().eventually("return !document.querySelector(" + Json(selector).dump() + ")");
  }
  std::string active() {
    return page()
        .run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing'")
        .get<std::string>();
  }
  void press_on(const std::string& selector, const std::string& keys = k_key_enter) {
    ASSERT_TRUE(page().press(selector, keys)) << selector << " never came";
  }

  FakeAgents agents_;
  TempDir repo_;
  Xvfb xvfb_;
  TempDir runtime_, home_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(FocusWindow, FromTheFirstStartEverySheetClosesByEscapeAndHandsTheKeyboardOn) {
  WebDriver& d = *driver_;
  // The first start asks who the person is, the keyboard on their name; Close goes on to the room.
  ASSERT_TRUE(focused("[data-testid=person-name]")) << active();
  d.type("Ada" + k_key_enter);
  ASSERT_TRUE(page().eventually("return !!document.querySelector('[data-testid=person-said]')"));
  EXPECT_EQ(page().text_of("[data-testid=person-said]"), "Your decisions are recorded as Ada.");
  for (int i = 0; i < 3; ++i) d.type(k_key_tab);
  ASSERT_TRUE(focused("[data-testid=first-run-later]")) << active();
  EXPECT_EQ(page().text_of("[data-testid=first-run-later]"), "Close");
  d.type(k_key_enter);
  ASSERT_TRUE(gone("[data-testid=first-run-name]"));
  ASSERT_TRUE(focused("[data-testid=create-name]")) << active();
  d.type("Shop" + k_key_enter);
  ASSERT_TRUE(page().eventually("return !!document.querySelector('[data-project=Shop]')"));

  // The palette gives the keyboard back where it was.
  ASSERT_TRUE(focused("[data-testid=create-name]")) << active();
  d.chord({k_key_ctrl, k_key_shift, "p"});
  ASSERT_TRUE(focused("[data-testid=palette-input]")) << active();
  d.type(k_key_escape);
  ASSERT_TRUE(gone("[data-testid=palette]"));
  EXPECT_TRUE(focused("[data-testid=create-name]")) << active();

  // Where the project's records are kept: closed by Escape and by Close, back on Records.
  const std::string records = "[data-project=Shop] [data-testid=project-records]";
  press_on(records);
  ASSERT_TRUE(page().eventually("return document.activeElement?.textContent === 'Choose a folder…'")) << active();
  d.type(k_key_escape);
  ASSERT_TRUE(gone("[data-testid=records]"));
  EXPECT_TRUE(focused(records)) << active();
  d.type(k_key_enter);
  // Once the folder is read its chooser takes the keyboard; Close is pressed after that.
  ASSERT_TRUE(page().eventually("return !!document.querySelector('[data-testid=records] .records-folder')"));
  ASSERT_TRUE(page().eventually("return document.activeElement?.textContent === 'Choose a folder…'")) << active();
  press_on("[data-testid=records-close]");
  ASSERT_TRUE(gone("[data-testid=records]"));
  EXPECT_TRUE(focused(records)) << active();

  // Step away: the keyboard on the time it offers; Escape is "Not yet" and back on Step away.
  press_on("[data-testid=away-step]");
  ASSERT_TRUE(focused("[data-back-in=about-8-hours]")) << active();
  d.type(k_key_escape);
  ASSERT_TRUE(gone("[data-testid=away-sheet]"));
  EXPECT_TRUE(focused("[data-testid=away-step]")) << active();
  // Left open, it stays behind in its room rather than following the person into the next.
  d.type(k_key_enter);
  ASSERT_TRUE(page().eventually("return !!document.querySelector('[data-testid=away-sheet]')"));
  d.chord({k_key_ctrl, "4"});
  ASSERT_TRUE(page().eventually("return document.querySelector('#room-title')?.textContent === 'Board'"));
  EXPECT_TRUE(gone("[data-testid=away-sheet]"));
  d.chord({k_key_ctrl, "1"});
  ASSERT_TRUE(page().eventually("return document.querySelector('#room-title')?.textContent === 'Projects'"));
  EXPECT_TRUE(gone("[data-testid=away-sheet]"));

  // Stepping away for real puts the keyboard on Back; Back on the brief's Close, Escape on Step away.
  // (Each control is pressed once the sheet has put the keyboard where it puts it.)
  press_on("[data-testid=away-step]");
  ASSERT_TRUE(focused("[data-back-in=about-8-hours]")) << active();
  press_on("[data-testid=away-off]");
  ASSERT_TRUE(focused("[data-testid=away-back]")) << active();
  d.type(k_key_enter);
  ASSERT_TRUE(focused("[data-testid=away-brief-close]")) << active();
  d.type(k_key_escape);
  ASSERT_TRUE(gone("[data-testid=away-brief]"));
  EXPECT_TRUE(focused("[data-testid=away-step]")) << active();

  // Writing a recipe: the keyboard in its box, and back on "Write a recipe…" once it folds.
  d.chord({k_key_ctrl, "9"});
  press_on("[data-testid=recipe-write]");
  ASSERT_TRUE(focused("[data-testid=recipe-text]")) << active();
  d.type(k_key_escape);
  ASSERT_TRUE(focused("[data-testid=recipe-write]")) << active();
  d.type(k_key_enter);
  ASSERT_TRUE(focused("[data-testid=recipe-text]")) << active();
  press_on("[data-testid=recipe-close]");
  ASSERT_TRUE(focused("[data-testid=recipe-write]")) << active();

  // Machine care: the consent has the keyboard on cancel and goes by Escape; given, the keyboard
  // follows the act to its answer.
  d.chord({k_key_ctrl, "8"});
  const std::string screens = "[data-testid=care-clear][data-what=screens]";
  press_on(screens);
  ASSERT_TRUE(focused("[data-testid=care-consent-cancel]")) << active();
  d.type(k_key_escape);
  ASSERT_TRUE(gone("[data-testid=care-consent]"));
  EXPECT_TRUE(focused(screens)) << active();
  d.type(k_key_enter);
  ASSERT_TRUE(focused("[data-testid=care-consent-cancel]")) << active();
  d.chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(focused("[data-testid=care-consent-clear]")) << active();
  d.type(k_key_enter);
  ASSERT_TRUE(focused("[data-testid=care-answer]")) << active();
  EXPECT_EQ(page().text_of("[data-testid=care-answer]"),
            "Asked the window to let go of the screens of ended helpers, and of helpers quiet for 30 minutes, that are "
            "not on screen. It logs what it let go of as machine-care (read_history). Each screen comes back, with its "
            "recent output, when opened.");
}

// A shell in the checkout cannot be resumed: once stopped, the keyboard is on Dismiss.
TEST_F(FocusWindow, StoppingASessionHandsTheKeyboardToWhatItStillOffers) {
  WebDriver& d = *driver_;
  ASSERT_EQ(page().invoke("person_set", {{"person", {{"name", "Ada"}, {"standing", ""}}}})[0], "ok");
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(page().eventually("return !!document.activeElement.closest('[data-testid=start-agent]')")) << active();
  ASSERT_TRUE(page().click("[data-agent=shell]"));
  press_on("[data-testid=start-path]", repo_.path().string() + k_key_enter);
  ASSERT_TRUE(focused(".xterm-helper-textarea")) << page().text_of("[data-testid=start-said]");

  press_on("[data-testid=stop-button]");
  ASSERT_TRUE(page().eventually("return document.activeElement?.textContent === 'Keep it running'")) << active();
  d.chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(focused("[data-testid=stop-yes]")) << active();
  d.type(k_key_enter);
  ASSERT_TRUE(
      page().eventually("return document.querySelector('[data-testid=pane-state]')?.textContent === 'stopped by you'"));
  EXPECT_TRUE(focused("[data-testid=dismiss-button]")) << active();
  EXPECT_FALSE(page().run("return !!document.querySelector('[data-testid=resume-button]')").get<bool>());
}

// Keys pressed while the keyboard is on nothing reach nothing. A helper's terminal keeps its caret
// when its room goes out of sight with the keyboard in it, and the page's next typing went there:
// into the running helper, from whichever room was on screen. Each room is opened from the rail by
// a click that takes the keyboard nowhere, and typed into with the keyboard on the page's body.
TEST_F(FocusWindow, KeysTypedInAnotherRoomNeverReachARunningHelpersTerminal) {
  WebDriver& d = *driver_;
  ASSERT_EQ(page().invoke("person_set", {{"person", {{"name", "Ada"}, {"standing", ""}}}})[0], "ok");
  Page helper = page();
  ASSERT_TRUE(start_agent_in_checkout(helper, agents_, repo_.path()));
  ASSERT_TRUE(page().terminal_shows("\u2502 >")) << page().terminal_text();
  const Json rooms = page().run(
      "return [...document.querySelectorAll('.rail [data-room]')].map((b) => b.dataset.room)"
      ".filter((r) => r !== 'team')");
  ASSERT_EQ(rooms.size(), 9u) << rooms.dump();
  for (const Json& room : rooms) {
    d.chord({k_key_ctrl, "2"});
    ASSERT_TRUE(focused(".xterm-helper-textarea")) << active();
    page().run("document.querySelector('.rail [data-room=' + arguments[0] + ']').click()", Json::array({room}));
    ASSERT_TRUE(page().eventually("return document.querySelector('.rail [aria-current=page]')?.dataset.room === " +
                                  room.dump() + " && !!document.querySelector('.room-body > *')"));
    ASSERT_TRUE(page().eventually("return document.activeElement === document.body")) << room << ": " << active();
    d.type("typed-in-" + room.get<std::string>());
  }
  // The terminal takes typing once it holds the keyboard again, and shows none of the rooms'.
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(focused(".xterm-helper-textarea")) << active();
  d.type("typed-here");
  ASSERT_TRUE(page().terminal_shows("typed-here")) << page().terminal_text();
  EXPECT_EQ(page().terminal_text().find("typed-in"), std::string::npos) << page().terminal_text();
}

// The keyboard is never left on nothing: each room opened by its key gives it to its first control,
// and what is answered or closed hands it on: the last card answered to the room's first control,
// the worktrees closed by Escape to their button, a design session opened to its state line and then
// to the element to inspect.
TEST(FocusWindowRooms, EachRoomAndEachAnsweredOrClosedPartHandsTheKeyboardOn) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo, runtime, home;
  make_repository(repo.path());
  write_file(repo / "index.html", "<!doctype html><title>Shop</title><p id=card>Shop</p>");
  sh_ok("git add -A && git commit -q -m page", repo.path());
  write_one_project(home.path(), "Shop", "shop", repo.path());
  write_file(home / "com.morvik.ide" / "person.json", R"({"name": "Ada", "standing": ""})");
  const Json card = {{"id", "q1"},        {"kind", "question"},
                     {"fromSession", ""}, {"fromLabel", "Helper"},
                     {"about", "shop"},   {"question", "May I go on?"},
                     {"askedAt", 1},      {"options", {{{"id", "1"}, {"label", "Yes"}}}}};
  write_file(home / "com.morvik.ide" / "inbox.jsonl", card.dump() + "\n");
  Xvfb xvfb;
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-focus-rooms-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  d.set_window_size(1100, 700);
  Page page(d);
  ASSERT_TRUE(
      page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"));
  const auto active = [&] {
    return page.run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing'").dump();
  };
  // What the keyboard is on, named as the person would find it: its card, its test name, else its label
  // or text.
  const std::string keyboard_on =
      "const e = document.activeElement;"
      "return !e || e === document.body ? 'nothing' : e.dataset.card || e.dataset.testid ||"
      " e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30)";

  struct Case {
    std::string key, room, first;
  };
  for (const Case& c : std::initializer_list<Case>{{"3", "inbox", "q1"},
                                                   {"4", "board", "board-seat"},
                                                   {"5", "landing", "Project"},
                                                   {"6", "preview", "preview-repository"},
                                                   {"7", "look", "design-repository"},
                                                   {"8", "machine", "Every process's memory"},
                                                   {"9", "settings", "person-name"},
                                                   {"0", "extensions", "pack-path"},
                                                   {"1", "projects", "create-name"}}) {
    d.chord({k_key_ctrl, c.key});
    EXPECT_TRUE(page.eventually(
        "return document.querySelector('.rail [aria-current=page]')?.dataset.room === " + Json(c.room).dump() +
        " && (() => {" + keyboard_on + "})().startsWith(" + Json(c.first).dump() + ")"))
        << c.room << ": " << page.run(keyboard_on).dump();
  }

  // The worktrees, closed by Escape: back on their button.
  ASSERT_TRUE(page.press("[data-testid=repository-worktrees]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=worktrees] li')"));
  d.type(k_key_escape);
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=worktrees]')"));
  EXPECT_TRUE(page.has_keyboard("[data-testid=repository-worktrees]")) << active();

  // The last card answered by its key: on to the room's first control.
  d.chord({k_key_ctrl, "3"});
  ASSERT_TRUE(page.eventually("return document.activeElement?.dataset?.card === 'q1'")) << active();
  d.type("1");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=inbox-empty]')"));
  EXPECT_TRUE(page.eventually("return (() => {" + keyboard_on + "})() === 'Acting by hand'"))
      << page.run(keyboard_on).dump();

  // A design session opened: the keyboard waits on its state line, then goes to the styles.
  d.chord({k_key_ctrl, "7"});
  ASSERT_TRUE(page.press("[data-testid=design-open]"));
  EXPECT_TRUE(
      page.eventually("return document.activeElement?.dataset?.testid === 'design-preview-state'"
                      " || document.activeElement?.dataset?.testid === 'design-selector'"))
      << active();
  EXPECT_TRUE(page.has_keyboard("[data-testid=design-selector]"))
      << active() << page.text_of("[data-testid=design-room]");
}

}  // namespace
}  // namespace morvik::testing
