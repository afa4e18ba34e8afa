// Helpers' sessions in the real window as a person meets them at the small size: two helpers of one
// repository told apart wherever sessions are listed (the Team room, the inbox, the palette); an
// ended helper's pane offering only what can still be done with it (no Resume or model without a
// conversation, no Land without work waiting, no account once ended, no Review, Land or Resume once
// its work has landed), with the keyboard handed on after each act; and a stopped screen keeping
// the width its program drew at when the pane narrows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "tests/window_test_support.hpp"
#include "tests/x_screen.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The project Shop with its repository shop, scripted Claude Codes that keep their transcripts
// where the real one does, and the window.
struct PaneDesk {
  TempDir work, runtime, home;
  fs::path repo = fs::canonical(work.path()) / "shop";
  fs::path data = home / "com.morvik.ide";
  FakeAgents agents;
  Xvfb xvfb;
  std::map<std::string, std::string> env = window_test_env(xvfb, runtime.path(), home.path());
  std::optional<WebDriver> driver;
  std::optional<Page> page;

  explicit PaneDesk(std::string_view scenario) {
    isolate_git();
    make_repository(repo);
    write_one_project(home.path(), "Shop", "shop", repo);
    write_file(data / "person.json", R"({"name":"Ada"})");
    agents.set_scenario("claude", scenario);
    env["PATH"] = agents.path_value();
    env["HOME"] = home.path().string();
    env["FAKE_AGENT_TRANSCRIPTS"] = "1";
  }
  void open(const std::string& log, int width = 1100, int height = 700) {
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    ASSERT_TRUE(page->eventually("return !!window.__MORVIK__ && !!document.querySelector('.rail [data-room]')"));
    driver->set_window_size(width, height);
    ASSERT_TRUE(page->eventually("return window.innerWidth <= " + std::to_string(width)));
  }
  void close() {
    page.reset();
    driver.reset();
  }
  // A helper in a worktree of its own, its terminal 100 columns wide; the session's record.
  Json start_helper() {
    const Json started = start_helper_in_worktree(*driver, repo);
    EXPECT_EQ(started[0], "ok") << started.dump();
    return started[1];
  }
  bool ended(const std::string& id) {
    return poll_until([&] {
      const Json listed = page->invoke("sessions_list", Json::object());
      for (const Json& s : listed[1])
        if (s["id"] == id) return s["live"] == false;
      return false;
    });
  }
  // Each helper started from now on commits its work, unless the file this returns exists as it
  // starts, then waits to be asked something, answers and ends.
  fs::path helpers_commit_unless_quiet() {
    const fs::path quiet = work / "quiet";
    agents.set_scenario("claude", "run [ -e '" + quiet.string() +
                                      "' ] || { printf 'work\\n' > \"work-$$.txt\" && git add -A && "
                                      "git commit -qm work; }\nbox\nread\nexit 0\n");
    return quiet;
  }
  // Opens the Team room on the session, by clicking its line.
  bool open_pane(const std::string& id) {
    return page->click("[data-room=team]") &&
           page->click("[data-testid=session-list] [data-session=" + Json(id).dump() + "]") &&
           page->eventually("return document.querySelector('[data-testid=session-pane] .term-title') !== null");
  }
  // The pane's acts, by their test ids, once what the ended session offers is known.
  Json acts() {
    (void)page->eventually("return !!document.querySelector('[data-testid=dismiss-button]')");
    return page->run(
        "return [...document.querySelectorAll('[data-testid=session-pane] .term-acts button')]"
        ".map((b) => b.dataset.testid)");
  }
};

