// Landing work by hand in the real window, by keyboard: a helper's work taken from its diff to
// landed on main and pushed from its session pane, also after a restart; the palette's lines
// filled with the project's name, its Land opening the project's Land sheet, its Checkpoint taking
// one and its Rewind showing the checkpoints to go back to; in Projects, a repository's worktrees
// and connecting its agents to its brain; in Landing, Land and a checkpoint compared with now; in
// Design, mock pages and the apps the person likes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string key_tab = "\uE004";
const std::string key_shift = "\uE008";
const std::string key_escape = "\uE00C";
const std::string key_down = "\uE015";

std::string line_of(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The window on the project Shop, whose repository shop is pushed to a bare origin.
struct LandingDesk {
  TempDir work, runtime, home;
  fs::path repo = fs::canonical(work.path()) / "shop";
  fs::path origin = fs::canonical(work.path()) / "shop.git";
  Xvfb xvfb;
  std::map<std::string, std::string> env = window_test_env(xvfb, runtime.path(), home.path());
  std::optional<WebDriver> driver;
  std::optional<Page> page;

  explicit LandingDesk(bool brain = false) {
    isolate_git();
    if (brain) {
      make_ledger_repository(repo);
      write_file(repo / "AGENTS.md", "# Agents\n\nBe kind.\n");
      sh_ok("git add -A && git commit -qm agents", repo);
    } else {
      make_repository(repo);
    }
    sh_ok("git init -q --bare -b main " + origin.string());
    sh_ok("git remote add origin " + origin.string() + " && git push -q origin main", repo);
    write_one_project(home.path(), "Shop", "shop", repo);
  }
  void open(const std::string& log) {
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    ASSERT_TRUE(page->eventually("return !!window.__MORVIK__ && !!document.querySelector('.rail [data-room]')"));
  }
  // Whether the keyboard is on what `selector` finds, waiting for it a while.
  bool focused(const std::string& selector) {
    return page->eventually("const e = document.querySelector(" + Json(selector).dump() +
                            "); return !!e && document.activeElement === e");
  }
  std::string active() {
    return page->run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing'")
        .get<std::string>();
  }
  // Presses Tab (Shift+Tab `back`) until the keyboard is on what `selector` finds, at most 25 times.
  bool tab_to(const std::string& selector, bool back = false) {
    const std::string on =
        "const e = document.querySelector(" + Json(selector).dump() + "); return !!e && document.activeElement === e";
    for (int i = 0; i < 25; ++i) {
      if (page->run(on) == true) return true;
      if (back)
        driver->chord({"\uE008", "\uE004"});
      else
        driver->type("\uE004");
    }
    return page->run(on) == true;
  }
  // Puts the keyboard on a control and presses Enter on it.
  void enter_on(const std::string& selector) {
    ASSERT_TRUE(page->eventually("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    page->run("document.querySelector(arguments[0]).focus()", {selector});
    driver->type(k_key_enter);
  }
  Json start_helper() { return start_helper_in_worktree(*driver, repo); }
  std::string head_short() { return line_of(sh_ok("git rev-parse --short HEAD", repo)); }
};

TEST(LandingByHandWindow, AHelpersWorkGoesFromItsDiffToLandedOnMainByKeyboardAlone) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  LandingDesk desk;
  FakeAgents agents;
  // The helper commits one file, leaves another uncommitted and ends.
  agents.set_scenario("claude",
                      "run printf 'the helper\\n' > feature.txt && git add feature.txt && git commit -qm feature\n"
                      "run printf 'more\\n' > more.txt\nexit 0\n");
  desk.env["PATH"] = agents.path_value();
  desk.env["HOME"] = desk.home.path().string();
  desk.open("e2e-land-by-hand-webdriver.log");
  Page& page = *desk.page;
  WebDriver& d = *desk.driver;
  // The small window: the pane's bar must keep its buttons in view beside the new Land.
  d.set_window_size(1100, 700);
  const Json started = desk.start_helper();
  ASSERT_EQ(started[0], "ok") << started.dump();
  const std::string id = started[1]["id"].get<std::string>();
  const std::string label = started[1]["label"].get<std::string>();
  const fs::path worktree = started[1]["cwd"].get<std::string>();
  ASSERT_TRUE(poll_until([&] {
    const Json listed = page.invoke("sessions_list", Json::object());
    return listed[0] == "ok" && listed[1].size() == 1 && listed[1][0]["live"] == false;
  })) << "the helper never ended";

  // Team, by its key: from the start form back to the session list, onto the helper, into its pane,
  // where the keyboard is on Land (it was asked nothing, so it has no conversation to resume).
  d.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(desk.focused(".start-agent select")) << desk.active();
  d.chord({key_shift, key_tab});
  ASSERT_TRUE(desk.focused("[data-testid=session-list] [role=option]")) << desk.active();
  d.type(key_down);
  d.type(k_key_enter);
  ASSERT_TRUE(desk.focused("[data-testid=land-button]")) << desk.active();
  EXPECT_EQ(page.run(R"JS(
      const bar = document.querySelector('[data-testid=session-pane] .term-bar').getBoundingClientRect();
      return ['review-button', 'land-button', 'dismiss-button'].filter((t) => {
        const r = document.querySelector(`[data-testid=${t}]`).getBoundingClientRect();
        return r.left < bar.left || r.right > bar.right || r.width < 10;
      });
    )JS"),
            Json::array());
  // Its diff first: Review is a key back, the files it changed come in.
  d.chord({key_shift, key_tab});
  ASSERT_TRUE(desk.focused("[data-testid=review-button]")) << desk.active();
  d.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector(\"[data-testid=review-files] [data-path='feature.txt']\")"))
      << page.text_of("[data-testid=review-panel]");

  // A file's card beside its patch: its size, and that it is the helper's. Right after the helper's
  // start the program can still answer no card for its files (it keeps each repository's list of
  // worktrees for a moment), so the file is opened once it answers one.
  ASSERT_TRUE(poll_until([&] {
    return page.invoke("file_card", {{"path", (worktree / "feature.txt").string()}, {"session", id}})[1].is_object();
  }));
  ASSERT_TRUE(desk.tab_to("[data-path='feature.txt'] button")) << desk.active();
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=file-card]')"))
      << page.text_of("[data-testid=review-panel]");
  EXPECT_EQ(line_of(page.text_of("[data-testid=file-card]")), "11 bytes \u00b7 changed by " + label);

  // Then Land: the plan and the check are in, and the keyboard is on Land.
  ASSERT_TRUE(desk.tab_to("[data-testid=land-button]", true)) << desk.active();
  d.type(k_key_enter);
  ASSERT_TRUE(desk.focused("[data-testid=land-go]")) << page.text_of("[data-testid=session-pane]");
  const std::string plan = line_of(page.text_of("[data-testid=land-plan]"));
  EXPECT_EQ(plan.rfind("shop: " + label + "'s ", 0), 0u) << plan;
  EXPECT_TRUE(plan.ends_with(" onto main, 1 commit and 1 file it left uncommitted, with no checks declared.")) << plan;
  EXPECT_EQ(line_of(page.text_of("[data-testid=land-push] span")), "Then main is pushed to origin.");
  EXPECT_EQ(line_of(page.text_of("[data-testid=land-check]")),
            "Nothing of yours stands in the way: your checkouts have no uncommitted changes.");
  // Pushing switched off for shop and on again, with the space bar, before Land.
  ASSERT_TRUE(desk.tab_to("[data-testid=land-push-on]", true)) << desk.active();
  d.type(" ");
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=land-push] span')?.textContent === "
                      "'Not pushed: pushing is off for shop.'"));
  EXPECT_EQ(read_file(desk.home / "com.morvik.ide" / "landing-push.json"), "[\n  \"" + desk.repo.string() + "\"\n]");
  d.type(" ");
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=land-push] span')?.textContent === "
                      "'Then main is pushed to origin.'"));
  ASSERT_TRUE(desk.tab_to("[data-testid=land-go]")) << desk.active();

  d.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=land-outcome]')", std::chrono::seconds(60)))
      << page.text_of("[data-testid=session-pane]");
  EXPECT_EQ(line_of(page.text_of("[data-testid=land-outcome]")),
            label + " (" + started[1]["branch"].get<std::string>() + ")'s work landed in shop as " + desk.head_short() +
                ". Pushed main to origin.");
  EXPECT_TRUE(desk.focused("[data-testid=land-close]")) << desk.active();
  // The sheet gave way, not the pane's bar: it is still whole at the pane's top.
  EXPECT_EQ(
      page.run("const pane = document.querySelector('[data-testid=session-pane]').getBoundingClientRect();"
               "const bar = document.querySelector('[data-testid=session-pane] .term-bar').getBoundingClientRect();"
               "return bar.top >= pane.top && bar.bottom <= pane.bottom"),
      true);
  EXPECT_EQ(read_file(desk.repo / "feature.txt"), "the helper\n");
  EXPECT_EQ(read_file(desk.repo / "more.txt"), "more\n");
  EXPECT_EQ(line_of(sh_ok("git rev-parse main", desk.origin)), line_of(sh_ok("git rev-parse main", desk.repo)));
  EXPECT_FALSE(fs::exists(worktree));
  write_file(build_dir() / "e2e-land-by-hand.png", d.screenshot_png());
}

