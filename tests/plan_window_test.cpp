// The plan in a project's Design room of the real window: its documents with their states, one
// written there by keyboard (the keyboard handed on at each step), its tasks, a task ticked (and
// committed alone) with the keyboard kept on it, and an open task sent by keyboard: not to the
// project's orchestrator, which this build offers none of the program's tools, but to a helper
// started from the room's way on in the Team room, which is given the request to build it.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// What the keyboard is on, to say where it went instead.
std::string active(Page& page) {
  return page.run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing'").dump();
}

TEST(PlanWindow, ShowsThePlanTicksATaskAndSendsOneToASession) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  FakeAgents agents;
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);
  write_file(repo / "design/plan/brief.md", "# Atlas\n\nMaps for walkers.\n");
  write_file(repo / "design/plan/tasks.md", "# Tasks\n\n- [ ] Draw the map (atlas)\n- [ ] Print it\n");
  sh_ok("git add -A && git commit -qm plan", repo);

  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  WebDriver driver(env, build_dir() / "e2e-plan-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=projects]')"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Atlas"}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_add", {{"project", "Atlas"}, {"path", repo.string()}})[0], "ok");

  ASSERT_TRUE(page.click("[data-room=projects]"));
  ASSERT_TRUE(page.click("[data-project-room=design]"));
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=plan] [data-task-line]').length === 2"));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-document]')].map((d) => d.dataset.state)"),
            Json({"written", "absent", "written", "absent"}));
  EXPECT_EQ(page.text_of("[data-task-line='3'] .plan-standing"), "Not started yet");

  // The features are written from the room by keyboard, and committed alone. Write opens the editor
  // with the keyboard in its text; Escape puts it away, back on Write; Save and Cancel go back to
  // the document's Edit.
  const std::string write = "[data-document=features] [data-action=edit]";
  const std::string text = "[data-document=features] textarea";
  ASSERT_TRUE(page.press(write));
  ASSERT_TRUE(page.has_keyboard(text)) << active(page);
  driver.type(k_key_escape);
  ASSERT_TRUE(page.eventually("return !document.querySelector(" + Json(text).dump() + ")"));
  EXPECT_TRUE(page.has_keyboard(write)) << active(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(page.has_keyboard(text)) << active(page);
  driver.type("# Features" + k_key_enter + k_key_enter + "- Walk routes" + k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelector(" + Json(text).dump() + ").value.endsWith('routes\\n')"));
  driver.type(k_key_tab);
  ASSERT_TRUE(page.has_keyboard("[data-document=features] [data-action=save]")) << active(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-document=features]').dataset.state === 'written'"));
  EXPECT_EQ(read_file(repo / "design/plan/features.md"), "# Features\n\n- Walk routes\n");
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo), "Plan: design/plan/features.md written\n");
  EXPECT_TRUE(page.has_keyboard(write)) << active(page);
  EXPECT_EQ(page.text_of(write), "Edit");
  driver.type(k_key_enter);
  ASSERT_TRUE(page.has_keyboard(text)) << active(page);
  ASSERT_TRUE(page.press("[data-document=features] [data-action=cancel]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector(" + Json(text).dump() + ")"));
  EXPECT_TRUE(page.has_keyboard(write)) << active(page);

  // Ticking a task by keyboard writes and commits tasks.md alone; the keyboard stays on its box.
  const std::string tick = "[data-task-line='4'] [data-action=tick]";
  ASSERT_TRUE(page.press(tick, " "));
  count_frames_on_nothing(page);
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-task-line=\"4\"]').dataset.done === 'true'"));
  EXPECT_EQ(read_file(repo / "design/plan/tasks.md"), "# Tasks\n\n- [ ] Draw the map (atlas)\n- [x] Print it\n");
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo), "Plan: \u201cPrint it\u201d ticked\n");
  EXPECT_EQ(sh_ok("git status --porcelain", repo), "");
  EXPECT_TRUE(page.has_keyboard(tick)) << active(page);
  EXPECT_EQ(frames_on_nothing(page), 0);

  // The project's orchestrator is running, but cannot start a helper in this build: the room says
  // so and offers to start one instead, and nothing is marked sent.
  const Json started =
      page.invoke("orchestrator_start", {{"project", "Atlas"}, {"agent", "claude"}, {"cols", 80}, {"rows", 24}});
  ASSERT_EQ(started[0], "ok") << started.dump();
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=plan-no-builder]'); return !!e && "
                      "e.textContent.includes('Orchestrator')"))
      << page.text_of("[data-testid=plan]");
  EXPECT_EQ(page.text_of("[data-testid=plan-no-builder]"),
            "No helper of Atlas is running to build a task, and Orchestrator \u00b7 Atlas cannot start one in this "
            "build. Start a helper on it, then send it the task here.");
  EXPECT_EQ(page.run("return !!document.querySelector('[data-action=send]')"), false);
  EXPECT_EQ(page.text_of("[data-task-line='3'] .plan-standing"), "Not started yet");

  // Its way on opens the Team room on the task's repository, where Ctrl+Enter on the seat's list
  // starts the helper; a helper started in the project's repository is the project's.
  ASSERT_TRUE(page.click("[data-task-line='3'] [data-action=pick]"));
  ASSERT_TRUE(page.press("[data-action=start-helper]"));
  ASSERT_TRUE(
      page.eventually("const s = document.querySelector('[data-testid=start-repository]');"
                      "return !!s && s.value.endsWith(" +
                      Json("\n" + repo.string()).dump() + ")"))
      << page.text_of("[data-testid=start-agent]");
  page.run("document.querySelector('[data-testid=start-seat]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-testid=start-seat]")) << active(page);
  driver.chord({k_key_ctrl, k_key_enter});
  const auto helper = [&] {
    const Json listed = page.invoke("sessions_list", Json::object());
    for (const auto& s : listed[1])
      if (s["role"] == "agent" && s["live"] == true && s["repoPath"] == repo.string()) return s;
    return Json();
  };
  ASSERT_TRUE(poll_until([&] { return helper().is_object(); }))
      << page.text_of("[data-testid=start-agent]") << page.invoke("sessions_list", Json::object()).dump()
      << active(page);
  EXPECT_EQ(helper()["label"], "Claude Code \u00b7 atlas");

  // Back in the Design room the helper is offered, and the task goes to it by keyboard.
  ASSERT_TRUE(page.click("[data-room=projects]"));
  ASSERT_TRUE(page.click("[data-project-room=design]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('.plan-send select option')"))
      << page.text_of("[data-testid=plan]");
  EXPECT_EQ(page.text_of(".plan-send select option"), "Claude Code \u00b7 atlas");
  if (page.run("return document.querySelector(\"[data-task-line='3'] [data-action=pick]\").checked") != true)
    ASSERT_TRUE(page.click("[data-task-line='3'] [data-action=pick]"));
  page.run("document.querySelector('[data-action=send]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-action=send]")) << active(page);
  count_frames_on_nothing(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=plan-sent]')"))
      << page.text_of("[data-testid=plan]");
  EXPECT_EQ(page.text_of("[data-testid=plan-sent] p"),
            "Sent to Claude Code \u00b7 atlas: it builds it, and the task is ticked here when its work lands.");
  EXPECT_TRUE(page.has_keyboard("[data-testid=plan-sent] [data-action=show-helper]")) << active(page);
  EXPECT_EQ(frames_on_nothing(page), 0);
  ASSERT_TRUE(
      page.eventually("return document.querySelector(\"[data-task-line='3'] .plan-standing\").textContent"
                      " === 'Claude Code \u00b7 atlas is building it'"))
      << page.text_of("[data-task-line='3']");
  const auto run = agents.wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(run);
  EXPECT_TRUE(poll_until([&] {
    for (const auto& r : agents.runs())
      for (const auto& line : r.inputs())
        if (line.find("Build this task from Atlas's plan") != std::string::npos) return true;
    return false;
  })) << Json(run->inputs()).dump();
}

