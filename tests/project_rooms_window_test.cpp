// A project's Talk, Terminal and Frame rooms in the real window, each done by keyboard: talking with
// the project's orchestrator, keeping its talk apart, reading its brief and watching its terminal;
// opening a shell of one's own in a repository, typing into it and stopping it; the application
// at the sizes its design names, side by side.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
const std::string k_space = " ";

// The window on the project Shop, whose one repository is `shop`, with the scripted agents first
// on PATH and Claude Code keeping its transcript in the window's own home.
struct ProjectDesk {
  TempDir work, runtime, home;
  std::filesystem::path repo = work / "shop";
  std::filesystem::path data = home / "com.morvik.ide";
  FakeAgents agents;
  Xvfb xvfb;
  std::optional<WebDriver> driver;
  std::optional<Page> page;

  explicit ProjectDesk(const std::string& log) {
    isolate_git();
    make_repository(repo);
    write_one_project(home.path(), "Shop", "shop", repo);
    auto env = window_test_env(xvfb, runtime.path(), home.path());
    env["PATH"] = agents.path_value();
    env["HOME"] = (home / "person").string();
    env["SHELL"] = "/bin/bash";
    env["FAKE_AGENT_TRANSCRIPTS"] = "1";
    std::filesystem::create_directories(home / "person");
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
  }
  // Opens the project's room `room` from its tab by keyboard.
  ::testing::AssertionResult open_room(const std::string& room) {
    if (!page->eventually("return !!document.querySelector('[data-project-room=" + room + "]')"))
      return ::testing::AssertionFailure() << "the project's rooms never came";
    press_on("[data-project-room=" + room + "]", k_key_enter);
    if (!page->eventually("return !!document.querySelector('[data-project-room-body=" + room + "] > *')"))
      return ::testing::AssertionFailure() << room << " never opened: " << page->text_of("[data-testid=project-rooms]");
    return ::testing::AssertionSuccess();
  }
  // Puts the keyboard on what `selector` finds, once it is there, and presses `keys`.
  void press_on(const std::string& selector, const std::string& keys) {
    ASSERT_TRUE(page->eventually("return !!document.querySelector(" + Json(selector).dump() + ")")) << selector;
    page->run("document.querySelector(arguments[0]).focus()", {selector});
    driver->type(keys);
  }
  bool focused(const std::string& selector) {
    return page->eventually("return document.activeElement === document.querySelector(" + Json(selector).dump() + ")");
  }
  // Keeps a picture of the window among the build's artefacts.
  void picture(const std::string& name) {
    std::filesystem::create_directories(build_dir() / "artefacts");
    write_file(build_dir() / "artefacts" / name, driver->settled_screenshot_png());
  }
  std::string rows_of(const std::string& selector) {
    return page
        ->run(
            "const r = document.querySelector(arguments[0] + ' .xterm-rows');"
            "return r ? r.innerText.replace(/\\u00a0/g, ' ') : ''",
            {selector})
        .get<std::string>();
  }
};