// A helper still at work when the program closed comes back stopped, its worktree kept: its pane
// says Land takes its work, and Land does.
TEST(LandingByHandWindow, AfterARestartTheKeptWorktreesWorkLandsFromItsPane) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  LandingDesk desk;
  FakeAgents agents;
  agents.set_scenario("claude", "run printf 'kept\\n' > kept.txt\nbox\nsleep 600\n");
  desk.env["PATH"] = agents.path_value();
  desk.env["HOME"] = desk.home.path().string();
  desk.open("e2e-land-after-restart-webdriver.log");
  const Json started = desk.start_helper();
  ASSERT_EQ(started[0], "ok") << started.dump();
  const fs::path worktree = started[1]["cwd"].get<std::string>();
  ASSERT_TRUE(poll_until([&] { return fs::exists(worktree / "kept.txt"); })) << "the helper never did its work";
  desk.page.reset();
  desk.driver.reset();

  desk.open("e2e-land-after-restart-again-webdriver.log");
  Page& page = *desk.page;
  ASSERT_TRUE(page.click("[data-room=team]"));
  ASSERT_TRUE(page.click("[data-testid=session-list] [role=option]"));
  ASSERT_TRUE(page.click("[data-testid=land-button]")) << page.text_of("[data-testid=session-pane]");
  ASSERT_TRUE(desk.focused("[data-testid=land-go]")) << page.text_of("[data-testid=session-pane]");
  desk.driver->type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=land-outcome]')", std::chrono::seconds(60)))
      << page.text_of("[data-testid=session-pane]");
  EXPECT_EQ(line_of(page.text_of("[data-testid=land-outcome]")),
            started[1]["label"].get<std::string>() + " (" + started[1]["branch"].get<std::string>() +
                ")'s work landed in shop as " + desk.head_short() + ". Pushed main to origin.");
  EXPECT_EQ(read_file(desk.repo / "kept.txt"), "kept\n");
  EXPECT_FALSE(fs::exists(worktree));
}