TEST(SessionPaneWindow, HelpersOfOneRepositoryAreToldApartWhereverSessionsAreListed) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Two helpers of shop, each in a worktree of its own, each asking leave for a command on its
  // screen, which puts a card in the inbox.
  const fs::path menu = source_dir() / "ide" / "terminal" / "testdata" / "screens" / "claude_permission.screen";
  PaneDesk desk("draw " + menu.string() + "\nsleep 600\n");
  desk.open("e2e-pane-apart-webdriver.log");
  Page& page = *desk.page;
  const Json a = desk.start_helper(), b = desk.start_helper();
  ASSERT_EQ(a["label"], b["label"]);
  const std::string label = a["label"], id_a = a["id"], id_b = b["id"];
  const std::map<std::string, std::string> branches = {{id_a, a["branch"].get<std::string>()},
                                                       {id_b, b["branch"].get<std::string>()}};
  ASSERT_NE(branches.at(id_a), branches.at(id_b));

  // Team: each line carries its label whole and, on a line of its own, its branch whole.
  ASSERT_TRUE(page.click("[data-room=team]"));
  ASSERT_TRUE(
      page.eventually("return document.querySelectorAll('[data-testid=session-list] [data-testid=session-tell]')"
                      ".length === 2"))
      << page.text_of("[data-testid=session-list]");
  const Json lines = page.run(R"JS(
      return [...document.querySelectorAll('[data-testid=session-list] [role=option]')].map((o) => {
        const name = o.querySelector('.session-label'), tell = o.querySelector('[data-testid=session-tell]');
        return [o.dataset.session, name.textContent, name.scrollWidth <= name.clientWidth,
                tell?.textContent ?? null, !!tell && tell.scrollHeight <= tell.clientHeight + 1];
      });)JS");
  ASSERT_EQ(lines.size(), 2u) << lines.dump();
  for (const Json& line : lines)
    EXPECT_EQ(line, Json::array({line[0], label, true, branches.at(line[0].get<std::string>()), true})) << line.dump();

  // The inbox: each card says which of the two it is from.
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  ASSERT_TRUE(
      page.eventually("return document.querySelectorAll('[data-testid=inbox-card] [data-testid=session-tell]')"
                      ".length === 2"))
      << page.text_of("[data-testid=inbox]");
  int from_helpers = 0;
  const Json listed = page.invoke("inbox_list", Json::object());
  for (const Json& card : listed[1]) {
    const auto from = branches.find(card["fromSession"].get<std::string>());
    if (from == branches.end()) continue;
    ++from_helpers;
    EXPECT_EQ(trimmed(page.text_of("[data-card=" + Json(card["id"]).dump() + "] [data-testid=session-tell]")),
              from->second)
        << card.dump();
  }
  EXPECT_EQ(from_helpers, 2) << listed.dump();

  // The palette opens either, by what tells them apart.
  desk.driver->chord({k_key_ctrl, k_key_shift, "p"});
  ASSERT_TRUE(page.has_keyboard("[data-testid=palette-input]"));
  desk.driver->type("Open Claude");
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('.palette-line').length > 0"));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('.palette-line .palette-phrase')].map((e) => e.textContent)"
                     ".filter((t) => t.startsWith('Open ')).sort()"),
            Json::array({"Open " + label + " (" + std::min(branches.at(id_a), branches.at(id_b)) + ")",
                         "Open " + label + " (" + std::max(branches.at(id_a), branches.at(id_b)) + ")"}));
  write_file(build_dir() / "e2e-pane-apart.png", desk.driver->screenshot_png());
}

