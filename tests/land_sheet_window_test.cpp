// The Land sheet and the Landing room in the real window at the small size, as a person meets them
// landing a helper's work by hand: looking at what would land records nothing in the history; the
// files in the way are told once, as the person's, beside the helper's own uncommitted ones; a
// refused landing takes no checkpoint; a failed check is told once with what it printed last, and
// a landing once with its checks' result, each naming the helper apart from others under its label;
// the Landing room lists the work waiting to land until it has landed; a helper still running is
// offered Stop rather than Land, and its work Land once it has ended; a preview of the work stops
// when it lands, so its server never keeps the worktree; in a helper's pane, with its review and
// thread open, and in the Projects and Landing rooms, what lands and what is pushed stay whole in
// sight at both sizes; and the keyboard stays on the sheet while the landing runs, on Close when
// what would land cannot be read again after it.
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

// How many times `part` stands in `text`.
int times(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Whether the program knows the person's name, or still asks it above every room, as it does of a
// person new to it.
enum class Named { yes, no };

// Whether the helper has ended once its work is done, or still runs (waiting at its input box).
enum class Ends { yes, no };

// The project Shop, whose repository shop declares `checks` as its land:check, and a helper of it
// that committed one file, left two uncommitted in its worktree and ended (or runs on); the window
// at 1100×700.
struct SheetDesk {
  TempDir work, runtime, home;
  fs::path repo = fs::canonical(work.path()) / "shop";
  fs::path data = home / "com.morvik.ide";
  FakeAgents agents;
  Xvfb xvfb;
  std::optional<WebDriver> driver;
  std::optional<Page> page;
  std::string session, label, branch;

  explicit SheetDesk(const std::string& checks, const std::string& log, Named named = Named::yes,
                     Ends ends = Ends::yes) {
    isolate_git();
    make_repository(repo);
    write_file(repo / "package.json", Json{{"scripts", {{"land:check", checks}}}}.dump());
    sh_ok("git add -A && git commit -qm checks", repo);
    write_one_project(home.path(), "Shop", "shop", repo);
    if (named == Named::yes) write_file(data / "person.json", R"({"name":"Ada"})");
    agents.set_scenario("claude",
                        "run printf 'the helper\\n' > feature.txt && git add feature.txt && git commit -qm feature\n"
                        "run printf 'one\\n' > left1.txt && printf 'two\\n' > left2.txt\n" +
                            std::string(ends == Ends::yes ? "exit 0\n" : ""));
    auto env = window_test_env(xvfb, runtime.path(), home.path());
    env["PATH"] = agents.path_value();
    env["HOME"] = home.path().string();
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    EXPECT_TRUE(page->eventually("return !!window.__MORVIK__ && !!document.querySelector('.rail [data-room]')"));
    driver->set_window_size(1100, 700);
    const Json started = start_helper_in_worktree(*driver, repo);
    EXPECT_EQ(started[0], "ok") << started.dump();
    session = started[1].value("id", "");
    label = started[1].value("label", "");
    branch = started[1].value("branch", "");
    EXPECT_TRUE(poll_until([&] {
      const Json listed = page->invoke("sessions_list", Json::object());
      return listed[0] == "ok" && listed[1].size() == 1 &&
             (ends == Ends::yes ? listed[1][0]["live"] == false
                                : fs::exists(fs::path(listed[1][0].value("cwd", "")) / "left2.txt"));
    })) << "the helper never "
        << (ends == Ends::yes ? "ended" : "did its work");
  }
  // The history's lines of this kind.
  int events_of(const std::string& kind) {
    const fs::path file = data / "events.jsonl";
    return fs::exists(file) ? times(read_file(file), "\"kind\":\"" + kind + "\"") : 0;
  }
  // Opens the helper's Land sheet from its pane, and waits until the check is in.
  ::testing::AssertionResult open_sheet() {
    if (!page->click("[data-room=team]") ||
        !page->click("[data-testid=session-list] [data-session=" + Json(session).dump() + "]") ||
        !page->click("[data-testid=land-button]"))
      return ::testing::AssertionFailure() << "no Land in the pane: " << page->text_of("[data-testid=session-pane]");
    if (!page->has_keyboard("[data-testid=land-go]"))
      return ::testing::AssertionFailure() << page->text_of("[data-testid=land-sheet]");
    return ::testing::AssertionSuccess();
  }
  // Presses Land, and waits for how it ended.
  ::testing::AssertionResult land() {
    page->run("document.querySelector('[data-testid=land-go]').focus()");
    driver->type(k_key_enter);
    if (!page->eventually("return !!document.querySelector('[data-testid=land-outcome]')", std::chrono::seconds(60)))
      return ::testing::AssertionFailure() << page->text_of("[data-testid=land-sheet]");
    return ::testing::AssertionSuccess();
  }
  std::string sheet() { return page->text_of("[data-testid=land-sheet]"); }
  std::string head_short() { return trimmed(sh_ok("git rev-parse --short HEAD", repo)); }
  // The helper as a sentence names it: its label, and the branch that tells it apart.
  std::string name() const { return label + " (" + branch + ")"; }
  std::string display() const { return xvfb.display(); }
};

// What of the Land sheet in what `within` finds (a helper's pane, a room) is out of sight: each part
// that says what lands and what is pushed (the plan, the push line, the push box, Land) that is not
// wholly inside the window and inside every box that clips it, each part of a pane that clips them
// running past its foot, and each box there that scrolls within less than its own first line.
// Empty when all is in sight.
Json out_of_sight(Page& page, const std::string& within = "[data-testid=session-pane]") {
  Json faults = page.run(R"JS(
    const sheet = document.querySelector(arguments[0] + ' [data-testid=land-sheet]');
    if (!sheet) return ['no Land sheet in ' + arguments[0]];
    const faults = [];
    const within = (r, b) => r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5 &&
      r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
    const inner = (e) => { const r = e.getBoundingClientRect(); const top = r.top + e.clientTop, left = r.left + e.clientLeft;
      return { top, left, bottom: top + e.clientHeight, right: left + e.clientWidth }; };
    const name = (e) => e.dataset.testid || e.className || e.tagName;
    const parts = [...sheet.querySelectorAll('[data-testid=land-plan] li, [data-testid=land-push] li > span, ' +
      '[data-testid=land-push] label, [data-testid=land-go]')];
    if (!parts.some((p) => p.textContent === 'Then main is pushed to origin.')) faults.push('no push line');
    if (!sheet.querySelector('[data-testid=land-push-on]')) faults.push('no push box');
    for (const part of parts) {
      const r = part.getBoundingClientRect();
      const what = part.textContent.trim().slice(0, 40);
      if (r.height < 1) faults.push(what + ': not drawn');
      if (!within(r, { top: 0, left: 0, bottom: innerHeight, right: innerWidth })) faults.push(what + ': outside the window');
      for (let box = part.parentElement; box; box = box.parentElement) {
        const style = getComputedStyle(box);
        if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
        if (!within(r, inner(box))) faults.push(what + ': cut by ' + name(box));
      }
    }
    return faults;)JS",
                         {within});
  for (const Json& fault : parts_past_its_foot(page, within)) faults.push_back(fault);
  for (const Json& fault : boxes_under_their_first_line(page, within)) faults.push_back(fault);
  return faults;
}

