// Stepping away in the real window: the sheet an agent asked for opens with what still needs the
// person, they say when they'll be back and leave; the window says since when, lets them choose how
// questions reach them, and Back ends the step-away with the brief of what happened. Every
// project's history tells both.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

TEST(AwayWindow, ThePersonStepsAwayChoosesHowQuestionsReachThemAndComesBack) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  const auto data = home / "com.morvik.ide";
  write_file(data / "person.json", R"({"name": "Ada", "standing": ""})");
  // An agent asked, on the person's word, for the sheet: the window opens it by itself.
  write_file(data / "away.json", R"({"away": null, "asked": 1})");
  const Json card = {{"id", "q1"},        {"kind", "question"},
                     {"fromSession", ""}, {"fromLabel", "Helper"},
                     {"about", "Shop"},   {"question", "Which colour for the button?"},
                     {"askedAt", 1}};
  write_file(data / "inbox.jsonl", card.dump() + "\n");
  WebDriver driver(env, build_dir() / "e2e-away-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Shop"}})[0], "ok");

  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-sheet]')"))
      << page.text_of("[data-testid=stage]");
  ASSERT_TRUE(
      page.eventually("const s = document.querySelector('[data-testid=away-before-needs]');"
                      "return !!s && s.textContent.includes('Helper: Which colour for the button?')"))
      << page.text_of("[data-testid=away-sheet]");
  EXPECT_NE(page.text_of("[data-testid=away-before-spend]").find("of memory free"), std::string::npos)
      << page.text_of("[data-testid=away-before-spend]");
  ASSERT_TRUE(page.click("[data-back-in=a-few-hours]"));
  ASSERT_TRUE(page.click("[data-testid=away-off]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-back]')"))
      << page.text_of("[data-testid=stage]");
  const Json kept = Json::parse(read_file(data / "away.json"));
  const auto at = kept["away"]["at"].get<std::uint64_t>();
  EXPECT_EQ(kept["away"]["backAt"], at + 10'800);
  EXPECT_EQ(kept["asked"], nullptr);
  const auto clock = [](std::uint64_t t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u UTC", static_cast<unsigned>(t % 86'400 / 3600),
                  static_cast<unsigned>(t % 3600 / 60));
    return std::string(text);
  };
  EXPECT_EQ(page.text_of("[data-testid=away-since]"),
            "You stepped away at " + clock(at) + ", back about " + clock(at + 10'800) + ".");

  ASSERT_TRUE(page.click("[data-reach=needs-you]"));
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-reach=needs-you]').classList.contains('is-on')"));
  EXPECT_EQ(Json::parse(read_file(data / "away.json"))["away"]["reach"], "needs-you");
  write_file(build_dir() / "e2e-away.png", driver.settled_screenshot_png());

  ASSERT_TRUE(page.click("[data-testid=away-back]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-step]')"))
      << page.text_of("[data-testid=stage]");
  // Coming back shows what happened: the question still waits for the person.
  ASSERT_TRUE(
      page.eventually("const s = document.querySelector('[data-testid=away-brief-waiting]');"
                      "return !!s && s.textContent.includes('Helper: Which colour for the button?')"))
      << page.text_of("[data-testid=stage]");
  EXPECT_TRUE(Json::parse(read_file(data / "away.json"))["away"]["popped"].get<bool>());
  write_file(build_dir() / "e2e-away-brief.png", driver.settled_screenshot_png());
  EXPECT_TRUE(Json::parse(read_file(data / "away.json"))["away"]["back"].is_number());
  const std::string history = read_file(data / "events.jsonl");
  EXPECT_NE(history.find(R"("kind":"stepped-away","project":"Shop","by":"Ada")"), std::string::npos) << history;
  EXPECT_NE(history.find(R"("kind":"back-from-away","project":"Shop","by":"Ada")"), std::string::npos) << history;
}

