// How sessions end, as the Team room tells it in the real window: what ended each one rather than
// its program's exit code, and after a restart every session comes back, with when it started and
// how it ended.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// The window on the project Shop, with the scripted agents first on PATH; it can be closed and
// opened again on the same folders.
struct EndsDesk {
  TempDir work, runtime, home;
  std::filesystem::path repo = work / "shop";
  FakeAgents agents;
  Xvfb xvfb;
  std::map<std::string, std::string> env = window_test_env(xvfb, runtime.path(), home.path());
  std::optional<WebDriver> driver;
  std::optional<Page> page;

  EndsDesk() {
    isolate_git();
    make_repository(repo);
    write_one_project(home.path(), "Shop", "shop", repo);
    env["PATH"] = agents.path_value();
    env["HOME"] = (home / "person").string();
    env["SHELL"] = "/bin/bash";
    std::filesystem::create_directories(home / "person");
  }
  void open(const std::string& log) {
    page.reset();
    driver.reset();
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    ASSERT_TRUE(page->eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=team]')"));
  }
  // Starts `agent` in the repository, in its checkout or a worktree of its own, as the page does.
  Json start(const std::string& agent, const std::string& isolation) {
    const Json started = Json::parse(driver->execute_async(
        "const done = arguments[arguments.length - 1]; const b = window.__MORVIK__;"
        "b.invoke('session_start', {request: arguments[0], onEvent: new b.Channel()})"
        ".then((v) => done(['ok', v]), (e) => done(['err', e]));",
        Json::array(
            {{{"repoPath", repo.string()}, {"agent", agent}, {"isolation", isolation}, {"cols", 100}, {"rows", 30}}})
            .dump()));
    EXPECT_EQ(started[0], "ok") << started.dump();
    return started[1];
  }
  // The list's line of the session, once its state reads `state`; its state as it last read else.
  std::string state_once(const std::string& id, const std::string& state) {
    const std::string find =
        "const e = document.querySelector('[data-testid=session-list] [data-session=" + Json(id).dump() +
        "] [data-testid=session-state]');";
    page->eventually(find + "return e?.textContent === " + Json(state).dump());
    return page->run(find + "return e ? e.textContent : '(not listed)'").get<std::string>();
  }
  // The sentence under the open session's terminal, once it reads `sentence`.
  std::string said_once(const std::string& id, const std::string& sentence) {
    page->run(
        "document.querySelector('[data-testid=session-list] [data-session=' + JSON.stringify(arguments[0]) + ']')"
        ".click()",
        {id});
    page->eventually(
        "const e = document.querySelector('[data-testid=session-pane] [data-testid=terminal-said]');"
        "return e?.textContent === " +
        Json(sentence).dump());
    return page->text_of("[data-testid=session-pane] [data-testid=terminal-said]");
  }
};

TEST(SessionEndsWindow, EachEndSaysWhatEndedItRatherThanItsExitCode) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  EndsDesk desk;
  desk.agents.set_scenario("codex", "say giving up\nexit 3\n");
  ASSERT_NO_FATAL_FAILURE(desk.open("e2e-session-ends-webdriver.log"));
  ASSERT_TRUE(desk.page->click("[data-room=team]"));
  const Json finished = desk.start("shell", "checkout");
  // One writer at a time in the checkout: the others work in worktrees of their own.
  const Json killed = desk.start("shell", "worktree");
  const Json failed = desk.start("codex", "worktree");
  ASSERT_TRUE(finished.is_object() && killed.is_object() && failed.is_object());
  for (const auto& [id, typed] :
       {std::pair{finished["id"], std::string("exit")}, std::pair{killed["id"], std::string("kill -KILL $$")}}) {
    const Json written = desk.page->invoke("session_write", {{"id", id}, {"data", typed + "\r"}});
    ASSERT_EQ(written[0], "ok") << written.dump();
  }

  struct Want {
    Json session;
    std::string state, sentence;
  };
  for (const Want& want : {Want{finished, "finished", "Its program finished."},
                           Want{killed, "stopped · signal 9", "Its program stopped: it was killed (signal 9)."},
                           Want{failed, "failed · exit code 3", "Its program failed with exit code 3."}}) {
    const std::string id = want.session["id"];
    EXPECT_EQ(desk.state_once(id, want.state), want.state) << want.session["label"];
    EXPECT_EQ(desk.said_once(id, want.sentence), want.sentence) << want.session["label"];
  }
}

TEST(SessionEndsWindow, AfterARestartEverySessionIsBackWithItsStartAndHowItEnded) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  EndsDesk desk;
  ASSERT_NO_FATAL_FAILURE(desk.open("e2e-session-restart-webdriver.log"));
  ASSERT_TRUE(desk.page->click("[data-room=team]"));
  const Json helper = desk.start("claude", "worktree");
  const Json shell = desk.start("shell", "checkout");
  ASSERT_TRUE(helper.is_object() && shell.is_object());
  ASSERT_TRUE(desk.agents.wait_for_run("claude"));
  // The shell is stopped by the person; the helper is still at work when the program closes.
  ASSERT_TRUE(desk.page->click("[data-testid=session-list] [data-session=" + shell["id"].dump() + "]"));
  ASSERT_TRUE(desk.page->click("[data-testid=stop-button]"));
  ASSERT_TRUE(desk.page->click("[data-testid=stop-yes]"));
  ASSERT_EQ(desk.state_once(shell["id"], "stopped by you"), "stopped by you");
  const std::string helper_line = "[data-testid=session-list] [data-session=" + helper["id"].dump() + "] ";
  const std::string started_at = desk.page->text_of(helper_line + ".session-when");
  const std::string accounts = desk.page->text_of(helper_line + "[data-testid=session-accounts]");

  ASSERT_NO_FATAL_FAILURE(desk.open("e2e-session-restart-again-webdriver.log"));
  ASSERT_TRUE(desk.page->click("[data-room=team]"));
  ASSERT_TRUE(desk.page->eventually(
      "return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 2"))
      << desk.page->text_of("[data-testid=session-list]");
  const Json lines = desk.page->run(
      "return [...document.querySelectorAll('[data-testid=session-list] [role=option]')].map((o) => ["
      "o.querySelector('.session-label').textContent, o.querySelector('.session-when').textContent,"
      "o.querySelector('[data-testid=session-state]').textContent])");
  EXPECT_EQ(lines, Json({{"Claude Code · shop", started_at, "ended when Morvik closed"},
                         {"Shell · shop", lines[1][1], "stopped by you"}}))
      << lines.dump();
  EXPECT_NE(lines[1][1], "started: unknown");
  EXPECT_EQ(desk.page->run("return [...document.querySelectorAll('[data-testid=session-accounts]')]"
                           ".map((e) => e.textContent)"),
            accounts == "(none)" ? Json::array() : Json::array({accounts}))
      << "what it ran under is known again";
  const std::string id = desk.page
                             ->run(
                                 "return document.querySelector('[data-testid=session-list] [role=option]')"
                                 ".dataset.session")
                             .get<std::string>();
  EXPECT_EQ(desk.said_once(id, "It ended when Morvik closed."), "It ended when Morvik closed.");
}

}  // namespace
}  // namespace morvik::testing