TEST(LandSheetWindow, LookingRecordsNothingAndARefusalIsToldOnceAsThePersonsWithoutACheckpoint) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("echo fine", "e2e-land-sheet-refusal-webdriver.log");
  Page& page = *desk.page;
  write_file(desk.repo / "README.md", "my own notes\n");
  const std::string refusal =
      "Your checkout of shop has changes that are not committed (README.md); commit or put them aside first, so "
      "nothing of yours is mixed into the landing.";

  // The helper's own uncommitted files are said to be its own; the person's are told once.
  ASSERT_TRUE(desk.open_sheet());
  const std::string plan = trimmed(page.text_of("[data-testid=land-plan]"));
  EXPECT_TRUE(plan.ends_with(" onto main, 1 commit and 2 files it left uncommitted, then land:check.")) << plan;
  EXPECT_EQ(times(desk.sheet(), refusal), 1) << desk.sheet();
  EXPECT_EQ(times(desk.sheet(), "README.md"), 1) << desk.sheet();
  // Looking again records nothing: nothing was tried.
  ASSERT_TRUE(page.click("[data-testid=land-close]"));
  ASSERT_TRUE(desk.open_sheet());
  EXPECT_EQ(desk.events_of("landing-stopped"), 0) << read_file(desk.data / "events.jsonl");

  // Tried anyway, it is refused: told once, with no empty mark, recorded once, and no checkpoint
  // taken, since nothing was changed.
  ASSERT_TRUE(desk.land());
  EXPECT_EQ(times(desk.sheet(), refusal), 1) << desk.sheet();
  // Whose work did not land, and why, naming the repository once besides the helper's name.
  EXPECT_EQ(trimmed(page.text_of("[data-testid=land-said]")), desk.name() + "'s work did not land: " + refusal);
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=land-sheet] ul, [data-testid=land-sheet] ol')]"
                     ".filter((l) => getComputedStyle(l, '::before').content !== 'none' || "
                     "  [...l.children].some((i) => i.innerText.trim() === '')).length"),
            0);
  EXPECT_EQ(desk.events_of("landing-stopped"), 1);
  EXPECT_EQ(page.invoke("checkpoints_list", {{"project", "Shop"}}), Json::array({"ok", Json::array()}));
  write_file(build_dir() / "e2e-land-sheet-refusal.png", desk.driver->screenshot_png());
}

