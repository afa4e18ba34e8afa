// Stepping away in the real window: the sheet an agent asked for opens with what still needs the
// person, they say when they'll be back and leave; the window says since when, lets them choose how
// questions reach them, and Back ends the step-away with the brief of what happened. Every
// project's history tells both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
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

}  // namespace
}  // namespace morvik::testing
