// The Board room of the real window: an item added by a command shows up in its column, the
// keyboard moves it and the board file changes with it, a refusal reads as the program words it,
// the recent events narrow to one project's, the history's day statistics open the events of that
// day, and who read the earlier history this month is told in words; and two helpers of one
// repository are told apart in every sentence that names them, here and in the inbox.
#include <gtest/gtest.h>

#include <ctime>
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

// Waits until the file holds `needle`; answers what it held last.
std::string file_once_it_holds(const std::filesystem::path& file, const std::string& needle) {
  const auto deadline = std::chrono::steady_clock::now() + k_window_patience;
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    text = std::filesystem::exists(file) ? read_file(file) : "";
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

TEST(BoardWindow, AnItemAddedByACommandIsMovedByKeyboardAndTheFileFollows) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  const auto data = home / "com.morvik.ide";
  // One event of a known day in the log, for the history; and, a day later, events whose writers
  // set a subject beside a summary that already names it.
  const std::string later =
      R"({"at":1709380800,"kind":"session-ended","session":"s1","label":"Shell · shop","summary":"Shell · shop ended with exit code 137."})"
      "\n"
      R"({"at":1709380801,"kind":"project-changed","project":"Shop","by":"the person","summary":"the person added shop in Shop, by hand."})"
      "\n"
      R"({"at":1709380802,"kind":"answered","session":"s2","label":"Claude Code · repo","summary":"Claude Code · repo's question settled: Yes"})"
      "\n";
  write_file(data / "projects.json", R"({"projects":[{"name":"Shop","repositories":[]}]})");
  // The person read the earlier history once this month, and an agent did twice.
  const std::string now = std::to_string(std::time(nullptr));
  write_file(data / "events-reads.jsonl",
             R"({"at":)" + now +
                 R"(,"who":"the person","how":"through the IDE","files":["events-2024-01-01-000000.jsonl"]})"
                 "\n"
                 R"({"at":)" +
                 now +
                 R"(,"who":"Builder","how":"seen in its conversation","files":["events-*"],"call":"c1"})"
                 "\n"
                 R"({"at":)" +
                 now +
                 R"(,"who":"Builder","how":"seen in its conversation","files":["events-*"],"call":"c2"})"
                 "\n");
  write_file(data / "events.jsonl", R"({"at":1709294400,"kind":"note","summary":"the cart was planned"})"
                                    "\n" +
                                        later);
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver d(env, build_dir() / "e2e-board-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  const auto run = [&](const std::string& script) { return Json::parse(d.execute(script)); };
  ASSERT_TRUE(d.wait_until("return !!window.__MORVIK__ && !!document.querySelector('[data-room=board]')"));

  d.execute("document.querySelector('[data-room=board]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=board-empty]')"));
  EXPECT_EQ(run("return !!document.querySelector('[data-testid=room-not-built]')"), false);
  // The history's size, read as a person reads it, before the room adds anything to the log.
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=history-size]')"));
  EXPECT_EQ(run("return document.querySelector('[data-testid=history-size]').textContent"),
            "1 file, " + std::to_string(65 + later.size()) + " bytes of 64 MB kept.");
  EXPECT_EQ(run("return [...document.querySelectorAll('[data-testid=history-read]')].map((e) => e.textContent)"),
            Json::array({"Builder, seen in its conversation: 2 times this month",
                         "the person, through the IDE: once this month"}));

  const Json added = Json::parse(d.invoke_from_page(
      "board_add", R"({"seat":{"level":"main"},"title":"Ship the cart","work":{"kind":"ideRelease"}})"));
  ASSERT_EQ(added[0], "ok") << added.dump();
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-group=next] [data-item=w1]')"));
  EXPECT_NE(file_once_it_holds(data / "board.jsonl", "\"Waiting\"").find("\"title\":\"Ship the cart\""),
            std::string::npos);

  // Right moves it on along the way; the keyboard stays with it in its new column.
  run("document.querySelector('[data-item=w1]').focus()");
  d.type(k_key_right);
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-group=working] [data-item=w1]')"));
  EXPECT_NE(file_once_it_holds(data / "board.jsonl", "\"status\":\"Working\"").find("\"status\":\"Working\""),
            std::string::npos);
  ASSERT_TRUE(d.wait_until("return document.activeElement === document.querySelector('[data-item=w1]')"));
  d.type(k_key_right);
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-group=done] [data-item=w1]')"));
  EXPECT_NE(file_once_it_holds(data / "board.jsonl", "\"status\":\"Finished\"").find("\"group\":\"done\""),
            std::string::npos);

  // A write that fails is shown as the program words it, and the item stays where it was: a folder
  // stands where the board file is put in place.
  std::filesystem::rename(data / "board.jsonl", data / "board.kept");
  std::filesystem::create_directories(data / "board.jsonl" / "x");
  ASSERT_TRUE(d.wait_until("return document.activeElement === document.querySelector('[data-item=w1]')"));
  d.type(k_key_left);
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=board-said]')"));
  EXPECT_EQ(run("return document.querySelector('[data-testid=board-said]').textContent"),
            "could not keep " + (data / "board.jsonl").string() + " (Is a directory (os error 21))");
  EXPECT_EQ(run("return document.querySelector('[data-item=w1]').dataset.status"), "Finished");
  std::filesystem::remove_all(data / "board.jsonl");
  std::filesystem::rename(data / "board.kept", data / "board.jsonl");
  EXPECT_NE(read_file(data / "board.jsonl").find("\"status\":\"Finished\""), std::string::npos);

  // The history: the day of the seeded event with its bytes, and that day's events read back.
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-day=\"2024-03-01\"]')"));
  EXPECT_EQ(run("return document.querySelector('[data-day-bytes=\"2024-03-01\"]').textContent"), "65 bytes");
  // Recent, newest first: each event one sentence that names its subject once.
  EXPECT_EQ(run("return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
                ".map((e) => e.textContent).slice(-4)"),
            Json::array({"Claude Code · repo's question settled: Yes", "the person added shop in Shop, by hand.",
                         "Shell · shop ended with exit code 137.", "the cart was planned"}));
  // One project's recent events: only those that belong to it.
  d.execute(
      "const s = document.querySelector('[data-testid=history-project]'); s.value = 'Shop';"
      "s.dispatchEvent(new Event('change', { bubbles: true }))");
  EXPECT_TRUE(
      d.wait_until("return [...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')]"
                   ".map((e) => e.textContent).join('|') === 'the person added shop in Shop, by hand.'"))
      << run("return document.querySelector('[data-testid=history]').textContent");
  d.execute("document.querySelector('[data-day=\"2024-03-01\"]').click()");
  ASSERT_TRUE(
      d.wait_until("const e = document.querySelector('[data-testid=history-day]');"
                   "return !!e && e.textContent.includes('the cart was planned')"));
}

