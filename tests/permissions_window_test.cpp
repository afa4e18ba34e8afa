// The permissions in Settings, in the real window: the person changes a project's level and one
// area, the change is kept in the project's permissions file, and after the program starts again
// over the same data folder the window shows it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// Wraps one run of the program, so that the test can make two in turn over the same environment
// and data folder. The first run creates the project and changes its permissions through the page,
// and the stored file is read while that window is still open. The second only opens Settings, so
// what it shows must come from what the first left on disk.
class PermissionsWindow {
 public:
  PermissionsWindow(const std::map<std::string, std::string>& env, const std::string& log)
      : driver(env, build_dir() / log) {
    driver.start_session(build_dir() / "ide" / "morvik-ide");
  }
  bool eventually(const std::string& script) { return driver.wait_until(script); }
  Json run(const std::string& script) { return Json::parse(driver.execute(script)); }
  std::string text_of(const std::string& selector) {
    const Json text =
        Json::parse(driver.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : null",
                                   Json::array({selector}).dump()));
    return text.is_string() ? text.get<std::string>() : "(none)";
  }
  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function; the
  // test that called it carries on.
  void open_settings() {
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=settings]')"));
    run("document.querySelector('[data-room=settings]').click()");
    ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=permission-areas] [data-area=network]')"))
        << text_of("[data-testid=permissions-panel]");
  }
  WebDriver driver;
};

TEST(PermissionsWindowTest, AChangedHandIsKeptAndShownAfterARestart) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  const auto data = home / "com.morvik.ide";
  // Written before the program starts, so the change has a name to be recorded under: "Set by
  // Ada." and the stored "by" both rest on it.
  write_file(data / "person.json", R"({"name": "Ada"})");
  // The name is spelled out in full, so a change in how the program names this file fails the
  // exists check below.
  const auto file = data / "permissions" / "shop-e3fe97e9.json";

  {
    // The block ends the first window's life before the second is built.
    PermissionsWindow w(env, "e2e-permissions-webdriver.log");
    ASSERT_TRUE(w.eventually("return !!window.__MORVIK__"));
    ASSERT_EQ(Json::parse(w.driver.invoke_from_page("project_create", R"({"name": "Shop"})"))[0], "ok");
    w.open_settings();
    EXPECT_EQ(w.text_of("[data-testid=permissions-set]"), "Not set yet: the recommended level holds.");
    // With nothing set yet, whenItMatters is still shown as chosen.
    EXPECT_EQ(w.run("return document.querySelector('[data-level=whenItMatters] input').checked"), true);

    w.run("document.querySelector('[data-level=dontAsk] input').click()");
    // Waits for the level to be shown as set before the area is changed.
    ASSERT_TRUE(
        w.eventually("return document.querySelector('[data-testid=permissions-set]').innerText === 'Set by Ada.'"))
        << w.text_of("[data-testid=permissions-panel]");
    // A value set by script raises no change event, so one is sent by hand.
    w.run(
        "const s = document.querySelector('[data-area=network] select'); s.value = 'never';"
        "s.dispatchEvent(new Event('change', {bubbles: true}))");
    ASSERT_TRUE(
        w.eventually("return [...document.querySelectorAll('[data-reach=doing]')].some((e) => e.innerText === "
                     "'Reaching beyond this computer: agents never do it.')"))
        << w.text_of("[data-testid=permission-reach]");
    ASSERT_TRUE(std::filesystem::exists(file));
    const Json stored = Json::parse(read_file(file));
    EXPECT_EQ(stored["level"], "dontAsk");
    // Compares the whole object: only the area that was changed may be stored, not the ones left
    // alone.
    EXPECT_EQ(stored["asks"], Json({{"network", "never"}}));
    EXPECT_EQ(stored["by"], "Ada");
  }

  PermissionsWindow w(env, "e2e-permissions-2-webdriver.log");
  w.open_settings();
  EXPECT_EQ(w.run("return document.querySelector('[data-level=dontAsk] input').checked"), true);
  EXPECT_EQ(w.run("return document.querySelector('[data-area=network] select').value"), "never");
  EXPECT_EQ(w.text_of("[data-testid=permissions-set]"), "Set by Ada.");
  write_file(build_dir() / "e2e-permissions-panel.png", w.driver.screenshot_png());
}

}  // namespace
}  // namespace morvik::testing
