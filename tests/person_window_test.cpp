// Who the person is, in the real window: asked at first run, a decision kept from the inbox is then
// recorded under that name through the real engine, and Settings changes the name for what follows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

// Follows two waiting cards through a change of name: q1 is kept after the first-run answer, q2
// after Settings has replaced it. The page's own words are checked first, then what reached the
// disk: person.json for the name, and the repository's newest commit and ledger for each decision.
// The repository and inbox are made before the session starts, and each keep waits for the page to
// react before git is asked.
TEST(PersonWindow, TheNameGivenAtFirstRunIsTheOneADecisionFromTheInboxIsRecordedUnder) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  TempDir repo;
  make_ledger_repository(repo.path());
  Xvfb xvfb;
  TempDir runtime, home;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  // Points the program at the engine from this build, whose commits are checked below.
  env["MORVIK_BIN"] = (build_dir() / "engine" / "morvik").string();
  const auto data = home / "com.morvik.ide";
  // One JSON object to a line, each line ended by a newline.
  write_file(data / "inbox.jsonl", capture_card(repo.path(), "q1", "We indent with tabs.").dump() + "\n" +
                                       capture_card(repo.path(), "q2", "We wrap at 100 columns.").dump() + "\n");
  WebDriver driver(env, build_dir() / "e2e-person-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  ASSERT_TRUE(page.eventually("return !!window.__MORVIK__"));

  // Nobody has said who they are: the window asks, and the name is typed and sent with Enter.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=first-run-name]')"));
  // Settings has a person-name field too, so the selector is tied to the first-run box.
  page.run("document.querySelector('[data-testid=first-run-name] [data-testid=person-name]').focus()");
  driver.type(" Ada Lovelace \uE007");
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=first-run-name] [data-testid=person-said]')"))
      << page.text_of("[data-testid=first-run-name]");
  EXPECT_EQ(page.text_of("[data-testid=first-run-name] [data-testid=person-said]"),
            "Your decisions are recorded as Ada Lovelace.");
  // The whole file is compared, so the standing, not given here, must be present as an empty
  // string.
  EXPECT_EQ(read_file(data / "person.json"), "{\n  \"name\": \"Ada Lovelace\",\n  \"standing\": \"\"\n}\n");
  ASSERT_TRUE(page.click("[data-testid=first-run-later]"));
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-testid=first-run-name]')"));

  ASSERT_TRUE(page.click("[data-room=inbox]"));
  ASSERT_TRUE(page.click("[data-card=q1] [data-testid=card-keep]"));
  ASSERT_TRUE(page.eventually(
      "const e = document.querySelector('[data-testid=inbox-said]'); return !!e && e.innerText.startsWith('Recorded')"))
      << page.text_of("[data-testid=inbox]");
  // The output of git log keeps its final newline, hence the \n. D-001 is the number expected for
  // the first decision kept.
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo.path()), "Record D-001: We indent with tabs.\n");
  EXPECT_NE(read_file(repo / ".ai" / "DECISIONS-LEDGER.md").find("Ada Lovelace"), std::string::npos);

  // Settings changes the name (and the standing) for the next decision.
  ASSERT_TRUE(page.click("[data-room=settings]"));
  // Waits until the field holds the stored name; typing earlier could be overwritten when the form
  // fills.
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=person-settings] [data-testid=person-name]');"
                      "return !!e && e.value === 'Ada Lovelace'"));
  // Three spaces count as no name: the page must show a problem instead of saving.
  page.run(
      "const set = (f, v) => { const e = document.querySelector(`[data-testid=person-settings] [data-testid=${f}]`);"
      " e.value = v; e.dispatchEvent(new Event('input', {bubbles: true})); };"
      "set('person-name', '   '); ");
  ASSERT_TRUE(page.click("[data-testid=person-settings] [data-testid=person-save]"));
  ASSERT_TRUE(
      page.eventually("return !!document.querySelector('[data-testid=person-settings] [data-testid=person-problem]')"));
  EXPECT_EQ(page.text_of("[data-testid=person-settings] [data-testid=person-problem]"),
            "A recorded decision carries the name of the person who made it; give yours.");
  // The helper is defined again because each script runs as a function of its own, and nothing
  // declared in the last one remains.
  page.run(
      "const set = (f, v) => { const e = document.querySelector(`[data-testid=person-settings] [data-testid=${f}]`);"
      " e.value = v; e.dispatchEvent(new Event('input', {bubbles: true})); };"
      "set('person-name', 'Grace Hopper'); set('person-standing', 'Head of Platform');");
  ASSERT_TRUE(page.click("[data-testid=person-settings] [data-testid=person-save]"));
  ASSERT_TRUE(
      page.eventually("const e = document.querySelector('[data-testid=person-settings] [data-testid=person-said]');"
                      "return !!e && e.innerText === 'Your decisions are recorded as Grace Hopper.'"))
      << page.text_of("[data-testid=person-settings]");
  // Kept in the build folder to be looked at; nothing compares it.
  write_file(build_dir() / "e2e-person-settings.png", driver.screenshot_png());

  ASSERT_TRUE(page.click("[data-room=inbox]"));
  ASSERT_TRUE(page.click("[data-card=q2] [data-testid=card-keep]"));
  // Waits for q2's own card to go, a sign that cannot be left over from keeping q1.
  ASSERT_TRUE(page.eventually("return !document.querySelector('[data-card=q2]')"))
      << page.text_of("[data-testid=inbox]");
  // The number moves on to D-002, so the second decision is a new entry with its own commit.
  EXPECT_EQ(sh_ok("git log -1 --format=%s", repo.path()), "Record D-002: We wrap at 100 columns.\n");
  // Read once, so that a failure can print the same text that was searched.
  const std::string ledger = read_file(repo / ".ai" / "DECISIONS-LEDGER.md");
  EXPECT_NE(ledger.find("Grace Hopper"), std::string::npos) << ledger;
}

}  // namespace
}  // namespace morvik::testing