// Two helpers of shop under one label, each in a worktree of its own and with a work item on the
// board, are told apart by their branch wherever a sentence names one: on their cards in the inbox
// and in the choice of who has an item while they work; and once the person has stopped them and
// landed their work, in the history, on their items and in the team of the project's orchestrator.
TEST(BoardWindow, HelpersOfOneRepositoryAreToldApartInEverySentenceThatNamesThem) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const std::filesystem::path repo = std::filesystem::canonical(work.path()) / "shop";
  make_repository(repo);
  write_file(repo / "package.json", R"({"scripts":{"land:check":"echo fine"}})");
  sh_ok("git add -A && git commit -qm checks", repo);
  write_one_project(home.path(), "Shop", "shop", repo);
  // Each helper commits a file named after its branch, then asks leave for a command on its screen,
  // which puts a card in the inbox; the orchestrator only chats.
  FakeAgents agents;
  const std::filesystem::path menu =
      source_dir() / "ide" / "terminal" / "testdata" / "screens" / "claude_permission.screen";
  agents.set_scenario("claude",
                      "run f=$(git branch --show-current | tr / -).txt && echo work > \"$f\" && git add \"$f\" && "
                      "git commit -qm work\ndraw " +
                          menu.string() + "\nsleep 600\n");
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  env["PATH"] = agents.path_value();
  env["HOME"] = home.path().string();
  WebDriver d(env, build_dir() / "e2e-board-apart-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=board]')"));
  ASSERT_EQ(page.invoke("conduct_set_waking", {{"project", "Shop"}, {"on", false}})[0], "ok");
  const Json lead =
      page.invoke("orchestrator_start", {{"project", "Shop"}, {"agent", "codex"}, {"cols", 80}, {"rows", 24}});
  ASSERT_EQ(lead[0], "ok") << lead.dump();

  // The two helpers, and what each is called wherever a sentence names it.
  std::map<std::string, std::string> name;
  std::vector<std::string> ids;
  for (const char* title : {"Ship the cart", "Mend the login"}) {
    const Json started = start_helper_in_worktree(d, repo);
    ASSERT_EQ(started[0], "ok") << started.dump();
    const std::string id = started[1]["id"];
    ids.push_back(id);
    name[id] = started[1]["label"].get<std::string>() + " (" + started[1]["branch"].get<std::string>() + ")";
    const Json added =
        page.invoke("board_add", {{"seat", {{"level", "main"}}}, {"title", title}, {"work", {{"kind", "ideRelease"}}}});
    ASSERT_EQ(added[0], "ok") << added.dump();
    ASSERT_EQ(page.invoke("board_assign", {{"id", added[1]["id"]}, {"session", id}})[0], "ok");
  }
  ASSERT_NE(name[ids[0]], name[ids[1]]);
  const std::string label = name[ids[0]].substr(0, name[ids[0]].find(" ("));

  // The inbox: each card's waiting line names the helper that waits.
  const Json both = Json::array({std::min(name[ids[0]], name[ids[1]]), std::max(name[ids[0]], name[ids[1]])});
  const auto each = [&](std::string_view before, std::string_view after) {
    Json all = Json::array();
    for (const Json& n : both) all.push_back(std::string(before) + n.get<std::string>() + std::string(after));
    return all;
  };
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  const std::string waiting =
      "[...document.querySelectorAll('[data-testid=inbox-card] p')].map((p) => p.textContent)"
      ".filter((t) => t.endsWith(' is waiting for this answer.')).sort()";
  ASSERT_TRUE(page.eventually("return " + waiting + ".length === 2")) << page.text_of("[data-testid=inbox]");
  EXPECT_EQ(page.run("return " + waiting), each("", " is waiting for this answer."));
  // Who has an item: each helper by its own name.
  ASSERT_TRUE(page.click("[data-room=board]"));
  ASSERT_TRUE(
      page.eventually("return document.querySelectorAll('[data-item=w1] [data-testid=board-assign] option')"
                      ".length === 4"));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-item=w1] [data-testid=board-assign] option')]"
                     ".map((o) => o.textContent).filter((t) => t.startsWith(arguments[0])).sort()",
                     {label + " ("}),
            both);

  // Stopped, their cards settle; landed, their work is on main.
  for (const std::string& id : ids) ASSERT_EQ(page.invoke("session_stop", {{"id", id}})[0], "ok");
  ASSERT_TRUE(poll_until([&] {
    const Json listed = page.invoke("sessions_list", Json::object());
    int ended = 0;
    for (const Json& s : listed[1]) ended += name.contains(s["id"].get<std::string>()) && s["live"] == false;
    return ended == 2;
  }));
  const Json landed = page.invoke("landing_land", {{"project", "Shop"}, {"sessions", ids}});
  ASSERT_EQ(landed[0], "ok") << landed.dump();
  ASSERT_EQ(landed[1].size(), 2u) << landed.dump();
  for (const Json& r : landed[1]) ASSERT_TRUE(r["commit"].is_string()) << landed.dump();

  // The history, the items and the team: each sentence names the helper it is about apart.
  ASSERT_TRUE(page.click("[data-room=settings]"));
  ASSERT_TRUE(page.click("[data-room=board]"));
  const std::string sentences =
      "[...document.querySelectorAll('[data-testid=history-recent] [data-sentence]')].map((e) => e.textContent)";
  const std::string stopped = sentences + ".filter((t) => t.endsWith(' was stopped.')).sort()";
  const std::string landers = sentences +
                              ".filter((t) => t.includes(\"'s work landed in shop as \"))"
                              ".map((t) => t.slice(0, t.indexOf(\"'s work landed\"))).sort()";
  // A settled card's sentence names its helper where it asked and again in the answer it was given.
  const std::string settles = sentences + ".filter((t) => t.includes(\"'s question settled: \")).sort()";
  ASSERT_TRUE(page.eventually("return " + stopped + ".length === 2 && " + landers + ".length === 2 && " + settles +
                              ".length === 2"))
      << page.run("return " + sentences).dump(1);
  EXPECT_EQ(page.run("return " + stopped), each("", " was stopped."));
  EXPECT_EQ(page.run("return " + landers), both);
  Json told = Json::array();
  for (const Json& n : both)
    told.push_back(n.get<std::string>() + "'s question settled: " + n.get<std::string>() +
                   " ended before this was answered; nothing was sent.");
  EXPECT_EQ(page.run("return " + settles), told);
  const std::string team =
      "[...document.querySelectorAll('[data-testid=team-strip] [data-member]')]"
      ".map((m) => m.textContent).filter((t) => t.includes(' \u00b7 Landed'))";
  ASSERT_TRUE(page.eventually("return " + team + ".length === 2")) << page.text_of("[data-testid=team-strip]");
  EXPECT_EQ(page.run("return " + team + ".map((t) => t.slice(0, t.indexOf(' \u00b7 Landed'))).sort()"), both);
  EXPECT_EQ(page.text_of("[data-item=w1] [data-testid=board-item-status]"), "Waiting \u00b7 " + name[ids[0]]);
  EXPECT_EQ(page.text_of("[data-item=w2] [data-testid=board-item-status]"), "Waiting \u00b7 " + name[ids[1]]);

  // The inbox's settled cards: who asked, and the answer that says it ended.
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  const std::string answered =
      "[...document.querySelectorAll('[data-testid=inbox-answered] li')]"
      ".map((l) => l.textContent).sort()";
  ASSERT_TRUE(page.eventually("return " + answered + ".length === 2")) << page.text_of("[data-testid=inbox]");
  const Json settled = page.run("return " + answered);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string line = settled[i], who = both[i];
    EXPECT_TRUE(line.starts_with(who + ": ")) << line;
    EXPECT_NE(line.find(" \u2014 " + who + " ended before this was answered"), std::string::npos) << line;
  }
  write_file(build_dir() / "e2e-board-apart.png", d.screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