TEST(ProjectRoomsWindow, TalkStartsTheOrchestratorReadsItsThreadKeepsItApartShowsItsBriefAndItsTerminal) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ProjectDesk desk("e2e-project-talk-webdriver.log");
  Page& page = *desk.page;
  // A brand-new project opens on Talk, where nobody talks yet.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=talk-start]')"))
      << page.text_of("[data-testid=project-rooms]");
  EXPECT_EQ(page.run("return document.querySelector('[data-project-room][aria-selected=true]').dataset.projectRoom"),
            "talk");
  // What the room says the orchestrator does is what it can do in this build: it is offered none of
  // the program's tools, so the person starts, tells and lands the helpers.
  const std::string by_hand =
      " In this build it is offered none of the program's tools: you start, tell and land its helpers, in the Team "
      "room, from the Inbox and with Land.";
  EXPECT_EQ(page.text_of("[data-testid=talk-start-note]"),
            "Nobody talks for Shop yet: start its orchestrator to talk with it.");
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=talk-seat]')"));
  EXPECT_EQ(page.text_of("[data-testid=talk-seat]"), "Orchestrator · Shop: it talks with you." + by_hand);

  // Started, its conversation opens with the keyboard in what to say to it.
  desk.press_on("[data-testid=talk-start-button]", k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=talk-open]')"))
      << page.text_of("[data-testid=talk-room]");
  EXPECT_EQ(page.text_of("[data-testid=talk-sessions] .picker-label"), "Orchestrator · Shop");
  ASSERT_TRUE(desk.agents.wait_for_run("claude"));
  const std::string say = "[data-testid=talk-open] [data-testid=thread-say] textarea";
  ASSERT_TRUE(desk.focused(say))
      << page.run("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing'").dump();
  EXPECT_EQ(page.run("return document.activeElement.placeholder"), "Say something…");

  // What the person says goes into the orchestrator and comes back in its thread.
  desk.driver->type("what is left to do?" + k_key_enter);
  const std::string messages =
      "return [...document.querySelectorAll('[data-testid=talk-room] [data-testid=thread-message]')]"
      ".map((m) => [m.dataset.who, m.querySelector('.thread-text').textContent])";
  ASSERT_TRUE(page.eventually("return (() => {" + messages + "})().length === 1"))
      << page.text_of("[data-testid=talk-room]");
  EXPECT_EQ(page.run(messages), Json::array({Json::array({"person", "what is left to do?"})}));

  // Words written and not yet said wait in the box while the person is in another room.
  desk.driver->type("and then");
  ASSERT_TRUE(page.eventually("return document.querySelector(" + Json(say).dump() + ").value === 'and then'"));
  desk.driver->chord({k_key_ctrl, "3"});
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=talk-room]')"));
  ASSERT_TRUE(page.click("[data-room=projects]"));
  ASSERT_TRUE(page.click("[data-project-room=talk]"));
  ASSERT_TRUE(page.eventually("const e = document.querySelector(" + Json(say).dump() +
                              ");"
                              "return !!e && e.value === 'and then'"))
      << page.text_of("[data-testid=talk-room]");

  // Its talk kept apart from the work: the choice is the program's, kept in its file.
  desk.press_on("[data-testid=talk-apart]", k_space);
  EXPECT_TRUE(page.eventually(
      "return document.querySelector('[data-testid=talk-seat]').textContent === " +
      Json("Orchestrator · Shop: its talk is kept apart for the orchestrator loop, which this build can't turn on." +
           by_hand)
          .dump()))
      << page.text_of("[data-testid=talk-room]");
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=talk-apart]').checked"), true);
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=talk-apart]').closest('label').title"),
            "Its talk is then kept for the orchestrator loop, which this build can't turn on");
  EXPECT_NE(read_file(desk.data / "talk-split.json").find("\"project:shop\": true"), std::string::npos)
      << read_file(desk.data / "talk-split.json");

  // Its brief, as the program writes it into the orchestrator's folder; Escape puts it away and the
  // keyboard back on what opened it.
  desk.press_on("[data-testid=talk-brief]", k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=talk-brief-text]')"))
      << page.text_of("[data-testid=talk-room]");
  EXPECT_EQ(page.text_of("[data-testid=talk-brief-text]").rfind("# Orchestrator — Shop\n", 0), 0u)
      << page.text_of("[data-testid=talk-brief-text]");
  EXPECT_EQ(page.text_of("[data-testid=talk-brief-path]"), (desk.data / "projects" / "shop" / "CLAUDE.md").string());
  ASSERT_TRUE(desk.focused("[data-testid=talk-brief-close]"));
  desk.driver->type(k_key_escape);
  EXPECT_TRUE(page.eventually("return !document.querySelector('[data-testid=talk-brief-sheet]')"));
  EXPECT_TRUE(desk.focused("[data-testid=talk-brief]"));

  // Its terminal, watched: the agent's own screen, the input box it drew included.
  desk.press_on("[data-testid=talk-watch]", k_key_enter);
  EXPECT_TRUE(
      page.eventually("const r = document.querySelector('[data-testid=watched-terminal] .xterm-rows');"
                      "return !!r && r.innerText.includes('Got: [from the person] what is left to do?')"))
      << desk.rows_of("[data-testid=watched-terminal]") << page.text_of("[data-testid=talk-room]");
  desk.picture("project-talk.png");
}

