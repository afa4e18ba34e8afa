// Reviewing a helper's work in the real window: its changed files with their counts, the patch of
// one coloured line by line, the file another helper changed too flagged, and its transcript's
// edits step by step on a slider.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

std::string after_flag(const std::vector<std::string>& args, const std::string& flag) {
  const auto at = std::find(args.begin(), args.end(), flag);
  return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
}

// One successful Edit of `file` as Claude Code writes it: the tool use, then its result.
std::string claude_edit(const std::string& id, const std::string& file, const std::string& from,
                        const std::string& to) {
  const Json use{{"type", "assistant"},
                 {"message",
                  {{"role", "assistant"},
                   {"content",
                    {{{"type", "tool_use"},
                      {"id", id},
                      {"name", "Edit"},
                      {"input", {{"file_path", file}, {"old_string", from}, {"new_string", to}}}}}}}}};
  const Json result{{"type", "user"},
                    {"message", {{"role", "user"}, {"content", {{{"type", "tool_result"}, {"tool_use_id", id}}}}}},
                    {"toolUseResult", {{"filePath", file}}}};
  return use.dump() + "\n" + result.dump() + "\n";
}

TEST(ReviewWindow, AHelpersFilesPatchOverlapAndStepsAreShown) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  FakeAgents agents;
  Xvfb xvfb;
  TempDir runtime, data, work;
  const auto repo = std::filesystem::canonical(work.path()) / "shop";
  make_repository(repo);
  write_file(repo / "a.txt", "one\n");
  sh_ok("git add a.txt && git commit -qm a", repo);
  write_file(data / "com.morvik.ide" / "projects.json",
             Json{{"projects", {{{"name", "Shop"}, {"repositories", {{{"name", "shop"}, {"path", repo}}}}}}}}.dump());
  auto env = window_test_env(xvfb, runtime.path(), data.path());
  env["PATH"] = agents.path_value();
  env["HOME"] = (data / "home").string();
  env["FAKE_AGENT_TRANSCRIPTS"] = "1";
  WebDriver driver(env, build_dir() / "e2e-review-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page p(driver);
  // The text as it stands in the page, line feeds included.
  auto text = [&](const std::string& selector) {
    const Json t = p.run("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", {selector});
    return t.is_string() ? t.get<std::string>() : std::string("(none)");
  };

  // Two helpers, each in a worktree of its own.
  ASSERT_TRUE(p.click("[data-room=team]"));
  for (int n = 1; n <= 2; ++n) {
    ASSERT_TRUE(p.click("[data-agent=claude]"));
    ASSERT_TRUE(p.click("[data-isolation=worktree]"));
    ASSERT_TRUE(p.click("[data-testid=start-button]"));
    ASSERT_TRUE(p.eventually(
        "return document.querySelectorAll('[data-testid=session-list] [role=option]').length === " + std::to_string(n)))
        << p.text_of("[data-testid=start-said]");
  }
  std::vector<FakeAgentRun> runs;
  poll_until([&] {
    runs = agents.runs();
    return runs.size() >= 2;
  });
  ASSERT_EQ(runs.size(), 2u);
  const Json sessions = p.invoke("sessions_list", Json::object());
  ASSERT_EQ(sessions[0], "ok");
  ASSERT_EQ(sessions[1].size(), 2u);
  const Json first = sessions[1][0];
  const std::filesystem::path one = first["cwd"].get<std::string>();
  const std::filesystem::path two = sessions[1][1]["cwd"].get<std::string>();
  write_file(one / "a.txt", "changed by one\n");
  write_file(one / "only-one.txt", "x\ny\n");
  write_file(two / "a.txt", "changed by two\n");

  // The first helper's transcript: two edits, the second step the one shown last.
  const FakeAgentRun& run = runs[0].cwd == one ? runs[0] : runs[1];
  const std::string conversation = after_flag(run.args, "--session-id");
  ASSERT_FALSE(conversation.empty()) << Json(run.args).dump();
  std::string key = one.string();
  for (char& c : key)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  const auto transcript = data / "home" / ".claude" / "projects" / key / (conversation + ".jsonl");
  std::filesystem::create_directories(transcript.parent_path());
  {
    std::ofstream out(transcript, std::ios::app);
    out << claude_edit("t1", (one / "a.txt").string(), "one", "changed by one")
        << claude_edit("t2", (one / "only-one.txt").string(), "", "x");
  }

  ASSERT_TRUE(p.click("[data-session=\"" + first["id"].get<std::string>() + "\"]"));
  ASSERT_TRUE(p.click("[data-testid=review-button]"));
  ASSERT_TRUE(p.eventually("return document.querySelectorAll('[data-testid=review-files] li').length === 2"))
      << p.text_of("[data-testid=review-panel]");
  EXPECT_EQ(text("[data-testid=review-totals]"), "2 files \u00b7 +3 \u22121");
  EXPECT_EQ(text("[data-path='a.txt'] .review-counts"), "+1 \u22121");
  const std::string helper_two =
      sessions[1][1]["label"].get<std::string>() + " (" + sessions[1][1]["id"].get<std::string>() + ")";
  ASSERT_TRUE(p.eventually("return !!document.querySelector(\"[data-path='a.txt'] [data-testid=review-overlap]\")"))
      << p.text_of("[data-testid=review-panel]");
  EXPECT_EQ(text("[data-path='a.txt'] [data-testid=review-overlap]"), "Also changed by " + helper_two);
  EXPECT_EQ(p.run("return !!document.querySelector(\"[data-path='only-one.txt'] [data-testid=review-overlap]\")"),
            false);

  // The patch: monospace, its added and removed lines coloured apart, shown as text.
  ASSERT_TRUE(p.click("[data-path='a.txt'] button"));
  ASSERT_TRUE(p.eventually("return !!document.querySelector('[data-testid=review-patch] .patch-add')"));
  EXPECT_EQ(text("[data-testid=review-patch] .patch-add"), "+changed by one\n");
  EXPECT_EQ(text("[data-testid=review-patch] .patch-remove"), "-one\n");
  EXPECT_EQ(p.run("const s = getComputedStyle(document.querySelector('[data-testid=review-patch] .patch-add'));"
                  "const r = getComputedStyle(document.querySelector('[data-testid=review-patch] .patch-remove'));"
                  "return s.color !== r.color && getComputedStyle(document.querySelector("
                  "'[data-testid=review-patch]')).fontFamily.includes('Mono')"),
            true);

  // The steps: the slider starts at the last one and goes back to the first.
  ASSERT_TRUE(p.eventually("return !!document.querySelector('[data-testid=review-step-slider]')"))
      << p.text_of("[data-testid=review-steps]");
  EXPECT_EQ(text("[data-testid=review-step-number]"), "Step 2 of 2");
  p.run(
      "const s = document.querySelector('[data-testid=review-step-slider]'); s.value = '0';"
      "s.dispatchEvent(new Event('input', { bubbles: true }))");
  ASSERT_TRUE(
      p.eventually("return document.querySelector('[data-testid=review-step-number]').textContent === "
                   "'Step 1 of 2'"));
  EXPECT_EQ(text("[data-testid=review-step-patch] .patch-add"), "+changed by one\n");

  // Only what is not committed, then since a new turn: nothing yet.
  p.run(
      "const s = document.querySelector('[data-testid=review-scope]'); s.value = 'lastTurn';"
      "s.dispatchEvent(new Event('change', { bubbles: true }))");
  ASSERT_TRUE(p.eventually("return !!document.querySelector('[data-testid=review-note]')"));
  EXPECT_EQ(text("[data-testid=review-note]"), "No turn is marked yet, so this is everything not committed.");
  ASSERT_TRUE(p.click("[data-testid=review-mark-turn]"));
  ASSERT_TRUE(
      p.eventually("return !document.querySelector('[data-testid=review-note]') && "
                   "!document.querySelector('[data-testid=review-files]')"))
      << p.text_of("[data-testid=review-panel]");
  EXPECT_EQ(text("[data-testid=review-totals]"), "0 files \u00b7 +0 \u22120");
}

}  // namespace
}  // namespace morvik::testing
