// The ◐ in the real window: the person sets a project's orchestrator aside with it, sees the project
// shown as set aside, brings the orchestrator back with its key, and sees a set-aside made elsewhere
// (as an agent does on the person's word) without pressing anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

const std::string k_ctrl = "\uE009";
const std::string k_shift = "\uE008";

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
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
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

  driver.chord({k_ctrl, k_shift, "o"});
  ASSERT_TRUE(page.eventually(switch_mode_is("orchestrated")));
  EXPECT_EQ(page.text_of("[data-testid=plain-button] .rail-name"), "Orchestrated");
  EXPECT_EQ(mode_of_atlas(), "orchestrated");
  // Bringing back is not a refusal.
  EXPECT_EQ(page.run("return document.querySelectorAll('.plain-switch .answer-error').length"), 0);

  // Set aside past the ◐ (the way an agent does it for the person): the ◐ follows the announcement.
  ASSERT_EQ(page.invoke("plain_set", {{"project", "Atlas"}, {"on", true}}).at(0), "ok");
  ASSERT_TRUE(page.eventually(switch_mode_is("plain")));
}

}  // namespace
}  // namespace morvik::testing