// Two helpers of one repository, one dismissed and one cleared away: the history still names each
// apart by its branch, a message's delivery names it as the person knows it rather than by its id,
// and the project's card names the one its last change is about the same way. A live one's model
// waiting for its next start is named as the choice named it.
TEST(SessionPaneWindow, HelpersOfOneRepositoryAreToldApartAfterTheyLeaveTheList) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  PaneDesk desk("");
  write_file(desk.helpers_commit_unless_quiet(), "");
  desk.open("e2e-pane-apart-gone-webdriver.log");
  Page& page = *desk.page;
  const Json a = desk.start_helper(), b = desk.start_helper();
  const std::string label = a["label"], id_a = a["id"], id_b = b["id"];
  const std::string named_a = label + " (" + a["branch"].get<std::string>() + ")",
                    named_b = label + " (" + b["branch"].get<std::string>() + ")";
  const auto keyboard_on = [&] { return page.run("return document.activeElement?.outerHTML.slice(0, 160)"); };
  const auto press = [&](const std::string& selector) {
    page.run("document.querySelector(arguments[0]).focus()", {selector});
    EXPECT_TRUE(page.has_keyboard(selector)) << selector;
    desk.driver->type(std::string(k_key_enter));
  };

  // The model row names a choice for the next start as the list of models named it.
  ASSERT_TRUE(desk.open_pane(id_b));
  ASSERT_TRUE(page.terminal_shows("\u2502 >")) << page.terminal_text();
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=model-choice] option').length > 1"));
  const Json option = page.run(
      "const o = document.querySelectorAll('[data-testid=model-choice] option')[1]; return [o.value, o.textContent]");
  page.run("document.querySelector('[data-testid=model-choice]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=model-choice]"));
  desk.driver->type(std::string(k_key_down));
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=model-choice]').value === " + option[0].dump()));
  press("[data-testid=model-set]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=model-pending]')"));
  EXPECT_EQ(trimmed(page.text_of("[data-testid=model-pending]")), "Next start: " + option[1].get<std::string>());

  // A message reaches the first, which then ends; the second is stopped.
  const Json said = page.invoke("session_say", {{"id", id_a}, {"text", "hello"}});
  ASSERT_EQ(said[0], "ok") << said.dump();
  ASSERT_TRUE(desk.ended(id_a));
  ASSERT_EQ(page.invoke("session_stop", {{"id", id_b}})[0], "ok");
  ASSERT_TRUE(desk.ended(id_b));

  // One dismissed, the other cleared away, each from its pane by keyboard.
  ASSERT_TRUE(desk.open_pane(id_a));
  (void)desk.acts();
  press("[data-testid=dismiss-button]");
  ASSERT_TRUE(desk.open_pane(id_b));
  (void)desk.acts();
  press("[data-testid=clear-button]");
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=session-list] [role=option]')"))
      << page.text_of("[data-testid=session-list]") << keyboard_on();

  // The history names each apart, and never by its id.
  ASSERT_TRUE(page.click("[data-room=board]"));
  const std::string sentences = "[...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]";
  ASSERT_TRUE(page.eventually("return " + sentences + ".some((s) => s.textContent.startsWith(" +
                              Json("A message went into " + named_a).dump() + "))"))
      << page.text_of("[data-testid=history-recent]");
  EXPECT_TRUE(page.eventually("return " + sentences +
                              ".some((s) => s.textContent === " + Json(named_b + " was stopped.").dump() + ")"))
      << page.text_of("[data-testid=history-recent]");
  const std::string recent = page.text_of("[data-testid=history-recent]");
  EXPECT_EQ(recent.find(id_a), std::string::npos) << recent;
  // Every sentence that names one of them says which, by its branch.
  const auto told_apart = [&](const std::string& text) {
    return text.find(label) == std::string::npos || text.find(a["branch"].get<std::string>()) != std::string::npos ||
           text.find(b["branch"].get<std::string>()) != std::string::npos;
  };
  for (const Json& sentence : page.run("return " + sentences + ".map((s) => s.textContent)"))
    EXPECT_TRUE(told_apart(sentence)) << sentence;

  // The project's card: its last change, about one of them, names it apart too.
  ASSERT_TRUE(page.click("[data-room=projects]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('.project-last')"));
  EXPECT_TRUE(told_apart(page.text_of(".project-last"))) << page.text_of(".project-last");
  write_file(build_dir() / "e2e-pane-apart-gone.png", desk.driver->screenshot_png());
}