// While the person is away, a helper's question that could not reach the main chat (it was not
// running) waits on the step-away's list, and the bar says so; the main orchestrator started from
// the window is handed it as a message from the IDE, typed into its own terminal, the bar says
// questions go to the main chat again, and coming back the brief shows the question still waiting
// for the person.
TEST(AwayWindow, AQuestionAskedWhileAwayReachesTheMainChatAndWaitsInTheBriefOnReturn) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home;
  FakeAgents agents;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  env["HOME"] = home.path().string();
  const auto data = home / "com.morvik.ide";
  write_file(data / "person.json", R"({"name": "Ada", "standing": ""})");
  const Json card = {{"id", "q1"},        {"kind", "question"},
                     {"fromSession", ""}, {"fromLabel", "Helper"},
                     {"about", ""},       {"question", "Which colour for the button?"},
                     {"askedAt", 1}};
  write_file(data / "inbox.jsonl", card.dump() + "\n");
  WebDriver driver(env, build_dir() / "e2e-away-forward-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Shop"}})[0], "ok");

  ASSERT_TRUE(page.click("[data-testid=away-step]"));
  // Gathering the sheet writes the step-away's file too: it is done before the file is changed below.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-before]')"))
      << page.text_of("[data-testid=stage]");
  ASSERT_TRUE(page.click("[data-back-in=a-few-hours]"));
  ASSERT_TRUE(page.click("[data-testid=away-off]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-back]')"))
      << page.text_of("[data-testid=stage]");
  // With no main orchestrator running the main chat's chip does not say questions go there.
  const auto main_chat_chip = [&](std::string_view words) {
    return page.eventually("return document.querySelector('[data-reach=main-chat]').textContent === " +
                           Json(words).dump());
  };
  EXPECT_TRUE(main_chat_chip("The main orchestrator isn't running, so questions wait in Needs you until it runs"))
      << page.text_of("[data-testid=away-bar]");
  // The question was raised with the main chat not running: it waits on the step-away's list.
  Json kept = Json::parse(read_file(data / "away.json"));
  ASSERT_EQ(kept["away"]["reach"], "main-chat");
  kept["unfiled"] = Json::array({{{"card", "q1"}, {"who", "Helper"}, {"default", "Blue"}}});
  write_file(data / "away.json", kept.dump(2));

  const Json started = Json::parse(driver.execute_async(
      "const done = arguments[arguments.length - 1]; const b = window.__MORVIK__;"
      "b.invoke('main_orchestrator_start', {agent: 'claude', cols: 100, rows: 30, onEvent: new b.Channel()})"
      ".then((v) => done(['ok', v]), (e) => done(['err', e]));",
      "[]"));
  ASSERT_EQ(started[0], "ok") << started.dump();
  const auto main_chat = agents.wait_for_run("claude", std::chrono::seconds(30));
  ASSERT_TRUE(main_chat);
  const auto told = [&] {
    for (const std::string& line : main_chat->inputs())
      if (line.find("Helper asks (q1): Which colour for the button?") != std::string::npos) return line;
    return std::string();
  };
  poll_until([&] { return !told().empty(); });
  const std::string message = told();
  ASSERT_FALSE(message.empty()) << "the main chat was never told the question; it was typed "
                                << Json(main_chat->inputs()).dump() << ", the step-away is "
                                << read_file(data / "away.json") << ", its words waiting or going in are "
                                << page.invoke("session_turn", {{"id", started[1]["id"]}}).dump()
                                << " and its screen shows\n"
                                << page.invoke("session_screen", {{"id", started[1]["id"]}, {"lines", 40}}).dump();
  EXPECT_TRUE(message.starts_with("[from the IDE] For the person (away until about ")) << message;
  EXPECT_NE(message.find("Default: Blue"), std::string::npos) << message;
  EXPECT_EQ(Json::parse(read_file(data / "away.json")).value("unfiled", Json::array()), Json::array());
  EXPECT_TRUE(main_chat_chip("Questions go to the main chat")) << page.text_of("[data-testid=away-bar]");

  ASSERT_TRUE(page.click("[data-testid=away-back]"));
  ASSERT_TRUE(
      page.eventually("const s = document.querySelector('[data-testid=away-brief-waiting]');"
                      "return !!s && s.textContent.includes('Helper: Which colour for the button?')"))
      << page.text_of("[data-testid=stage]");
  // The brief shows itself before the step-away ends.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-step]')"))
      << page.text_of("[data-testid=stage]");
  EXPECT_TRUE(Json::parse(read_file(data / "away.json"))["away"]["back"].is_number());
}

