// The Team room's seats in the real `morvik-ide` window: a project's orchestrator started from the
// start form, stopped, resumed on its own conversation, and dismissed once it has ended.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// The argument after `flag`, or "(none)".
std::string after_of(const std::vector<std::string>& args, const std::string& flag) {
  const auto at = std::find(args.begin(), args.end(), flag);
  return at == args.end() || at + 1 == args.end() ? std::string("(none)") : *(at + 1);
}

class TeamSeats : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    make_repository(repo_.path());
    std::filesystem::create_directories(data_dir_ / "home");
    auto env = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    env["PATH"] = agents_.path_value();
    env["HOME"] = (data_dir_ / "home").string();
    // The scripted Claude Code keeps its transcript where the real one does, so it can be continued.
    env["FAKE_AGENT_TRANSCRIPTS"] = "1";
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-team-seats-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(page().eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=team]')"));
    ASSERT_EQ(page().invoke("project_create", {{"name", "Shop"}})[0], "ok");
    ASSERT_EQ(page().invoke("repository_add", {{"project", "Shop"}, {"path", repo_.path().string()}})[0], "ok");
    // The IDE would tell the orchestrator of the change just made by typing it into its box, where it
    // would run into what the test types: waking is off, so the box is the test's alone.
    ASSERT_EQ(page().invoke("conduct_set_waking", {{"project", "Shop"}, {"on", false}})[0], "ok");
    page().click("[data-room=team]");
  }

  Page page() { return Page(*driver_); }
  void choose(const std::string& selector, const std::string& value) {
    ASSERT_TRUE(page().eventually("const s = document.querySelector(" + Json(selector).dump() +
                                  "); return !!s && [...s.options].some((o) => o.value === " + Json(value).dump() +
                                  ")"))
        << selector << " has no " << value;
    page().run(
        "const s = document.querySelector(arguments[0]); s.value = arguments[1];"
        "s.dispatchEvent(new Event('change', { bubbles: true }))",
        {selector, value});
  }
  bool pane_titled(const std::string& title) {
    return page().eventually(
        "const t = document.querySelector('[data-testid=session-pane] .term-title');"
        "return !!t && t.textContent === " +
        Json(title).dump());
  }
  bool screen_shows(const std::string& needle) {
    return page().eventually(
        "const rows = document.querySelector('[data-testid=terminal] .xterm-rows');"
        "return !!rows && rows.innerText.replace(/\\u00a0/g, ' ').includes(" +
        Json(needle).dump() + ")");
  }
  // The runs of the scripted Claude Code, oldest first, once there are `count` of them (or all there
  // are when they never came).
  std::vector<FakeAgentRun> claude_runs(std::size_t count) {
    std::vector<FakeAgentRun> runs;
    poll_until([&] {
      runs.clear();
      for (auto& r : agents_.runs())
        if (r.agent == "claude") runs.push_back(std::move(r));
      return runs.size() >= count;
    });
    return runs;
  }
  // Stops the open session after its question.
  void stop_open_session() {
    ASSERT_TRUE(page().click("[data-testid=stop-button]"));
    ASSERT_TRUE(page().click("[data-testid=stop-yes]"));
    ASSERT_TRUE(page().eventually("return !!document.querySelector('[data-testid=resume-button]')"));
  }

  FakeAgents agents_;
  TempDir repo_;
  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(TeamSeats, AProjectsOrchestratorStartsResumesOnItsConversationAndIsDismissed) {
  auto p = page();
  choose("[data-testid=start-seat]", "project");
  ASSERT_TRUE(p.click("[data-agent=claude]"));
  ASSERT_TRUE(p.click("[data-testid=start-button]"));
  ASSERT_TRUE(pane_titled("Orchestrator · Shop")) << p.text_of("[data-testid=start-said]");
  ASSERT_TRUE(screen_shows("│ >"));
  const auto first = agents_.wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cwd.parent_path().filename(), "projects") << first->cwd;
  // Something said to it, so its conversation is kept.
  p.run("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus()");
  driver_->type("plan the week" + k_key_enter);
  ASSERT_TRUE(screen_shows("Got: plan the week"));
  // With its orchestrator running, the team can step in.
  EXPECT_TRUE(
      p.eventually("return !!document.querySelector('[data-testid=step-in-text]')"
                   " && !document.querySelector('[data-testid=conduct-no-lead]')"));

  // Asked for again, the seat answers the orchestrator it has.
  const Json again =
      p.invoke("orchestrator_start", {{"project", "Shop"}, {"agent", "codex"}, {"cols", 80}, {"rows", 24}});
  ASSERT_EQ(again[0], "ok") << again.dump();
  EXPECT_EQ(again[1]["label"], "Orchestrator · Shop");
  EXPECT_EQ(again[1]["agent"], "claude");

  stop_open_session();
  ASSERT_TRUE(p.click("[data-testid=resume-button]"));
  ASSERT_TRUE(p.eventually("return !!document.querySelector('[data-testid=stop-button]')"))
      << p.text_of("[data-testid=pane-said]");
  EXPECT_TRUE(pane_titled("Orchestrator · Shop"));
  ASSERT_TRUE(
      p.eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 1"));
  const auto runs = claude_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(std::find(runs[1].args.begin(), runs[1].args.end(), "--continue"), runs[1].args.end())
      << Json(runs[1].args).dump();
  EXPECT_EQ(runs[1].cwd, runs[0].cwd);

  stop_open_session();
  ASSERT_TRUE(p.click("[data-testid=dismiss-button]"));
  EXPECT_TRUE(
      p.eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 0"));
  EXPECT_TRUE(p.eventually("return !document.querySelector('[data-testid=session-pane]')"));
  EXPECT_EQ(p.invoke("sessions_list", Json::object())[1], Json::array());
}

// A helper's next step: messages queued while it works go in as one once its turn ends, and while
// its team is paused the next one waits.
TEST_F(TeamSeats, QueuedMessagesGoInAsOneWhenTheTurnEndsAndWaitWhileTheTeamIsPaused) {
  auto p = page();
  // Its turn goes on until the test ends it, however long the steps before take.
  const auto turn_ends = agents_.bin() / "turn-ends";
  agents_.set_scenario("claude", "say \u273b Working\u2026 (esc to interrupt)\nwait " + turn_ends.string() +
                                     "\nsay \\033[2J\\033[H\nbox\nread\n");
  ASSERT_TRUE(p.click("[data-agent=claude]"));
  ASSERT_TRUE(p.click("[data-isolation=checkout]"));
  ASSERT_TRUE(p.click("[data-testid=start-button]"));
  ASSERT_TRUE(p.click("[data-testid=queue-toggle]")) << p.text_of("[data-testid=start-said]");
  ASSERT_TRUE(p.eventually("return !!document.querySelector('[data-testid=queue-text]')"));
  const auto run = agents_.wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(run);
  // In the middle of its turn the turn can be stopped for the words; between steps it can not.
  EXPECT_TRUE(p.eventually("return !!document.querySelector('[data-testid=stop-and-send-button]')"))
      << p.text_of("[data-testid=queue-panel]");
  auto queue = [&](const std::string& words) {
    p.run(
        "const i = document.querySelector('[data-testid=queue-text]'); i.value = arguments[0];"
        "i.dispatchEvent(new Event('input', { bubbles: true }));",
        {words});
    ASSERT_TRUE(
        p.eventually("return document.querySelector('[data-testid=queue-text]').value === " + Json(words).dump()));
    p.click("[data-testid=queue-button]");
  };
  queue("after your turn");
  ASSERT_TRUE(p.eventually(
      "const h = document.querySelector('[data-testid=queue-held]'); return !!h && h.innerText.includes('after your "
      "turn')"))
      << p.text_of("[data-testid=queue-panel]");
  queue("and this after it");
  ASSERT_TRUE(p.eventually(
      "const h = document.querySelector('[data-testid=queue-held]'); return !!h && h.innerText.includes('and this "
      "after it')"))
      << p.text_of("[data-testid=queue-panel]");
  EXPECT_EQ(p.text_of("[data-testid=queue-state]"), "in the middle of a turn");
  write_file(turn_ends, "");
  // The two go in as one message, the second on a line of its own (a space, in a box without paste).
  ASSERT_TRUE(screen_shows("Got: [from the person] after your turn and this after it"))
      << "typed into it: " << Json(run->inputs()).dump() << "\non its screen in the window:\n"
      << p.run("return [...document.querySelectorAll('[data-testid=terminal] .xterm-rows')].map((r) => r.innerText)")
             .dump()
      << "\nthe queue: " << p.text_of("[data-testid=queue-panel]") << "\nits screen as the IDE reads it: "
      << p.invoke("session_screen", {{"id", p.invoke("sessions_list", Json::object())[1][0]["id"]}, {"lines", 30}})
             .dump()
      << "\nevents:\n"
      << read_file(data_dir_ / "com.morvik.ide" / "events.jsonl");
  EXPECT_TRUE(p.eventually("return !document.querySelector('[data-testid=queue-held]')"));
  EXPECT_EQ(run->inputs(), (std::vector<std::string>{"[from the person] after your turn and this after it"}));
  EXPECT_TRUE(p.eventually("return !document.querySelector('[data-testid=stop-and-send-button]')"));

  // With no orchestrator running, what would speak to it is not offered, and the room says why.
  EXPECT_EQ(p.text_of("[data-testid=conduct-no-lead]"),
            "Waking and stepping in speak to Shop's orchestrator; they are offered once it runs.");
  EXPECT_EQ(p.run("return !!document.querySelector('[data-testid=step-in-text], [data-testid=waking-box]')"), false);

  // Paused, the team's helper is held: what is queued for it waits.
  ASSERT_TRUE(p.click("[data-testid=pause-button]"));
  ASSERT_TRUE(
      p.eventually("return document.querySelector('[data-testid=conduct-state]').textContent.startsWith('Paused by')"));
  queue("while paused");
  ASSERT_TRUE(p.eventually(
      "const h = document.querySelector('[data-testid=queue-held]'); return !!h && h.innerText.includes('while "
      "paused')"));
  EXPECT_EQ(run->inputs().size(), 1u);
  EXPECT_EQ(p.text_of("[data-testid=pause-button]"), "Resume the team");
}

// A session's model: a new choice waits for its next start, and restarting on it now continues its
// own conversation on the new model.
TEST_F(TeamSeats, ASessionsModelIsSwitchedAndItRestartsOnItsOwnConversation) {
  auto p = page();
  ASSERT_TRUE(p.click("[data-agent=claude]"));
  ASSERT_TRUE(p.click("[data-isolation=worktree]"));
  ASSERT_TRUE(p.click("[data-testid=start-button]"));
  ASSERT_TRUE(screen_shows("│ >")) << p.text_of("[data-testid=start-said]");
  p.run("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus()");
  driver_->type("remember me" + k_key_enter);
  ASSERT_TRUE(screen_shows("Got: remember me"));
  const auto first = agents_.wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(first);

  ASSERT_TRUE(p.eventually("return !!document.querySelector('[data-testid=model-choice] option[value=opus]')"))
      << p.text_of("[data-testid=session-pane]");
  choose("[data-testid=model-choice]", "opus");
  choose("[data-testid=model-effort]", "high");
  ASSERT_TRUE(p.click("[data-testid=model-set]"));
  ASSERT_TRUE(
      p.eventually("const e = document.querySelector('[data-testid=model-pending]');"
                   "const opus = document.querySelector('[data-testid=model-choice] option[value=opus]').textContent;"
                   "return !!e && e.textContent === `Next start: ${opus} · high` && opus !== 'opus'"))
      << p.text_of("[data-testid=model-panel]");
  ASSERT_TRUE(p.click("[data-testid=model-restart]")) << p.text_of("[data-testid=model-panel]");
  const auto runs = claude_runs(2);
  ASSERT_EQ(runs.size(), 2u) << p.text_of("[data-testid=model-panel]");
  const auto& args = runs[1].args;
  auto after = [&](const std::string& flag) { return after_of(args, flag); };
  EXPECT_EQ(after("--model"), "opus") << Json(args).dump();
  EXPECT_EQ(after("--effort"), "high") << Json(args).dump();
  EXPECT_EQ(after("--resume"), after_of(first->args, "--session-id")) << Json(args).dump();
  EXPECT_EQ(runs[1].cwd, first->cwd);
  EXPECT_TRUE(
      p.eventually("const e = document.querySelector('[data-testid=model-on]');"
                   "const opus = document.querySelector('[data-testid=model-choice] option[value=opus]').textContent;"
                   "return !!e && e.textContent === `Runs on ${opus} · high`"))
      << p.text_of("[data-testid=model-panel]");
  EXPECT_TRUE(
      p.eventually("return document.querySelectorAll('[data-testid=session-list] [role=option]').length === 1"));
}

// Installing an AI app from the settings: the installer runs in a terminal of its own, and the Team
// room shows its output and whether it finished.
TEST_F(TeamSeats, AnInstallRunsInATerminalWhoseOutputTheTeamRoomShows) {
  auto p = page();
  write_file(agents_.bin() / "npm", "#!/bin/sh\necho \"npm $* ... added 1 package in 2s\"\n");
  std::filesystem::permissions(agents_.bin() / "npm", std::filesystem::perms::owner_all);
  ASSERT_TRUE(p.click("[data-room=settings]"));
  ASSERT_TRUE(p.click("[data-testid=install-codex]"));
  ASSERT_TRUE(
      p.eventually("const s = document.querySelector('[data-testid=accounts-said]');"
                   "return !!s && s.textContent.startsWith('Install · Codex started')"))
      << p.text_of("[data-testid=accounts-panel]");
  ASSERT_TRUE(p.click("[data-room=team]"));
  ASSERT_TRUE(
      p.eventually("return [...document.querySelectorAll('[data-testid=session-list] [role=option]')]"
                   ".some((o) => o.innerText.includes('Install · Codex'))"));
  p.run(
      "[...document.querySelectorAll('[data-testid=session-list] [role=option]')]"
      ".find((o) => o.innerText.includes('Install · Codex')).click()");
  EXPECT_TRUE(screen_shows("npm install -g @openai/codex ... added 1 package"));
  EXPECT_TRUE(screen_shows("Installed. Back in Morvik: Settings > AI apps shows it"));
}

}  // namespace
}  // namespace morvik::testing