// After a refused landing the keyboard is on Close; ticking "Set my uncommitted files aside" from
// there keeps it on the box, as before any attempt, so the next Tab and Enter press Land and the
// work lands, the person's file put back, with the keyboard never on nothing.
TEST(LandSheetWindow, AfterARefusalTheAsideBoxKeepsTheKeyboardAndTabEnterLands) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("echo fine", "e2e-land-sheet-aside-webdriver.log");
  Page& page = *desk.page;
  write_file(desk.repo / "README.md", "my own notes\n");
  const auto keyboard_on = [&] { return page.run("return document.activeElement?.outerHTML.slice(0, 120)").dump(); };
  ASSERT_TRUE(desk.open_sheet());
  ASSERT_TRUE(desk.land());
  ASSERT_NE(desk.sheet().find("did not land"), std::string::npos) << desk.sheet();
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-close]")) << keyboard_on();

  desk.driver->chord({k_key_shift, k_key_tab});
  desk.driver->chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-aside]")) << keyboard_on();
  count_frames_on_nothing(page);
  desk.driver->type(" ");
  ASSERT_TRUE(page.eventually(
      "return document.querySelector('[data-testid=land-check]')?.innerText.includes('will be set aside')"))
      << desk.sheet();
  EXPECT_TRUE(page.run("return document.querySelector('[data-testid=land-aside]').checked").get<bool>());
  EXPECT_TRUE(page.has_keyboard("[data-testid=land-aside]")) << keyboard_on();

  desk.driver->type(k_key_tab);
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-go]")) << keyboard_on();
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=land-said]')?.innerText.includes('landed in shop')",
                      std::chrono::seconds(60)))
      << desk.sheet();
  EXPECT_EQ(read_file(desk.repo / "README.md"), "my own notes\n");
  EXPECT_TRUE(page.has_keyboard("[data-testid=land-close]")) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing from the tick on";
}