TEST(ProjectRoomsWindow, TerminalOpensAShellInTheRepositoryTypesIntoItAndStopsIt) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ProjectDesk desk("e2e-project-terminal-webdriver.log");
  Page& page = *desk.page;
  ASSERT_TRUE(desk.open_room("terminal"));
  EXPECT_EQ(page.text_of("[data-testid=terminals-none]"), "No terminal of yours is open in Shop.");
  desk.press_on("[data-testid=terminal-open]", k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=shell-pane] [data-testid=terminal]')"))
      << page.text_of("[data-testid=terminal-room]");
  EXPECT_EQ(page.text_of("[data-testid=terminal-list] .picker-label"), "Your shell · shop");
  // The new shell has the keyboard.
  ASSERT_TRUE(
      page.eventually("return document.activeElement === "
                      "document.querySelector('[data-testid=shell-pane] .xterm-helper-textarea')"));
  desk.driver->type("echo \"$(basename \"$PWD\")-$((6*7))\"" + k_key_enter);
  EXPECT_TRUE(
      page.eventually("return document.querySelector('[data-testid=shell-pane] .xterm-rows')"
                      "?.innerText.includes('shop-42')"))
      << desk.rows_of("[data-testid=shell-pane]");

  // Stop asks first, with the keyboard on keeping it; the stop is then told as the person's.
  desk.press_on("[data-testid=shell-stop]", k_key_enter);
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=shell-pane] [data-testid=stop-question]')"));
  EXPECT_TRUE(page.eventually("return document.activeElement?.textContent === 'Keep it running'"));
  desk.press_on("[data-testid=stop-yes]", k_key_enter);
  EXPECT_TRUE(
      page.eventually("return document.querySelector('[data-testid=stopped-by-you]')?.textContent === "
                      "'You stopped it.'"))
      << page.text_of("[data-testid=shell-pane]");
  EXPECT_TRUE(
      page.eventually("return document.querySelector('[data-testid=shell-state]')?.textContent === "
                      "'stopped by you'"));
  desk.picture("project-terminal.png");
  desk.press_on("[data-testid=shell-dismiss]", k_key_enter);
  EXPECT_TRUE(page.eventually("return !!document.querySelector('[data-testid=terminals-none]')"))
      << page.text_of("[data-testid=terminal-room]");
}

TEST(ProjectRoomsWindow, FrameShowsTheApplicationAtTheSizesItsDesignNames) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ProjectDesk desk("e2e-project-frame-webdriver.log");
  write_file(desk.repo / "index.html", "<!doctype html><title>Shop</title><h1>The shop</h1>\n");
  write_file(desk.repo / "design" / "look.json",
             R"({"sizes":[{"name":"wide","width":1280,"height":800},{"name":"small","width":360,"height":640}],)"
             R"("pages":["/"]})");
  sh_ok("git add -A && git commit -q -m site", desk.repo);
  Page& page = *desk.page;
  ASSERT_TRUE(desk.open_room("frame"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=frame-sizes]')"));
  EXPECT_EQ(page.text_of("[data-testid=frame-sizes]"), "small 360×640 · wide 1280×800");
  desk.press_on("[data-testid=frame-show]", k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=design-frame]').length === 2"))
      << page.text_of("[data-testid=frame-room]");
  const Json keys =
      page.run("return [...document.querySelectorAll('[data-testid=design-frame]')].map((f) => f.dataset.key)");
  const std::string preview = keys[0].get<std::string>().substr(0, keys[0].get<std::string>().find('-'));
  EXPECT_EQ(keys, Json({preview + "-small", preview + "-wide"}));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=design-frame] figcaption')]"
                     ".map((c) => c.textContent)"),
            Json({"small (360×640)", "wide (1280×800)"}));
  // Each frame is a page of the checkout's application.
  const Json inspected = page.invoke("design_inspect", {{"frame", keys[0]}, {"selector", "h1"}});
  EXPECT_EQ(inspected[0], "ok") << inspected.dump();

  desk.press_on("[data-testid=frame-stop]", k_key_enter);
  EXPECT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=frame-show]')"
                      " && !document.querySelector('[data-testid=design-frame]')"))
      << page.text_of("[data-testid=frame-room]");
}

// The frames' pages are asked for together, not one after another: the application's server here
// answers its page only once three asks wait (or two seconds have gone by), and notes the most it
// answered at once.
TEST(ProjectRoomsWindow, FramePagesAreAskedForTogether) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ProjectDesk desk("e2e-project-frames-together-webdriver.log");
  write_file(desk.repo / "package.json", R"({"scripts":{"dev":"node server.js"}})");
  write_file(desk.repo / "server.js", R"(const http = require('http');
const fs = require('fs');
const waiting = [];
let most = 0, timer = null;
const answer = () => {
  clearTimeout(timer);
  timer = null;
  most = Math.max(most, waiting.length);
  fs.writeFileSync('together.txt', String(most));
  for (const res of waiting.splice(0)) res.end('<!doctype html><title>Shop</title><h1>The shop</h1>');
};
const server = http.createServer((req, res) => {
  res.setHeader('content-type', 'text/html');
  if (req.url !== '/') { res.statusCode = 404; res.end(); return; }
  waiting.push(res);
  if (waiting.length >= 3) answer();
  else if (!timer) timer = setTimeout(answer, 2000);
});
server.listen(0, '127.0.0.1', () => console.log('  Local:   http://127.0.0.1:' + server.address().port + '/'));
)");
  Page& page = *desk.page;
  ASSERT_TRUE(desk.open_room("frame"));
  desk.press_on("[data-testid=frame-show]", k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=design-frame]').length === 3",
                              std::chrono::seconds(60)))
      << page.text_of("[data-testid=frame-room]");
  EXPECT_EQ(read_file(desk.repo / "together.txt"), "3");
}

}  // namespace
}  // namespace morvik::testing