// A project's orchestrator is set aside and the person edits a line; while they are away a helper
// in its own worktree changes that same line and adds a file. Coming back, the brief tells what
// changed in the set-aside project, the overlap with the person's edit among it.
TEST(AwayWindow, ComingBackTellsWhatAHelperChangedInASetAsideProjectWithTheOverlap) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir work, runtime, home;
  const std::filesystem::path repo = work / "shop";
  make_repository(repo);
  write_file(repo / "a.txt", "one\ntwo\nthree\n");
  sh_ok("git add -A && git commit -qm files", repo);
  const std::filesystem::path go = work / "go";
  FakeAgents agents;
  agents.set_scenario("claude", "box\nwait " + go.string() +
                                    "\nrun printf 'one\\nTheirs\\nthree\\n' > a.txt && printf 'new\\n' > b.txt"
                                    "\nbox\nsleep 600\n");
  Xvfb xvfb;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  env["HOME"] = home.path().string();
  write_file(home / "com.morvik.ide" / "person.json", R"({"name": "Ada", "standing": ""})");
  WebDriver driver(env, build_dir() / "e2e-away-catch-up-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));
  ASSERT_EQ(page.invoke("project_create", {{"name", "Shop"}})[0], "ok");
  ASSERT_EQ(page.invoke("repository_add", {{"project", "Shop"}, {"path", repo.string()}})[0], "ok");
  // The interface starts a session with a channel for its screen; the test hands one as it does.
  const Json started = Json::parse(driver.execute_async(
      "const done = arguments[arguments.length - 1]; const b = window.__MORVIK__;"
      "b.invoke('session_start', {request: arguments[0], onEvent: new b.Channel()})"
      ".then((v) => done(['ok', v]), (e) => done(['err', e]));",
      Json::array(
          {{{"repoPath", repo.string()}, {"agent", "claude"}, {"isolation", "worktree"}, {"cols", 100}, {"rows", 30}}})
          .dump()));
  ASSERT_EQ(started[0], "ok") << started.dump();
  const auto helper = agents.wait_for_run("claude", std::chrono::seconds(30));
  ASSERT_TRUE(helper);

  ASSERT_TRUE(page.click("[data-testid=plain-button]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=plain-switch][data-mode=plain]')"))
      << page.text_of("[data-testid=plain-switch]");
  write_file(repo / "a.txt", "one\nMine\nthree\n");
  ASSERT_TRUE(page.click("[data-testid=away-step]"));
  ASSERT_TRUE(page.click("[data-testid=away-off]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-back]')"))
      << page.text_of("[data-testid=stage]");

  write_file(go, "");
  for (int i = 0; i < 300 && !std::filesystem::exists(helper->cwd / "b.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(helper->cwd / "b.txt")) << "the helper never did its work";
  ASSERT_TRUE(page.click("[data-testid=away-back]"));
  ASSERT_TRUE(
      page.eventually("const s = document.querySelector('[data-testid=away-brief-catch-up][data-project=Shop]');"
                      "return !!s && s.innerText.includes('both change a.txt (the same lines) in shop')"))
      << page.text_of("[data-testid=stage]");
  const std::string told = page.text_of("[data-testid=away-brief-catch-up]");
  EXPECT_NE(told.find("b.txt"), std::string::npos) << told;
  EXPECT_NE(told.find("It will not land over your edits."), std::string::npos) << told;
}

}  // namespace
}  // namespace morvik::testing