TEST(SessionPaneWindow, AnEndedHelperOffersOnlyWhatCanStillBeDoneWithIt) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  PaneDesk desk("");
  const fs::path quiet = desk.helpers_commit_unless_quiet();
  desk.open("e2e-pane-offers-webdriver.log");
  Page& page = *desk.page;
  const Json asked = desk.start_helper(), never = desk.start_helper();
  const std::string asked_id = asked["id"], never_id = never["id"];
  // The pane's rows under its bar, by their test ids, once what the ended session offers is known.
  const auto rows = [&] {
    (void)desk.acts();
    return page.run(
        "return ['model-panel', 'account-button'].filter((id) => "
        "!!document.querySelector(`[data-testid=session-pane] [data-testid=${id}]`))");
  };

  // One is asked something and ends by itself; first its model is chosen, by keyboard, and the
  // keyboard goes on to restarting on it when that is offered, else stays on Choose.
  ASSERT_TRUE(desk.open_pane(asked_id));
  ASSERT_TRUE(page.terminal_shows("\u2502 >")) << page.terminal_text();
  page.run("document.querySelector('[data-testid=model-set]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=model-set]"));
  count_frames_on_nothing(page);
  desk.driver->type(std::string(k_key_enter));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=model-pending]')"))
      << page.text_of("[data-testid=model-panel]");
  EXPECT_TRUE(
      page.eventually("return document.activeElement === (document.querySelector('[data-testid=model-restart]') ?? "
                      "document.querySelector('[data-testid=model-set]'))"))
      << page.run("return document.activeElement.outerHTML.slice(0, 120)");
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after Choose";
  page.run("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus()");
  desk.driver->type("hello" + std::string(k_key_enter));
  ASSERT_TRUE(desk.ended(asked_id));
  // The other is stopped before anyone asked it anything, once its work is committed.
  ASSERT_TRUE(poll_until(
      [&] { return sh_ok("git rev-list --count main.." + never["branch"].get<std::string>(), desk.repo) == "1\n"; }));
  ASSERT_EQ(page.invoke("session_stop", {{"id", never_id}})[0], "ok");
  ASSERT_TRUE(desk.ended(never_id));

  // Asked something, it has a conversation to go on with: Resume, with its Review and Land, and the
  // model its next start runs on; no account to carry it on under, now that it has ended.
  ASSERT_TRUE(desk.open_pane(asked_id));
  const Json with_conversation = desk.acts();
  for (const char* act : {"review-button", "land-button", "resume-button", "dismiss-button"})
    EXPECT_NE(std::ranges::find(with_conversation, act), with_conversation.end()) << act << with_conversation.dump();
  EXPECT_EQ(rows(), Json::array({"model-panel"}));
  // Never asked anything, it has none: no Resume and no next start to choose a model for, and the
  // keyboard meant for it is on Land.
  ASSERT_TRUE(desk.open_pane(never_id));
  const Json without = desk.acts();
  EXPECT_EQ(std::ranges::find(without, "resume-button"), without.end()) << without.dump();
  EXPECT_NE(std::ranges::find(without, "land-button"), without.end()) << without.dump();
  EXPECT_EQ(rows(), Json::array());
  page.run("document.querySelector('[data-testid=session-list] [aria-selected=true]').focus()");
  desk.driver->type(std::string(k_key_enter));
  EXPECT_TRUE(page.has_keyboard("[data-testid=land-button]"));

  // Once its work has landed its worktree is gone: no Review, Land, Resume, model or account; it
  // says why, and Dismiss has the keyboard. Asked to carry it on in another app, the program says
  // it has ended.
  const Json landed = page.invoke("landing_land", {{"project", "Shop"}, {"sessions", {asked_id}}});
  ASSERT_EQ(landed[0], "ok") << landed.dump();
  ASSERT_TRUE(landed[1][0]["commit"].is_string()) << landed.dump();
  ASSERT_TRUE(desk.open_pane(asked_id));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=pane-gone]')"))
      << page.text_of("[data-testid=session-pane] .term-bar");
  const Json after = desk.acts();
  for (const char* gone : {"review-button", "land-button", "resume-button"})
    EXPECT_EQ(std::ranges::find(after, gone), after.end()) << gone << after.dump();
  EXPECT_EQ(rows(), Json::array());
  EXPECT_EQ(trimmed(page.text_of("[data-testid=pane-gone]")), "its worktree is gone");
  // Its line in the list says its work landed, not that it has a worktree of its own.
  EXPECT_TRUE(page.eventually("return document.querySelector('[data-testid=session-list] [data-session=" +
                              Json(asked_id).dump() + "] .session-sub')?.textContent.includes('its work landed')"))
      << page.text_of("[data-testid=session-list]");
  page.run("document.querySelector('[data-testid=session-list] [aria-selected=true]').focus()");
  desk.driver->type(std::string(k_key_enter));
  EXPECT_TRUE(page.has_keyboard("[data-testid=dismiss-button]"));
  EXPECT_EQ(page.invoke("session_carry_on", {{"session", asked_id}, {"agent", "codex"}}),
            Json({"err", asked["label"].get<std::string>() +
                             " has ended, so there is nothing running to carry on as another account."}));
  write_file(build_dir() / "e2e-pane-offers.png", desk.driver->screenshot_png());

  // A helper that changed nothing, stopped by keyboard: nothing of it waits to land, so no Land is
  // offered, and the keyboard goes on to Dismiss, never resting on nothing on the way.
  write_file(quiet, "");
  const Json idle = desk.start_helper();
  ASSERT_TRUE(desk.open_pane(idle["id"]));
  ASSERT_TRUE(page.terminal_shows("\u2502 >")) << page.terminal_text();
  page.run("document.querySelector('[data-testid=stop-button]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=stop-button]"));
  count_frames_on_nothing(page);
  desk.driver->type(std::string(k_key_enter));
  ASSERT_TRUE(page.eventually("return document.activeElement?.textContent === 'Keep it running'"));
  desk.driver->chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(page.has_keyboard("[data-testid=stop-yes]"));
  desk.driver->type(std::string(k_key_enter));
  ASSERT_TRUE(desk.ended(idle["id"]));
  EXPECT_TRUE(page.has_keyboard("[data-testid=dismiss-button]"))
      << page.run("return document.activeElement.outerHTML.slice(0, 120)");
  const Json idle_acts = desk.acts();
  EXPECT_EQ(std::ranges::find(idle_acts, "land-button"), idle_acts.end()) << idle_acts.dump();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after Stop";
}