// The person's own uncommitted change stands in the way; ticking "Set my uncommitted files aside"
// asks the check again, and Land stays ready meanwhile: Space, Tab, Enter pressed at once lands the
// work, rather than reaching Close, and the person's change is back as it was.
TEST(LandingByHandWindow, SettingTheirFilesAsideAndLandingAtOnceByKeyboardLands) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  LandingDesk desk;
  FakeAgents agents;
  agents.set_scenario("claude",
                      "run printf 'the helper\\n' > feature.txt && git add feature.txt && git commit -qm feature\n"
                      "exit 0\n");
  desk.env["PATH"] = agents.path_value();
  desk.env["HOME"] = desk.home.path().string();
  write_file(desk.repo / "README.md", "# fixture\n\nMy own words, not committed.\n");
  desk.open("e2e-land-aside-webdriver.log");
  Page& page = *desk.page;
  const Json started = desk.start_helper();
  ASSERT_EQ(started[0], "ok") << started.dump();
  ASSERT_TRUE(poll_until([&] {
    const Json listed = page.invoke("sessions_list", Json::object());
    return listed[0] == "ok" && listed[1].size() == 1 && listed[1][0]["live"] == false;
  })) << "the helper never ended";

  ASSERT_TRUE(page.click("[data-room=team]"));
  ASSERT_TRUE(page.click("[data-testid=session-list] [role=option]"));
  ASSERT_TRUE(page.click("[data-testid=land-button]"));
  ASSERT_TRUE(desk.focused("[data-testid=land-go]")) << page.text_of("[data-testid=session-pane]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=land-check].inbox-risk')"))
      << page.text_of("[data-testid=land-sheet]");
  ASSERT_TRUE(desk.tab_to("[data-testid=land-aside]", true)) << desk.active();
  desk.driver->type(" " + key_tab + k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=land-outcome]')"
                      " || !document.querySelector('[data-testid=land-sheet]')",
                      std::chrono::seconds(60)));
  ASSERT_EQ(page.run("return !!document.querySelector('[data-testid=land-outcome]')"), true)
      << "the sheet closed, landing nothing: " << page.text_of("[data-testid=session-pane]");
  EXPECT_NE(line_of(page.text_of("[data-testid=land-outcome]")).find("'s work landed in shop as " + desk.head_short()),
            std::string::npos)
      << page.text_of("[data-testid=land-outcome]");
  EXPECT_EQ(read_file(desk.repo / "feature.txt"), "the helper\n");
  EXPECT_EQ(read_file(desk.repo / "README.md"), "# fixture\n\nMy own words, not committed.\n");
}

