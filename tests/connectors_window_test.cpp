// The Connections panel in Settings, in the real window: a project's connectors with their state,
// taking one out, the no-connectors setting, and the helpers' asks that wait for the person.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The connections file of a project: its slug, a hyphen and the low 32 bits of the FNV-1a hash of
// its name, as the program names it.
std::string connections_file(std::string_view project, std::string_view slug) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : project) hash = (hash ^ byte) * 0x100000001b3ull;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash & 0xffffffffu));
  return std::string(slug) + "-" + hex + ".json";
}

std::string connection(std::string_view id, std::string_view extra) {
  return R"({"connector": ")" + std::string(id) + R"(", "config": {"serverName": "morvik-)" + std::string(id) +
         R"(", "mcpServer": {"type": "http", "url": "https://)" + std::string(id) +
         R"(.example/mcp"}}, "signInKind": "oauth", "helpers": [{"role": "agent"}], "addedBy": "Ana", "addedAt": 5)" +
         std::string(extra) + "}";
}

class ConnectorsPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::filesystem::create_directories(home_ / "home");
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    env["HOME"] = (home_ / "home").string();
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-connectors-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"));
  }
  bool eventually(const std::string& script, std::chrono::milliseconds limit = 15s) {
    return driver_->wait_until(script, limit);
  }
  Json run(const std::string& script, const Json& args = Json::array()) {
    return Json::parse(driver_->execute(script, args.dump()));
  }
  Json invoke(const std::string& name, const Json& args) {
    return Json::parse(driver_->invoke_from_page(name, args.dump()));
  }
  void click(const std::string& selector) { run("document.querySelector(arguments[0]).click()", {selector}); }
  std::string text_of(const std::string& selector) {
    const Json text = run("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", {selector});
    return text.is_string() ? text.get<std::string>() : "(none)";
  }
  std::filesystem::path data() const { return home_ / "com.morvik.ide"; }

  Xvfb xvfb_;
  TempDir runtime_, home_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(ConnectorsPanel, ShowsEachConnectorWithItsStateAndTakesOneOut) {
  ASSERT_EQ(invoke("project_create", {{"name", "Shop"}})[0], "ok");
  const auto file = data() / "connections" / connections_file("Shop", "shop");
  write_file(file, R"({"project": "Shop", "connections": [)" +
                       connection("board", R"(, "signIn": {"state": "signed-in", "checkedAt": 6, "by": "s1"})") + ", " +
                       connection("notes", R"(, "revoked": {"at": 7, "why": "The library no longer offers it."})") +
                       "]}\n");

  click("[data-room=settings]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=connections] li').length === 2"))
      << text_of("[data-testid=connectors-panel]");
  EXPECT_EQ(text_of("[data-connector=board] .connection-text"), "board · Connected and signed in · for the agents");
  EXPECT_EQ(text_of("[data-connector=notes] .connection-text"),
            "notes · Taken out by the library: The library no longer offers it. · for the agents");
  EXPECT_EQ(text_of("[data-testid=connector-asks-none]"), "No helper is waiting on a connector.");
  EXPECT_EQ(run("return !!document.querySelector('[data-testid=library-none]')"), true)
      << "this build's library has no index, so nothing is offered";

  run("document.querySelector('[data-testid=connectors-panel]').scrollIntoView()");
  write_file(build_dir() / "e2e-connectors-panel.png", driver_->screenshot_png());

  click("[data-connector=board] [data-action=take-out]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-testid=connections] li').length === 1"));
  EXPECT_EQ(read_file(file).find("\"board\""), std::string::npos) << "taken out of the stored file too";

  click("[data-action=no-suggestions]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=connectors-setting]')"));
  EXPECT_EQ(text_of("[data-testid=connectors-setting]"), "No connectors are suggested in Shop.");
  click("[data-action=suggestions-on]");
  EXPECT_TRUE(eventually("return !document.querySelector('[data-testid=connectors-setting]')"));
}

}  // namespace
}  // namespace morvik::testing