TEST(LandSheetWindow, AFailedCheckIsToldOnceWithTheLastLinesItPrinted) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("for i in $(seq 1 30); do echo \"lint: problem $i\"; done; exit 1",
                 "e2e-land-sheet-check-webdriver.log");
  Page& page = *desk.page;
  ASSERT_TRUE(desk.open_sheet());
  ASSERT_TRUE(desk.land());
  // Said once, of the helper by what tells it apart: neither the line that said the checks were
  // running nor the one that told their failure as it came stays, since the outcome tells both.
  const std::string told = desk.name() + ": shop's checks (land:check) failed, so its work did not land.";
  EXPECT_EQ(trimmed(page.text_of("[data-testid=land-said]")), told);
  EXPECT_EQ(times(desk.sheet(), "failed"), 1) << desk.sheet();
  EXPECT_EQ(times(desk.sheet(), "are running"), 0) << desk.sheet();
  const std::string output = trimmed(page.text_of("[data-testid=land-check-output]"));
  EXPECT_TRUE(output.starts_with("lint: problem 19\n")) << output;
  EXPECT_TRUE(output.ends_with("\nlint: problem 30")) << output;
  EXPECT_EQ(times(output, "\n"), 11) << output;
  write_file(build_dir() / "e2e-land-sheet-check.png", desk.driver->screenshot_png());

  // The history tells it in the same words, once: the check's own line is not told beside it.
  ASSERT_TRUE(page.click("[data-testid=land-close]"));
  ASSERT_TRUE(page.click("[data-room=board]"));
  EXPECT_TRUE(
      page.eventually("return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
                      ".some((e) => e.textContent === " +
                      Json(told).dump() + ")"))
      << page.text_of("[data-testid=history-recent]");
  EXPECT_EQ(times(page.text_of("[data-testid=history-recent]"), "failed"), 1)
      << page.text_of("[data-testid=history-recent]");
}

TEST(LandSheetWindow, TheLandingRoomListsTheWorkWaitingToLandUntilItHasLanded) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("echo fine", "e2e-landing-room-waiting-webdriver.log");
  Page& page = *desk.page;
  desk.driver->chord({k_key_ctrl, "5"});
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=landing-waiting-list] li')"))
      << page.text_of("[data-testid=landing-room]");
  EXPECT_EQ(trimmed(page.text_of("[data-testid=landing-waiting-list]")),
            "shop: " + desk.label + "'s " + desk.branch +
                " onto main, 1 commit and 2 files it left uncommitted, then land:check.");

  ASSERT_TRUE(page.press("[data-testid=landing-room-land]"));
  ASSERT_TRUE(page.has_keyboard("[data-testid=landing-room] [data-testid=land-go]"));
  ASSERT_TRUE(desk.land());
  // Told once, of the helper by what tells it apart, with its checks' result; the line that said
  // they were running goes with the outcome, which tells how they went.
  const std::string said = trimmed(page.text_of("[data-testid=land-said]"));
  EXPECT_TRUE(said.starts_with(desk.name() + "'s work landed in shop as ")) << desk.sheet();
  EXPECT_NE(said.find("'s work landed in shop as " + desk.head_short() + ", its checks passed. "), std::string::npos)
      << said;
  EXPECT_EQ(times(desk.sheet(), "landed in"), 1) << desk.sheet();
  EXPECT_EQ(times(desk.sheet(), "passed"), 1) << desk.sheet();
  EXPECT_EQ(times(desk.sheet(), "are running"), 0) << desk.sheet();
  ASSERT_TRUE(page.press("[data-testid=landing-room] [data-testid=land-close]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=landing-waiting-none]')"))
      << page.text_of("[data-testid=landing-room]");
  EXPECT_EQ(trimmed(page.text_of("[data-testid=landing-waiting-none]")),
            "Nothing in Shop is waiting to land: no helper's branch holds work its checkout lacks.");
  // The checkpoint the landing took is in the list below.
  EXPECT_TRUE(
      page.eventually("return [...document.querySelectorAll('.checkpoint-label')]"
                      ".some((l) => l.textContent === 'Before landing')"));
  // Its moment reads as every other moment in the program does.
  EXPECT_TRUE(page.run("return [...document.querySelectorAll('.checkpoint-row .dim')]"
                       ".every((w) => /^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d /.test(w.textContent))")
                  .get<bool>())
      << page.text_of(".checkpoint-list");
  write_file(build_dir() / "e2e-landing-room-waiting.png", desk.driver->screenshot_png());
}

