// The orchestrator loop's side of the real window: Settings says the loop is off and why, in the
// program's own words, and keeps any seat's talk apart, the main orchestrator's too; the Operations room shows the
// measurements agents wrote down, newest first, narrowed by a search.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

std::string observation_line(std::uint64_t at, const std::string& what, const std::string& method) {
  return Json{{"at", at},
              {"kind", "observation"},
              {"summary", what},
              {"payload",
               {{"at", at},
                {"what", what},
                {"found", "41 s"},
                {"method", method},
                {"limits", "one run"},
                {"who", "helper-1"},
                {"on", "build-box"}}}}
             .dump() +
         "\n";
}

TEST(LoopWindow, SettingsSaysTheLoopIsOffAndWhyAndOperationsShowsObservations) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home, work;
  write_one_project(home.path(), "Atlas", "atlas", work.path());
  write_file(home / "com.morvik.ide" / "events.jsonl",
             observation_line(100, "Build time", "wall clock") + observation_line(200, "Peak memory", "ps"));
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-loop-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);

  ASSERT_TRUE(page.click("[data-room=settings]"));
  // The state and the switch's refusal come from two calls that may answer in either order.
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=loop-why]') && "
                      "!!document.querySelector('[data-testid=loop-state]')"));
  EXPECT_EQ(page.text_of("[data-testid=loop-state]"), "Off.");
  EXPECT_EQ(page.text_of("[data-testid=loop-why]"),
            "This build comes with no orchestrator loop, so it can't turn one on.");
  // The loop has one name wherever it is named.
  EXPECT_EQ(page.text_of("[data-testid=loop-settings] .card-title"), "Orchestrator loop");
  EXPECT_EQ(page.run("return document.querySelector('[data-testid=loop-switch]').parentElement.textContent.trim()"),
            "Run the orchestrator loop");
  EXPECT_EQ(page.run("const s = document.querySelector('[data-testid=loop-switch]'); return [s.checked, s.disabled]"),
            Json::array({false, true}));
  EXPECT_FALSE(std::filesystem::exists(home / "com.morvik.ide" / "loop.json"));

  // Every seat's talk can be kept apart, the main orchestrator's among them, and the choice is kept.
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-talk-seat]').length === 2"));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=talk-apart-seats] label')]"
                     ".map((l) => l.textContent)"),
            Json::array({"Main orchestrator", "Orchestrator · Atlas"}));
  ASSERT_TRUE(page.click("[data-talk-seat=main]"));
  const auto split = home / "com.morvik.ide" / "talk-split.json";
  ASSERT_TRUE(page.eventually("return document.querySelector('[data-talk-seat=main]').checked"));
  for (int i = 0; i < 250 && !std::filesystem::exists(split); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(split), "{\n  \"seats\": {\n    \"main\": true\n  }\n}");
  EXPECT_EQ(page.run("return document.querySelector('[data-talk-seat=main]').checked"), true);

  ASSERT_TRUE(page.click("[data-room=projects]"));
  ASSERT_TRUE(page.click("[data-project-room=operations]"));
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-testid=observation]').length === 2"));
  EXPECT_EQ(page.run("return [...document.querySelectorAll('[data-testid=observation] strong')]"
                     ".map((s) => s.textContent)"),
            Json::array({"Peak memory", "Build time"}));
  page.run(
      "const i = document.querySelector('[data-testid=observations-matching]');"
      "i.value = ' WALL '; i.dispatchEvent(new Event('input', { bubbles: true }))");
  ASSERT_TRUE(page.eventually(
      "const o = [...document.querySelectorAll('[data-testid=observation] strong')].map((s) => s.textContent);"
      "return o.length === 1 && o[0] === 'Build time'"));
  EXPECT_EQ(page.run("return document.querySelectorAll('.room [data-testid=room-not-built]').length"), 0);
}

}  // namespace
}  // namespace morvik::testing
