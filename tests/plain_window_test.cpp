// The ◐ in the real window: the person sets a project's orchestrator aside with it, sees the project
// shown as set aside, brings the orchestrator back with its key (also from inside a terminal), and
// sees a change made elsewhere (as an agent makes it on the person's word) without pressing anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

std::string switch_mode_is(const std::string& mode) {
  return "const s = document.querySelector('[data-testid=plain-switch]');"
         "return !!s && s.dataset.mode === '" +
         mode + "' && !s.querySelector('button').disabled";
}

TEST(PlainWindow, TheHalfCircleSetsTheOrchestratorAsideAndItsKeyBringsItBack) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);

  write_one_project(home.path(), "Atlas", "atlas", repo);
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  // A shell started in the Team room reads no start-up files of the person's.
  std::filesystem::create_directories(home / "home");
  env["HOME"] = (home / "home").string();
  env["SHELL"] = "/bin/bash";
  WebDriver driver(env, build_dir() / "e2e-plain-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  const auto mode_of_atlas = [&] { return page.invoke("plain_get", {{"project", "Atlas"}}).at(1).at("mode"); };

  ASSERT_TRUE(page.eventually(switch_mode_is("orchestrated")));
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=plain-switch]').dataset.project"), "Atlas");
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=plain-button]').title"),
            "Atlas is orchestrated. Set the orchestrator aside in Atlas (Ctrl+Shift+O).");

  ASSERT_TRUE(page.click("[data-testid=plain-button]"));
  ASSERT_TRUE(page.eventually(switch_mode_is("plain")));
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=plain-button]').getAttribute('aria-pressed')"),
            "true");
  EXPECT_EQ(page.text_of("[data-testid=plain-button] .rail-name"), "Set aside");
  EXPECT_TRUE(page.run("return document.querySelector('[data-testid=plain-button]').title"
                       ".startsWith('The orchestrator is set aside in Atlas since ')")
                  .get<bool>());
  EXPECT_EQ(mode_of_atlas(), "plain");

  driver.chord({k_key_ctrl, k_key_shift, "o"});
  ASSERT_TRUE(page.eventually(switch_mode_is("orchestrated")));
  EXPECT_EQ(page.text_of("[data-testid=plain-button] .rail-name"), "Orchestrated");
  EXPECT_EQ(mode_of_atlas(), "orchestrated");
  // Bringing back is not a refusal.
  EXPECT_EQ(page.run("return document.querySelectorAll('.plain-switch .answer-error').length"), 0);

  // While a terminal has the keyboard the key still reaches the ◐, not the program in the terminal.
  driver.chord({k_key_ctrl, "2"});
  ASSERT_TRUE(page.click("[data-agent=shell]"));
  ASSERT_TRUE(page.click("[data-isolation=checkout]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
  ASSERT_TRUE(page.click("[data-testid=start-button]"));
  ASSERT_TRUE(page.eventually(
      "return document.activeElement === document.querySelector('[data-testid=terminal] .xterm-helper-textarea')"));
  driver.chord({k_key_ctrl, k_key_shift, "o"});
  ASSERT_TRUE(page.eventually(switch_mode_is("plain")));
  EXPECT_EQ(mode_of_atlas(), "plain");

  // Brought back past the ◐ (as an agent does on the person's word): the ◐ follows the announcement.
  ASSERT_EQ(page.invoke("plain_set", {{"project", "Atlas"}, {"on", false}}).at(0), "ok");
  ASSERT_TRUE(page.eventually(switch_mode_is("orchestrated")));
}

}  // namespace
}  // namespace morvik::testing