// A helper still running has work waiting in its worktree: the Landing room lists it as running,
// and its Land sheet offers what can be done, Stop, with the keyboard on it, rather than a Land
// that would only be refused. Stopped from there (asked first), it ends, and its work is offered
// to land with the keyboard on Land: Enter lands it. The keyboard is never on nothing on the way.
TEST(LandSheetWindow, ARunningHelpersWorkIsOfferedStopThenLandOnceItHasEnded) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("echo fine", "e2e-land-sheet-running-webdriver.log", Named::yes, Ends::no);
  Page& page = *desk.page;
  const auto keyboard_on = [&] { return page.run("return document.activeElement?.outerHTML.slice(0, 120)").dump(); };
  const std::string running = desk.name() + " is still running; stop it before its work lands.";
  desk.driver->chord({k_key_ctrl, "5"});
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=landing-waiting-running]')"))
      << page.text_of("[data-testid=landing-room]");
  EXPECT_EQ(trimmed(page.text_of("[data-testid=landing-waiting-running]")), running);

  ASSERT_TRUE(page.press("[data-testid=landing-room-land]"));
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-sheet] [data-testid=land-stop]")) << keyboard_on() << desk.sheet();
  EXPECT_EQ(trimmed(page.text_of("[data-testid=land-running] span")), running);
  EXPECT_FALSE(page.run("return !!document.querySelector('[data-testid=land-go]')").get<bool>())
      << "no Land while the helper runs: " << desk.sheet();
  count_frames_on_nothing(page);

  // Stop asks first, the keyboard on keeping it running; the person goes back to Stop it.
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(page.has_keyboard("[data-testid=stop-question] .btn:not([data-testid=stop-yes])")) << keyboard_on();
  desk.driver->chord({k_key_shift, k_key_tab});
  ASSERT_TRUE(page.has_keyboard("[data-testid=stop-yes]")) << keyboard_on();
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-go]")) << keyboard_on() << desk.sheet();
  EXPECT_FALSE(page.run("return !!document.querySelector('[data-testid=land-running]')").get<bool>()) << desk.sheet();
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=land-said]')?.innerText.includes('landed in shop')",
                      std::chrono::seconds(60)))
      << desk.sheet();
  EXPECT_TRUE(page.has_keyboard("[data-testid=land-close]")) << keyboard_on();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing from the sheet on";
}

TEST(LandSheetWindow, APreviewOfTheWorkStopsWhenItLandsAndTheWorktreeGoes) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("echo fine", "e2e-land-sheet-preview-webdriver.log");
  Page& page = *desk.page;
  const Json sessions = page.invoke("sessions_list", Json::object());
  const fs::path worktree = sessions[1][0].value("cwd", "");
  // The helper's work is a page its development server shows; the person previews it.
  write_file(worktree / "package.json",
             Json{{"scripts", {{"land:check", "echo fine"}, {"dev", "node server.js"}}}}.dump());
  write_file(worktree / "server.js",
             "const s = require('http').createServer((q, r) => r.end('<title>Work</title>work'));\n"
             "s.listen(0, '127.0.0.1', () => console.log('ready on http://localhost:' + s.address().port + '/'));\n");
  const Json started = page.invoke("preview_start", {{"repository", desk.repo.string()}, {"session", desk.session}});
  ASSERT_EQ(started[0], "ok") << started.dump();
  ASSERT_TRUE(poll_until([&] {
    const Json listed = page.invoke("previews_list", Json::object());
    return listed[1].size() == 1 && listed[1][0]["state"] == "ready";
  })) << page.invoke("previews_list", Json::object()).dump();

  ASSERT_TRUE(desk.open_sheet());
  ASSERT_TRUE(desk.land());
  EXPECT_TRUE(trimmed(page.text_of("[data-testid=land-said]")).starts_with(desk.name() + "'s work landed in shop as "))
      << desk.sheet();
  EXPECT_EQ(desk.sheet().find("kept"), std::string::npos) << desk.sheet();
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_EQ(page.invoke("previews_list", Json::object()), Json({"ok", Json::array()}));
  write_file(build_dir() / "e2e-land-sheet-preview.png", desk.driver->screenshot_png());
}

