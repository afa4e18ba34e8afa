// A landing card in the real window: the person sees what will land, is told exactly why it does
// not while their own files are in the way, sets them aside and lands, watching the checks' results
// come in and reading how it ended; the work is merged, pushed and its worktree gone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(LandingWindow, ThePersonLandsACardsWorkOrSeesExactlyWhyNot) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir work, runtime, home;
  const fs::path repo = work / "shop";
  make_repository(repo);
  write_file(repo / "package.json", R"({"scripts":{"land:check":"echo all good"}})");
  sh_ok("git add -A && git commit -qm checks", repo);
  const fs::path origin = work / "shop.git";
  sh_ok("git init -q --bare -b main " + origin.string());
  sh_ok("git remote add origin " + origin.string() + " && git push -q origin main", repo);

  // The project as the program keeps it, and an agent's worktree left from its last run.
  const fs::path data = home / "com.morvik.ide";
  const std::string tool = "MORVIK_IDE_WORKTREES=" + (home / "worktrees").string() + " " +
                           (build_dir() / "tests" / "morvik-ide-cmd").string() + " --data " + data.string() + " ";
  sh_ok(tool + R"(project_create '{"name":"Shop"}' >/dev/null)");
  sh_ok(tool + R"(repository_add '{"project":"Shop","path":")" + repo.string() + R"("}' >/dev/null)");
  const fs::path worktree = home / "worktrees" / "claude-s1";
  sh_ok("git worktree add -q -b morvik/claude-s1 " + worktree.string(), repo);
  write_file(worktree / "feature.txt", "the agent's work\n");
  sh_ok("git add -A && git commit -qm feature", worktree);
  const Json card = {{"id", "q1"},        {"kind", "landing"},
                     {"fromSession", ""}, {"fromLabel", "Claude Code"},
                     {"about", "Shop"},   {"question", "My work is ready to land."},
                     {"askedAt", 1},      {"landing", {{"sessions", Json::array()}}}};
  write_file(data / "inbox.jsonl", card.dump() + "\n");
  // The person is in the middle of something of their own.
  write_file(repo / "README.md", "my own notes\n");

  Xvfb xvfb;
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-landing-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));
  ASSERT_TRUE(page.click("[data-room=inbox]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-plan] li')"))
      << page.text_of("[data-testid=inbox]");
  EXPECT_EQ(trimmed(page.text_of("[data-card=q1] [data-testid=landing-plan]")),
            "shop: Claude Code \u00b7 shop's morvik/claude-s1 onto main, 1 commit, then land:check.");

  // Without setting their files aside, the landing stops and says why, naming the file.
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-land]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-card=q1] [data-testid=landing-outcome]')"))
      << page.text_of("[data-testid=inbox]");
  EXPECT_EQ(trimmed(page.text_of("[data-card=q1] [data-testid=landing-outcome]")),
            "shop: Your checkout of shop has changes that are not committed (README.md); commit or put them aside "
            "first, so nothing of yours is mixed into the landing.");
  const std::string before = trimmed(sh_ok("git rev-parse HEAD", repo));

  // Set aside, it lands: the checks' result comes in, then how it ended.
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-aside]"));
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=landing-land]"));
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-card=q1] [data-testid=landing-outcome]');"
                      "return !!e && e.innerText.includes('landed as')"))
      << page.text_of("[data-testid=inbox]");
  const std::string head = trimmed(sh_ok("git rev-parse --short HEAD", repo));
  EXPECT_NE(head, before.substr(0, head.size()));
  EXPECT_EQ(trimmed(page.text_of("[data-card=q1] [data-testid=landing-outcome]")),
            "shop: landed as " + head + ". Pushed main to origin. Your files are back as they were.");
  EXPECT_NE(page.text_of("[data-card=q1] [data-testid=landing-progress]")
                .find("shop's checks (land:check) passed before landing morvik/claude-s1."),
            std::string::npos)
      << page.text_of("[data-card=q1] [data-testid=landing-progress]");
  EXPECT_EQ(read_file(repo / "README.md"), "my own notes\n");
  EXPECT_EQ(read_file(repo / "feature.txt"), "the agent's work\n");
  EXPECT_EQ(trimmed(sh_ok("git rev-parse main", origin)), trimmed(sh_ok("git rev-parse main", repo)));
  EXPECT_FALSE(fs::exists(worktree));
  write_file(build_dir() / "e2e-landing-card.png", driver.screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