// The brief edited in the room while the person adds a line to the file in their own editor: Save
// writes nothing, says why, and keeps the room's text in its editor; opened again, the brief shows
// the person's line and saves over it.
TEST(PlanWindow, ASaveOverTheBriefChangedOnDiskWritesNothingAndKeepsTheText) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);
  write_file(repo / "design/plan/brief.md", "# Atlas\n\nMaps for walkers.\n");
  sh_ok("git add -A && git commit -qm plan", repo);
  const std::string head = sh_ok("git rev-parse HEAD", repo);

  WebDriver driver(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-plan-save-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=projects]')"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Atlas"}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_add", {{"project", "Atlas"}, {"path", repo.string()}})[0], "ok");
  ASSERT_TRUE(page.click("[data-room=projects]"));
  ASSERT_TRUE(page.click("[data-project-room=design]"));
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-document=brief]')?.dataset.state === 'written'"));

  const std::string edit = "[data-document=brief] [data-action=edit]";
  const std::string text = "[data-document=brief] textarea";
  const std::string shown = "(document.querySelector(" + Json(text).dump() + ")?.value ?? null)";
  const std::string value = "return " + shown;
  // The caret at the end of the text, for the words typed to follow it.
  const std::string to_end = "const t = document.querySelector(" + Json(text).dump() +
                             "); t.setSelectionRange(t.value.length, t.value.length)";
  ASSERT_TRUE(page.press(edit));
  ASSERT_TRUE(page.has_keyboard(text)) << active(page);
  page.run(to_end);
  driver.type("From the room." + k_key_enter);
  ASSERT_TRUE(page.eventually(value + " === '# Atlas\\n\\nMaps for walkers.\\nFrom the room.\\n'")) << page.run(value);

  write_file(repo / "design/plan/brief.md", "# Atlas\n\nMaps for walkers.\nMy own line.\n");
  ASSERT_TRUE(page.press("[data-document=brief] [data-action=save]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=plan] .problem')"));
  EXPECT_EQ(page.text_of("[data-testid=plan] .problem"),
            "design/plan/brief.md changed on disk since you opened it here, so nothing was saved. Your text is still "
            "in the editor: copy what you need, then open the file again to see what changed.");
  EXPECT_EQ(page.run(value), Json("# Atlas\n\nMaps for walkers.\nFrom the room.\n"));
  EXPECT_EQ(read_file(repo / "design/plan/brief.md"), "# Atlas\n\nMaps for walkers.\nMy own line.\n");
  EXPECT_EQ(sh_ok("git rev-parse HEAD", repo), head);

  // Opened again, the editor holds the file as it is now, and saving it writes.
  ASSERT_TRUE(page.press("[data-document=brief] [data-action=cancel]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector(" + Json(text).dump() + ")"));
  ASSERT_TRUE(page.press(edit));
  ASSERT_TRUE(page.eventually(value + " === '# Atlas\\n\\nMaps for walkers.\\nMy own line.\\n'")) << page.run(value);
  ASSERT_TRUE(page.has_keyboard(text)) << active(page);
  page.run(to_end);
  driver.type("From the room." + k_key_enter);
  ASSERT_TRUE(page.eventually(value + "?.endsWith('From the room.\\n')")) << page.run(value);
  ASSERT_TRUE(page.press("[data-document=brief] [data-action=save]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector(" + Json(text).dump() + ")"));
  EXPECT_EQ(read_file(repo / "design/plan/brief.md"), "# Atlas\n\nMaps for walkers.\nMy own line.\nFrom the room.\n");
  // The person's own line was not committed, so the save is left beside it, uncommitted too.
  EXPECT_EQ(sh_ok("git rev-parse HEAD", repo), head);
}

}  // namespace
}  // namespace morvik::testing