// Opened in the Projects room (for the project, and for its repository) and in the Landing room, the
// Land sheet shows what lands and what is pushed whole, at both sizes, with Land.
TEST(LandSheetWindow, WhatLandsAndWhatIsPushedStayInSightInTheProjectsAndLandingRooms) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  SheetDesk desk("echo fine", "e2e-land-sheet-rooms-webdriver.log");
  Page& page = *desk.page;
  const fs::path origin = desk.work / "origin.git";
  sh_ok("git init -q --bare '" + origin.string() + "' && git remote add origin '" + origin.string() + "'", desk.repo);
  fs::create_directories(build_dir() / "artefacts");
  // Opens the sheet with `opener` in the room `room` shows, and measures it at both sizes.
  const auto measure = [&](const std::string& room, const std::string& opener, const std::string& within,
                           const std::string& picture) {
    desk.driver->set_window_size(1100, 700);
    ASSERT_TRUE(page.eventually("return window.innerWidth <= 1100"));
    ASSERT_TRUE(page.click("[data-room=" + room + "]"));
    ASSERT_TRUE(page.click(opener)) << opener;
    ASSERT_TRUE(page.has_keyboard(within + " [data-testid=land-go]")) << desk.sheet();
    ASSERT_TRUE(page.eventually("return !!document.querySelector('" + within + " [data-testid=land-push-on]')"))
        << desk.sheet();
    write_file(build_dir() / "artefacts" / (picture + "-1100x700.png"), XScreen(desk.display()).png());
    EXPECT_EQ(out_of_sight(page, within), Json::array()) << opener << " at 1100×700";
    desk.driver->set_window_size(1600, 1000);
    ASSERT_TRUE(page.eventually("return window.innerWidth > 1100"));
    EXPECT_EQ(out_of_sight(page, within), Json::array()) << opener << " at 1600×1000";
    ASSERT_TRUE(page.click(within + " [data-testid=land-close]"));
    ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=land-sheet]')"));
  };
  measure("projects", "[data-testid=project-land]", "[data-testid=projects-room]", "land-sheet-project");
  measure("projects", "[data-testid=repository-land]", "[data-testid=projects-room]", "land-sheet-repository");
  measure("landing", "[data-testid=landing-room-land]", "[data-testid=landing-room]", "land-sheet-landing-room");
}

