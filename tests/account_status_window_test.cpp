// An account's status and usage in Settings, in the real window: Check runs the vendor's own
// program (here a scripted one first on PATH) and shows what it said, and the account list takes the
// name and plan; a Codex account shows the usage its own record gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

TEST(AccountStatusWindow, ShowsUsageAndWhatTheVendorsProgramSaysOnCheck) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home, bin;
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  write_file(bin / "claude",
             "#!/bin/sh\necho '{\"loggedIn\":true,\"email\":\"ada@example.org\",\"subscriptionType\":\"max\"}'\n");
  std::filesystem::permissions(bin / "claude", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  env["PATH"] = bin.path().string() + ":" + (path ? path : "/usr/bin:/bin");
  TempDir codex;
  write_file(codex / "sessions" / "2026" / "log.jsonl",
             R"({"timestamp":"2026-01-15T10:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":20,)"
             R"("window_minutes":300}}}})"
             "\n");
  write_file(home / "com.morvik.ide" / "accounts.json",
             R"({"accounts": [{"id": "c1", "vendor": "claude", "label": "Home"}, {"id": "x1", "vendor": "codex", )"
             R"("label": "Work", "folder": ")" +
                 codex.path().string() + R"("}], "everywhere": {}})");

  WebDriver driver(env, build_dir() / "e2e-account-status-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  ASSERT_TRUE(driver.wait_until("return !!window.__MORVIK__ && !!document.querySelector('[data-room=settings]')"));
  driver.execute("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(driver.wait_until("return !!document.querySelector('[data-account=c1]')"));
  // Usage, as Codex's own record says it.
  EXPECT_TRUE(driver.wait_until(
      "const u = document.querySelector('[data-account=x1] [data-testid=account-usage]');"
      "return !!u && u.textContent.startsWith(\"5-hour window: 20% used (Codex's own record of its limits, \")"));
  driver.execute(
      "[...document.querySelectorAll('[data-account=c1] button')].find((b) => b.textContent === 'Check').click()");
  ASSERT_TRUE(
      driver.wait_until("const s = document.querySelector('[data-account=c1] [data-testid=account-status]');"
                        "return !!s && s.textContent === 'Signed in as ada@example.org · max plan.'"));
  EXPECT_TRUE(driver.wait_until(
      "return document.querySelector('[data-account=c1] td:nth-child(2)').textContent.startsWith('ada@example.org')"));
}

}  // namespace
}  // namespace morvik::testing
