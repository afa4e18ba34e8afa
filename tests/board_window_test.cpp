// The Board room of the real window: an item added by a command shows up in its column, the
// keyboard moves it and the board file changes with it, a refusal reads as the program words it,
// the recent events narrow to one project's, the history's day statistics open the events of that
// day, and who read the earlier history this month is told in words.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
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

}  // namespace
}  // namespace morvik::testing