TEST(LandingByHandWindow, ThePaletteAndProjectsLandCheckpointListWorktreesAndConnectTheAgents) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  LandingDesk desk(true);
  desk.open("e2e-land-projects-webdriver.log");
  Page& page = *desk.page;
  WebDriver& d = *desk.driver;

  // The palette's lines name the project; none shows a placeholder.
  d.chord({k_key_ctrl, key_shift, "p"});
  ASSERT_TRUE(desk.focused("[data-testid=palette-input]"));
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('.palette-line').length > 20"));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('.palette-phrase')].map((e) => e.textContent)"
                     ".filter((t) => /[{}]/.test(t))"),
            Json::array());
  d.type("Checkpoint");
  ASSERT_TRUE(
      page.eventually("return document.querySelector('.palette-line.is-current .palette-phrase')"
                      "?.textContent === 'Checkpoint Shop now'"));
  d.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return document.querySelector('[data-testid=palette-said]')?.textContent === "
                      "'Checkpointed Shop: \u201cCheckpoint\u201d.'"))
      << page.text_of("[data-testid=palette]");
  page.run("const i = document.querySelector('[data-testid=palette-input]'); i.select()");
  d.type("Land");
  ASSERT_TRUE(
      page.eventually("return document.querySelector('.palette-line.is-current .palette-phrase')"
                      "?.textContent === 'Land Shop\\'s work\u2026'"));
  d.type(k_key_enter);
  // Nothing of a helper's waits: the sheet says so, and the keyboard is on its Close.
  ASSERT_TRUE(desk.focused("[data-project=Shop] [data-testid=land-close]")) << desk.active();
  EXPECT_EQ(line_of(page.text_of("[data-testid=land-nothing]")),
            "Nothing in Shop is waiting to land: no helper's branch holds work its checkout lacks.");
  d.type(key_escape);
  ASSERT_TRUE(desk.focused("[data-testid=project-land]")) << desk.active();

  const std::string row = "[data-repository=" + Json(desk.repo.string()).dump() + "] ";
  desk.enter_on(row + "[data-testid=repository-worktrees]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=worktrees] li')"));
  EXPECT_EQ(line_of(page.text_of("[data-testid=worktrees] li")),
            "Your checkout " + desk.repo.string() + " on main at " + desk.head_short());

  // The brain its agents do not read yet: what connecting would write, then Connect.
  EXPECT_NE(page.text_of(row).find("brain \u00b7 agents not connected"), std::string::npos);
  desk.enter_on(row + "[data-testid=repository-record]");
  desk.enter_on(row + "[data-testid=connect-look]");
  ASSERT_TRUE(desk.focused(row + "[data-testid=connect-go]")) << page.text_of(row);
  EXPECT_EQ(line_of(page.text_of(row + "[data-testid=connect-plan] li")).rfind("AGENTS.md \u2014 ", 0), 0u)
      << page.text_of(row + "[data-testid=connect-plan]");
  const std::string before = desk.head_short();
  d.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=connect-said]')", std::chrono::seconds(60)));
  EXPECT_NE(desk.head_short(), before);
  EXPECT_EQ(line_of(page.text_of(row + "[data-testid=connect-said]")),
            "Connected: the kit's block is in AGENTS.md, committed as " + desk.head_short() + ".");
  EXPECT_EQ(line_of(sh_ok("git log -1 --format=%s", desk.repo)), "Connect the agents to the Morvik brain");
  ASSERT_TRUE(
      page.eventually("return ![...document.querySelectorAll('[data-fact]')]"
                      ".some((f) => f.textContent === 'brain \u00b7 agents not connected')"));

  // Landing: the checkpoint the palette took, compared with now, shows the commit made since.
  // The palette's Rewind opens them in Landing, the keyboard on going back to the newest.
  d.chord({k_key_ctrl, key_shift, "p"});
  ASSERT_TRUE(desk.focused("[data-testid=palette-input]"));
  d.type("Rewind");
  ASSERT_TRUE(
      page.eventually("return document.querySelector('.palette-line.is-current .palette-phrase')"
                      "?.textContent === 'Rewind Shop\u2026'"));
  d.type(k_key_enter);
  ASSERT_TRUE(desk.focused("[data-testid=landing-room] [data-action=go-back]")) << desk.active();
  desk.enter_on("[data-testid=landing-room-land]");
  ASSERT_TRUE(desk.focused("[data-testid=landing-room] [data-testid=land-close]")) << desk.active();
  d.type(key_escape);
  ASSERT_TRUE(desk.focused("[data-testid=landing-room-land]")) << desk.active();
  desk.enter_on("[data-testid=landing-room] [data-action=compare]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=checkpoint-compared] [data-place] p')"))
      << page.text_of("[data-testid=landing-room]");
  const std::string place = line_of(page.text_of("[data-testid=checkpoint-compared] [data-place] p"));
  EXPECT_EQ(place.rfind(desk.repo.string() + " (checkout): ", 0), 0u) << place;
  EXPECT_NE(place.find(" differ"), std::string::npos) << place;
  EXPECT_TRUE(place.ends_with(" \u2192 " + desk.head_short())) << place;
  write_file(build_dir() / "e2e-land-projects.png", d.screenshot_png());
}