// What is done with an ended session from its pane hands the keyboard on, never dropping it on the
// way: Resume keeps it until the resumed session's terminal takes it; a refused Clear away keeps it
// with the refusal said; Dismiss and Clear away, once the session has gone, give it to the next
// session's line in the list (the one before when it was the last), and to the start form when no
// session is left.
TEST(SessionPaneWindow, ResumeDismissAndClearAwayHandTheKeyboardOnWithoutDroppingIt) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  PaneDesk desk("");
  const fs::path quiet = desk.helpers_commit_unless_quiet();
  desk.open("e2e-pane-hand-on-webdriver.log");
  Page& page = *desk.page;
  const Json asked = desk.start_helper(), kept = desk.start_helper();
  ASSERT_TRUE(poll_until(
      [&] { return sh_ok("git rev-list --count main.." + kept["branch"].get<std::string>(), desk.repo) == "1\n"; }));
  write_file(quiet, "");
  const Json idle = desk.start_helper();
  // Presses what `selector` finds by keyboard, counting the frames with the keyboard on nothing.
  const auto press = [&](const std::string& selector) {
    page.run("document.querySelector(arguments[0]).focus()", {selector});
    EXPECT_TRUE(page.has_keyboard(selector)) << selector;
    count_frames_on_nothing(page);
    desk.driver->type(std::string(k_key_enter));
  };
  const auto keyboard_on = [&] { return page.run("return document.activeElement?.outerHTML.slice(0, 160)"); };
  const auto listed = [&] {
    return page.run(
        "return [...document.querySelectorAll('[data-testid=session-list] [role=option]')].map((o) => "
        "o.dataset.session)");
  };

  // Asked something, it ends with a conversation to go on with: Resume keeps the keyboard until
  // the resumed session's terminal has it.
  ASSERT_TRUE(desk.open_pane(asked["id"]));
  ASSERT_TRUE(page.terminal_shows("\u2502 >")) << page.terminal_text();
  page.run("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus()");
  desk.driver->type("hello" + std::string(k_key_enter));
  ASSERT_TRUE(desk.ended(asked["id"]));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=resume-button]')"));
  press("[data-testid=resume-button]");
  EXPECT_TRUE(
      page.eventually("return document.activeElement?.matches('[data-testid=session-pane] .xterm-helper-textarea') && "
                      "!!document.querySelector('[data-testid=session-pane] .dot-ok')"))
      << keyboard_on();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after Resume";
  const std::string resumed = page.run(
                                      "return document.querySelector('[data-testid=session-list] [aria-selected=true]')"
                                      ".dataset.session")
                                  .get<std::string>();

  // Its work not landed, the second is not cleared away: the keyboard stays on Clear away, with
  // why said. Dismissed, it goes, and the keyboard is on the next session's line.
  ASSERT_EQ(page.invoke("session_stop", {{"id", kept["id"]}})[0], "ok");
  ASSERT_TRUE(desk.ended(kept["id"]));
  ASSERT_TRUE(desk.open_pane(kept["id"]));
  (void)desk.acts();
  press("[data-testid=clear-button]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=pane-said]')")) << keyboard_on();
  EXPECT_TRUE(trimmed(page.text_of("[data-testid=pane-said]"))
                  .ends_with(", so it was not cleared. Land its work first, or look through it in its pane and "
                             "keep what you want."))
      << page.text_of("[data-testid=pane-said]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=clear-button]")) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after a refused Clear away";
  Json order = listed();
  auto at = std::ranges::find(order, kept["id"]);
  ASSERT_NE(at, order.end()) << order.dump();
  const std::string after_kept = (at + 1 != order.end() ? *(at + 1) : *(at - 1)).get<std::string>();
  press("[data-testid=dismiss-button]");
  EXPECT_TRUE(page.has_keyboard("[data-testid=session-list] [data-session=" + Json(after_kept).dump() + "]"))
      << keyboard_on() << order.dump();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after Dismiss";
  // From that line the keyboard goes on into its session as from any other: into its terminal, as
  // it still runs.
  desk.driver->type(std::string(k_key_enter));
  EXPECT_TRUE(page.eventually(
      "return document.activeElement?.matches('[data-testid=session-pane] .xterm-helper-textarea') && "
      "document.querySelector('[data-testid=session-list] [aria-selected=true]')?.dataset.session === " +
      Json(after_kept).dump()))
      << keyboard_on();

  // The one that changed nothing is cleared away: the room says so, and the keyboard is on the line
  // after it, or the one before when it was the last.
  ASSERT_EQ(page.invoke("session_stop", {{"id", idle["id"]}})[0], "ok");
  ASSERT_TRUE(desk.ended(idle["id"]));
  ASSERT_TRUE(desk.open_pane(idle["id"]));
  (void)desk.acts();
  order = listed();
  at = std::ranges::find(order, idle["id"]);
  ASSERT_NE(at, order.end()) << order.dump();
  const std::string after_idle = (at + 1 != order.end() ? *(at + 1) : *(at - 1)).get<std::string>();
  press("[data-testid=clear-button]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=room-said]')")) << keyboard_on();
  EXPECT_EQ(trimmed(page.text_of("[data-testid=room-said]")),
            idle["label"].get<std::string>() +
                " is cleared away: its worktree and branch are gone, and nothing in them was lost.");
  EXPECT_TRUE(page.has_keyboard("[data-testid=session-list] [data-session=" + Json(after_idle).dump() + "]"))
      << keyboard_on() << order.dump();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after Clear away";

  // The last one dismissed, the keyboard is in the start form.
  ASSERT_EQ(page.invoke("session_stop", {{"id", resumed}})[0], "ok");
  ASSERT_TRUE(desk.ended(resumed));
  ASSERT_TRUE(desk.open_pane(resumed));
  (void)desk.acts();
  ASSERT_EQ(listed(), Json::array({resumed}));
  press("[data-testid=dismiss-button]");
  EXPECT_TRUE(page.has_keyboard(".start-agent select")) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after the last Dismiss";
}