// Once it has landed, what would land is read again; when that reading fails, its reason is said
// and Close stays with the keyboard, which never rests on nothing from Enter on Land on.
TEST(LandSheetWindow, WhenWhatWouldLandCannotBeReadAgainAfterALandingCloseKeepsTheKeyboard) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The checks wait to be let go, so that the project changes while the work lands.
  TempDir gate;
  const fs::path started = gate / "started", go = gate / "go";
  SheetDesk desk("touch '" + started.string() + "'; while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done",
                 "e2e-land-sheet-plan-unread-webdriver.log");
  Page& page = *desk.page;
  const fs::path lib = desk.work / "lib";
  make_repository(lib);
  ASSERT_TRUE(desk.open_sheet());
  count_frames_on_nothing(page);
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(poll_until([&] { return fs::exists(started); })) << desk.sheet();
  // Meanwhile shop comes to use a repository of the project that uses it back: no landing order
  // can be worked out any more, so what would land cannot be read.
  ASSERT_EQ(page.invoke("repository_add", {{"project", "Shop"}, {"path", lib.string()}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_uses", {{"project", "Shop"}, {"path", lib.string()}, {"uses", {"shop"}}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_uses", {{"project", "Shop"}, {"path", desk.repo.string()}, {"uses", {"lib"}}})[0],
            "ok");
  write_file(go, "");
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=land-outcome]')", std::chrono::seconds(60)))
      << desk.sheet();
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=land-problem]')")) << desk.sheet();
  EXPECT_EQ(trimmed(page.text_of("[data-testid=land-problem]")),
            "These repositories use each other, so none can land first: shop, lib.");
  EXPECT_TRUE(trimmed(page.text_of("[data-testid=land-said]")).starts_with(desk.name() + "'s work landed in shop as "))
      << desk.sheet();
  EXPECT_TRUE(page.has_keyboard("[data-testid=land-close]"))
      << page.run("return document.activeElement?.outerHTML.slice(0, 120)");
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing from Enter on Land";
  // Close still closes it, and the keyboard goes on into the pane.
  desk.driver->type(k_key_enter);
  EXPECT_TRUE(page.eventually("return !document.querySelector('[data-testid=land-sheet]')"));
  EXPECT_TRUE(page.eventually("return document.activeElement?.closest('[data-testid=session-pane]') !== null"))
      << page.run("return document.activeElement?.outerHTML.slice(0, 120)");
}

TEST(LandSheetWindow, WhatLandsAndWhatIsPushedStayInSightBesideAReviewAndTheKeyboardStaysWhileItLands) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // New to the program, the person is asked their name above the room, which leaves the pane less.
  SheetDesk desk("echo fine", "e2e-land-sheet-in-sight-webdriver.log", Named::no);
  Page& page = *desk.page;
  const fs::path origin = desk.work / "origin.git";
  sh_ok("git init -q --bare '" + origin.string() + "' && git remote add origin '" + origin.string() + "'", desk.repo);

  // The helper's review and thread open in its pane, then its Land sheet under the review, at
  // 1100×700.
  ASSERT_TRUE(page.click("[data-room=team]"));
  ASSERT_TRUE(page.click("[data-testid=session-list] [data-session=" + Json(desk.session).dump() + "]"));
  ASSERT_TRUE(page.click("[data-testid=thread-button]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=thread]')"));
  ASSERT_TRUE(page.click("[data-testid=review-button]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=review-files]')"))
      << page.text_of("[data-testid=review-panel]");
  ASSERT_TRUE(page.click("[data-testid=land-button]"));
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-go]")) << desk.sheet();
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=land-push-on]')")) << desk.sheet();
  EXPECT_EQ(out_of_sight(page), Json::array()) << "at 1100×700";
  std::filesystem::create_directories(build_dir() / "artefacts");
  write_file(build_dir() / "artefacts" / "land-sheet-beside-review-1100x700.png", XScreen(desk.display()).png());

  desk.driver->set_window_size(1600, 1000);
  ASSERT_TRUE(page.eventually("return window.innerWidth > 1100"));
  EXPECT_EQ(out_of_sight(page), Json::array()) << "at 1600×1000";

  // While it lands the keyboard stays on the sheet, never on nothing, and then it is on Close.
  ASSERT_TRUE(page.has_keyboard("[data-testid=land-go]"));
  count_frames_on_nothing(page);
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=land-outcome]')", std::chrono::seconds(60)))
      << desk.sheet();
  EXPECT_TRUE(trimmed(page.text_of("[data-testid=land-said]")).starts_with(desk.name() + "'s work landed in shop as "))
      << desk.sheet();
  EXPECT_TRUE(page.has_keyboard("[data-testid=land-close]")) << desk.sheet();
  EXPECT_EQ(frames_on_nothing(page), 0) << "frames with the keyboard on nothing while it landed";
}

}  // namespace
}  // namespace morvik::testing