TEST(LandingByHandWindow, TheDesignRoomWritesShowsAndTakesOutMockPagesAndAppsLiked) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  LandingDesk desk;
  desk.open("e2e-land-design-webdriver.log");
  Page& page = *desk.page;
  WebDriver& d = *desk.driver;
  ASSERT_TRUE(page.click("[data-project-room=design]"));
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-collection-entries=mock] [data-action=add-entry]')"));

  desk.enter_on("[data-collection-entries=mock] [data-action=add-entry]");
  ASSERT_TRUE(desk.focused("[data-collection-entries=mock] [data-action=entry-name]")) << desk.active();
  d.type("Sign in");
  d.type(key_tab);
  d.type("<title>Sign in</title><h1>Hello</h1>");
  desk.enter_on("[data-collection-entries=mock] [data-action=save-entry]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-collection-entries=mock] [data-entry=sign-in]')"))
      << page.text_of("[data-testid=plan]");
  EXPECT_EQ(read_file(desk.repo / "design/plan/mock/sign-in.html"), "<title>Sign in</title><h1>Hello</h1>");
  EXPECT_EQ(line_of(sh_ok("git log -1 --format=%s", desk.repo)), "Plan: design/plan/mock/sign-in.html written");
  desk.enter_on("[data-entry=sign-in] [data-action=show]");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=plan-mock]')"));
  const std::string src = page.run("return document.querySelector('[data-testid=plan-mock]').src").get<std::string>();
  // The program's own scheme serves the page from the plan's home, named in hexadecimal.
  std::string home_hex;
  for (const unsigned char c : desk.repo.string()) {
    constexpr char digits[] = "0123456789abcdef";
    home_hex += digits[c >> 4];
    home_hex += digits[c & 15];
  }
  EXPECT_EQ(src, "morvik-preview://localhost/" + home_hex + "/design/plan/mock/sign-in.html");

  desk.enter_on("[data-action=reference-what]");
  d.type("https://calm.example");
  d.type(key_tab);
  d.type("its quiet pages");
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=plan-references] [data-reference-line]')"))
      << page.text_of("[data-testid=plan]");
  EXPECT_EQ(line_of(page.text_of("[data-testid=plan-references] [data-reference-line] span")),
            "calm.example (https://calm.example) \u2014 its quiet pages");
  EXPECT_EQ(read_file(desk.repo / "design/plan/references.md"),
            "# Apps I like\n\n- <https://calm.example> \u2014 its quiet pages\n");
  desk.enter_on("[data-testid=plan-references] [data-action=remove-reference]");
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=plan-references] [data-reference-line]')"));
  desk.enter_on("[data-entry=sign-in] [data-action=remove-entry]");
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-entry=sign-in]')"));
  EXPECT_FALSE(fs::exists(desk.repo / "design/plan/mock/sign-in.html"));
}

}  // namespace
}  // namespace morvik::testing