// With every panel of a running helper's pane open at once (its account with the person's others,
// its model row, its queue, its review with a patch and its thread beside its terminal), the start
// form unfolded and the person's name still asked above the room, each box in the pane shows at
// least its first line, at both sizes, and every control of the pane and of its thread stays in
// reach; pressed, the review's Read again and the thread's Say keep the keyboard.
TEST(SessionPaneWindow, WithEveryPanelOpenEachBoxShowsItsFirstLineAndEveryControlIsInReachAndKeepsTheKeyboard) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The helper leaves a few files changed in its worktree, for its review to list, and waits.
  PaneDesk desk("run for i in 1 2 3 4 5 6; do echo \"$i\" > \"changed-$i.txt\"; done\n");
  write_file(
      desk.data / "accounts.json",
      R"({"accounts": [{"id": "c1", "vendor": "claude", "label": "Home"},)"
      R"( {"id": "c2", "vendor": "claude", "label": "Work"}, {"id": "c3", "vendor": "claude", "label": "Side"}],)"
      R"( "everywhere": {}})");
  // New to the program, the person is asked their name above the room, which leaves the pane less.
  fs::remove(desk.data / "person.json");
  desk.open("e2e-pane-every-panel-webdriver.log");
  Page& page = *desk.page;
  const Json helper = desk.start_helper();
  ASSERT_TRUE(desk.open_pane(helper["id"]));
  ASSERT_TRUE(page.terminal_shows("\u2502 >")) << page.terminal_text();
  for (const char* opener : {"account-button", "queue-toggle", "review-button", "thread-button", "start-unfold"})
    ASSERT_TRUE(page.click("[data-testid=" + std::string(opener) + "]")) << opener;
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=account-others]') && "
                      "!!document.querySelector('[data-testid=model-set]') && "
                      "!!document.querySelector('[data-testid=thread] textarea') && "
                      "!!document.querySelector('[data-testid=review-files] li') && "
                      "!document.querySelector('[data-testid=review-refresh]').disabled"))
      << page.text_of("[data-testid=session-pane]");
  // The review shows a file's patch too.
  ASSERT_TRUE(page.click("[data-testid=review-files] .review-file-open"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=review-panel] .review-patch')"));

  // Every control of the pane can be brought into view and is then where a click at it lands,
  // inside the window.
  const std::string out_of_reach = R"JS(
      return [...document.querySelectorAll('[data-testid=session-pane] :is(button, input, select, textarea)')]
        .filter((e) => !e.disabled && e.getClientRects().length > 0 && !e.closest('.xterm'))
        .filter((e) => { e.scrollIntoView({ block: 'nearest', inline: 'nearest' }); const r = e.getBoundingClientRect();
          const at = document.elementFromPoint(r.left + Math.min(r.width / 2, 8), r.top + r.height / 2);
          return !(at === e || e.contains(at) || at?.control === e || (at?.tagName === 'LABEL' && at.contains(e)))
            || r.top < 0 || r.bottom > innerHeight || r.right > innerWidth; })
        .map((e) => e.dataset.testid || e.textContent.trim().slice(0, 30) || e.tagName);)JS";
  const std::string heights =
      "return [...document.querySelector('[data-testid=session-pane]').children]"
      ".map((e) => (e.dataset.testid || e.className) + ' ' + Math.round(e.getBoundingClientRect().height))";
  for (const auto& [width, height] : {std::pair{1100, 700}, std::pair{1600, 1000}}) {
    const std::string size = std::to_string(width) + "\u00d7" + std::to_string(height);
    desk.driver->set_window_size(width, height);
    ASSERT_TRUE(page.eventually("return window.innerWidth <= " + std::to_string(width) + " && window.innerWidth > " +
                                std::to_string(width - 100)));
    if (width == 1100) {
      fs::create_directories(build_dir() / "artefacts");
      write_file(build_dir() / "artefacts" / "pane-every-panel-1100x700.png", XScreen(desk.xvfb.display()).png());
    }
    EXPECT_EQ(boxes_under_their_first_line(page, "[data-testid=session-pane]"), Json::array())
        << size << page.run(heights).dump();
    EXPECT_EQ(page.run(out_of_reach), Json::array()) << size;
    EXPECT_EQ(parts_past_its_foot(page, "[data-testid=session-pane]"), Json::array()) << size;
  }

  // The review read again and words said in the thread, each by keyboard on its button: the button
  // keeps the keyboard while it works and after, never leaving it on nothing.
  for (const char* button : {"review-refresh", "thread-say-button"}) {
    const std::string selector = "[data-testid=" + std::string(button) + "]";
    if (std::string_view(button) == "thread-say-button") {
      page.run("document.querySelector('[data-testid=thread] textarea').focus()");
      ASSERT_TRUE(page.has_keyboard("[data-testid=thread] textarea"));
      desk.driver->type("hello");
      ASSERT_TRUE(page.eventually("return document.querySelector('[data-testid=thread] textarea').value === 'hello'"));
    }
    page.run("document.querySelector(arguments[0]).focus()", {selector});
    ASSERT_TRUE(page.has_keyboard(selector));
    count_frames_on_nothing(page);
    desk.driver->type(std::string(k_key_enter));
    EXPECT_TRUE(page.eventually(
        "const b = document.querySelector(" + Json(selector).dump() +
        "); return document.activeElement === b && !b.disabled && b.getAttribute('aria-disabled') !== 'true' && " +
        (std::string_view(button) == "thread-say-button"
             ? "document.querySelector('[data-testid=thread] textarea').value === ''"
             : "true")))
        << button << page.run("return document.activeElement?.outerHTML.slice(0, 120)");
    EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing after " << button;
  }
}

