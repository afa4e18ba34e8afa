// Leave and coming back in the real window: while away, the person gives agents of a project leave
// to land finished work and takes it back, and the step-away's file follows; with the project's
// orchestrator set aside, they say by keyboard how to come back to it, and the program's message is
// shown when no orchestrator runs to take it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

TEST(AwayLeaveWindow, LeaveIsGivenAndTakenBackAndTheWayBackIsChosenByKeyboard) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, repo;
  make_repository(repo.path());
  write_one_project(home.path(), "Shop", "shop", repo.path());
  const auto data = home / "com.morvik.ide";
  write_file(data / "person.json", R"({"name": "Ada", "standing": ""})");
  WebDriver d(window_test_env(xvfb, runtime.path(), home.path()), build_dir() / "e2e-away-leave-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(d);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));

  ASSERT_TRUE(page.click("[data-testid=away-step]"));
  ASSERT_TRUE(page.click("[data-testid=away-off]"));
  const std::string land = "[data-testid=away-leave] [data-project=Shop] [data-leave=land]";
  ASSERT_TRUE(page.eventually("return !!document.querySelector(" + Json(land).dump() + ")"))
      << page.text_of("[data-testid=stage]");
  page.run("document.querySelector(arguments[0]).focus()", {land});
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelector(" + Json(land).dump() +
                              ").getAttribute('aria-pressed') === 'true'"))
      << page.text_of("[data-testid=away-bar]");
  Json grants = Json::parse(read_file(data / "away.json"))["away"]["grants"];
  ASSERT_EQ(grants.size(), 1u) << grants.dump();
  EXPECT_EQ(grants[0]["kind"], "land");
  EXPECT_EQ(grants[0]["project"], "Shop");
  EXPECT_FALSE(grants[0].contains("card"));
  page.run("document.querySelector(arguments[0]).focus()", {land});
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return document.querySelector(" + Json(land).dump() +
                              ").getAttribute('aria-pressed') === 'false'"));
  EXPECT_EQ(Json::parse(read_file(data / "away.json"))["away"]["grants"], Json::array());
  ASSERT_TRUE(page.click("[data-testid=away-back]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=away-step]')"));
  page.run("document.querySelector('[data-testid=away-brief-close]')?.click()");

  // The orchestrator set aside, the way back is chosen in the sheet its switch opens.
  ASSERT_TRUE(page.click("[data-testid=plain-button]"));
  ASSERT_TRUE(page.click("[data-testid=coming-back-open]"));
  ASSERT_TRUE(
      page.eventually("return document.activeElement === document.querySelector('[data-testid=coming-back-note]')"));
  d.type("Mind the cart.\t" + k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=coming-back-said] pre')"))
      << page.text_of("[data-testid=coming-back-sheet]");
  EXPECT_EQ(page.text_of("[data-testid=coming-back-said] p"),
            "No orchestrator of Shop is running to tell. What it would have been told:");
  const std::string message = page.text_of("[data-testid=coming-back-said] pre");
  EXPECT_TRUE(message.starts_with("The person set you aside to work in a plain IDE and is back. Tell them")) << message;
  EXPECT_NE(message.find("The person's note: \"Mind the cart.\""), std::string::npos) << message;

  page.run("document.querySelector('[data-coming-back=carry-on]').focus()");
  d.type(k_key_enter);
  ASSERT_TRUE(page.eventually(
      "return document.querySelector('[data-testid=coming-back-said]')?.textContent === 'The held helpers carry on.'"))
      << page.text_of("[data-testid=coming-back-sheet]");
  const std::string history = read_file(data / "events.jsonl");
  EXPECT_NE(history.find(R"("kind":"came-back","project":"Shop","by":"Ada","summary":"You let the held agents )"
                         R"(carry on.","payload":{"purpose":"carry-on","note":"Mind the cart."})"),
            std::string::npos)
      << history;
  // Escape closes the sheet; the keyboard goes back to what opened it.
  d.type("\uE00C");
  ASSERT_TRUE(
      page.eventually("return !document.querySelector('[data-testid=coming-back-sheet]') && "
                      "document.activeElement === document.querySelector('[data-testid=coming-back-open]')"));
}

}  // namespace
}  // namespace morvik::testing