TEST(SessionPaneWindow, AStoppedScreenKeepsTheWidthItsProgramDrewAtWhenThePaneNarrows) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A rule across 96 of its 100 columns, a word under it, and the end.
  std::string rule;
  for (int i = 0; i < 96; ++i) rule += "\u2500";
  PaneDesk desk("say " + rule + "\nsay under the rule\nexit 0\n");
  desk.open("e2e-pane-width-webdriver.log", 1600, 1000);
  Page& page = *desk.page;
  const Json helper = desk.start_helper();
  ASSERT_TRUE(desk.ended(helper["id"]));
  ASSERT_TRUE(desk.open_pane(helper["id"]));
  ASSERT_TRUE(page.terminal_shows("under the rule")) << page.terminal_text();
  const std::string screen = R"JS(
      const host = document.querySelector('[data-testid=terminal]');
      const rows = [...host.querySelectorAll('.xterm-rows > div')].map((r) => r.textContent);
      return [host.dataset.cols, rows.filter((r) => r.includes('\u2500')).length,
              rows.findIndex((r) => r.includes('under the rule')) - rows.findIndex((r) => r.includes('\u2500'))];)JS";
  EXPECT_EQ(page.run(screen), Json::array({"100", 1, 1}));

  // The thread beside it narrows the pane below 100 columns: the screen keeps its width and
  // scrolls sideways, its rule on one row, the words under it.
  ASSERT_TRUE(page.click("[data-testid=thread-button]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=thread]')"));
  ASSERT_TRUE(page.eventually(
      "const h = document.querySelector('[data-testid=terminal]'); return h.clientWidth < h.scrollWidth"))
      << "the pane did not narrow below the screen";
  EXPECT_EQ(page.run(screen), Json::array({"100", 1, 1}));
  write_file(build_dir() / "e2e-pane-width.png", desk.driver->screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
