// The real `morvik-ide` window under a private X server, driven through WebKitWebDriver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

// Calls a command from the page and gives back ["ok", value] or ["err", sentence].
Json invoke_from_page(WebDriver& driver, const std::string& name, const Json& args = Json::object()) {
  const std::string script =
      "const done = arguments[arguments.length - 1];"
      "window.__MORVIK__.invoke(arguments[0], arguments[1]).then("
      "  (v) => done(['ok', v]), (e) => done(['err', e]));";
  return Json::parse(driver.execute_async(script, Json::array({name, args}).dump()));
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    env_ = window_test_env(xvfb_, runtime_dir_.path(), data_dir_.path());
    driver_ = std::make_unique<WebDriver>(env_, build_dir() / "e2e-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    ASSERT_TRUE(
        driver_->wait_until("return !!window.__MORVIK__ && !!document.querySelector('[data-testid=status-version]')"))
        << "the interface did not come up";
  }

  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir data_dir_;  // the program's data folder: a test never touches the person's own
  std::map<std::string, std::string> env_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(Window, ServesTheEmbeddedInterfaceAndAnswersEveryKindOfCall) {
  auto& d = *driver_;
  EXPECT_EQ(d.execute("return location.href"), "\"morvik://app/index.html\"");
  EXPECT_EQ(d.execute("return document.title"), "\"Morvik IDE\"");
  // The page's script came from the embedded table under the policy (it ran, so its hash matched).
  EXPECT_EQ(d.execute("return window.__MORVIK__.label"), "\"main\"");

  struct Case {
    std::string name;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"plugin:app|version", {"ok", "0.2.7"}},
      {"plugin:window|get_all_windows", {"ok", {"main"}}},
      {"projects_list",
       {"ok",
        {{"file", (data_dir_.path() / "com.morvik.ide" / "projects.json").string()},
         {"problem", nullptr},
         {"projects", Json::array()}}}},
      {"previews_list", {"ok", Json::array()}},
      {"why_pick", {"err", "invalid args `pick` for command `why_pick`: command why_pick missing required key pick"}},
      {"board_list",
       {"err", "invalid args `seat` for command `board_list`: command board_list missing required key seat"}},
      {"models_get",
       {"ok",
        {{"claude", {{"model", nullptr}, {"effort", nullptr}}}, {"codex", {{"model", nullptr}, {"effort", nullptr}}}}}},
      {"nope", {"err", "Command nope not found"}},
      {"plugin:updater|check", {"err", "Command plugin:updater|check not allowed by ACL"}},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke_from_page(d, c.name), c.expected) << c.name;
}

TEST_F(Window, EventsSentFromAWorkerThreadArriveInOrder) {
  auto& d = *driver_;
  const std::string script = R"JS(
    const done = arguments[arguments.length - 1];
    const seen = [];
    const off = window.__MORVIK__.listen('morvik-probe-chunk', (m) => {
      seen.push(m.payload.seq);
      if (m.payload.text.length !== 16384) { off(); done('chunk ' + m.payload.seq + ' was cut'); }
      if (seen.length === 400) {
        off();
        done(seen.every((s, i) => s === i) ? 'in order' : 'out of order: ' + seen.join(','));
      }
    });
    window.__MORVIK__.invoke('plugin:event|emit', { event: 'morvik-probe-stream', payload: { count: 400, size: 16384 } })
      .catch((e) => done('emit failed: ' + e));
  )JS";
  EXPECT_EQ(d.execute_async(script), "\"in order\"");
}

TEST_F(Window, TheLogAndTheBoardTellThePageOfEveryChange) {
  auto& d = *driver_;
  d.execute(
      "window.__heard = [];"
      "for (const name of ['events-changed', 'board-changed', 'team-changed'])"
      "  window.__MORVIK__.listen(name, (m) => window.__heard.push([name, m.payload]));");
  const auto heard = [&] { return Json::parse(d.execute("return window.__heard.splice(0)")); };

  // A recorded event (creating a project records one) is followed by `events-changed`.
  EXPECT_EQ(invoke_from_page(d, "project_create", {{"name", "Heard"}})[0], "ok");
  ASSERT_TRUE(d.wait_until("return window.__heard.some((h) => h[0] === 'events-changed')"));
  EXPECT_EQ(heard(), Json::parse(R"([["events-changed", null]])"));

  // Board changes: `board-changed` with the change, the item as the board writes it and the
  // earlier status, then `team-changed`, except for evidence.
  const Json added = invoke_from_page(
      d, "board_add", {{"seat", {{"level", "main"}}}, {"title", "Heard"}, {"work", {{"kind", "ideRelease"}}}});
  ASSERT_EQ(added[0], "ok") << added;
  const std::string id = added[1]["id"];
  const std::string first = added[1]["status"];
  const Json moved = invoke_from_page(d, "board_move", {{"id", id}, {"status", "Blocked"}});
  ASSERT_EQ(moved[0], "ok") << moved;
  const Json evidenced = invoke_from_page(d, "board_evidence", {{"id", id}, {"evidence", {{"pictures", "shots"}}}});
  ASSERT_EQ(evidenced[0], "ok") << evidenced;
  // The events arrive in the order they were sent, so a `team-changed` after the evidence would
  // follow its `board-changed`.
  ASSERT_TRUE(d.wait_until("return window.__heard.length >= 5"));
  const auto board_changed = [](const char* change, const Json& item, const Json& from) {
    return Json::array({"board-changed", {{"change", change}, {"item", item}, {"from", from}}});
  };
  const Json team_changed = Json::array({"team-changed", nullptr});
  EXPECT_EQ(heard(), Json::array({board_changed("added", added[1], nullptr), team_changed,
                                  board_changed("moved", moved[1], first), team_changed,
                                  board_changed("evidence", evidenced[1], nullptr)}));
  EXPECT_EQ(moved[1]["status"], "Blocked");
  EXPECT_EQ(evidenced[1]["evidence"]["pictures"], "shots");
}

TEST_F(Window, ASecondLaunchHandsItsArgumentsToTheFirstAndEnds) {
  auto& d = *driver_;
  TempDir files;
  write_file(files / "notes.txt", "hello\n");
  Child second({(build_dir() / "ide" / "morvik-ide").string(), "--view", (files / "notes.txt").string()}, env_,
               build_dir() / "e2e-second-launch.log");
  EXPECT_EQ(second.wait_for(k_window_patience), 0);
  EXPECT_TRUE(
      d.wait_until("return window.__MORVIK__.invoke('plugin:window|get_all_windows')"
                   "  .then((w) => { window.__seen = w; }) && (window.__seen || []).includes('viewer-1')"));
}

TEST_F(Window, TheInterfaceOpensAFileInAViewerOfItsOwn) {
  auto& d = *driver_;
  TempDir files;
  write_file(files / "notes.txt", "hello\n");
  EXPECT_EQ(invoke_from_page(d, "viewer_open", {{"path", "notes.txt"}}),
            Json({"err", "notes.txt is not a full path on this computer (it should start with /)."}));
  EXPECT_EQ(invoke_from_page(d, "viewer_open", {{"path", (files / "notes.txt").string()}}), Json({"ok", nullptr}));
  EXPECT_EQ(invoke_from_page(d, "plugin:window|get_all_windows"), Json({"ok", {"main", "viewer-1"}}));
}

TEST_F(Window, TheGlassChosenInSettingsIsKeptForTheNextStart) {
  auto& d = *driver_;
  d.execute("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=window-settings] [data-glass=native]')"));
  // This system draws no glass of its own, so the window starts solid.
  EXPECT_EQ(d.execute("return document.querySelector('[data-glass=none]').getAttribute('aria-checked')"), "\"true\"");
  // The page's own grounds stay solid with it.
  EXPECT_EQ(d.execute("return document.documentElement.dataset.windowGlass"), "\"none\"");
  d.execute("document.querySelector('[data-glass=native]').click()");
  ASSERT_TRUE(d.wait_until(
      "return document.querySelector('[data-testid=glass-note]').textContent.includes('next time Morvik starts')"));
  EXPECT_EQ(read_file(data_dir_ / "com.morvik.ide" / "window.json"),
            "{\n  \"windowGlass\": \"native\",\n  \"updatesButton\": true\n}\n");
  EXPECT_EQ(Json::parse(invoke_from_page(d, "window_glass").dump()), Json({"ok", nullptr}));

  const auto folder = build_dir() / "artefacts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "morvik-ide-settings-window.png", std::ios::binary) << d.settled_screenshot_png();
}

TEST_F(Window, ScreenshotOfTheMainWindowIsSavedAsAnArtefact) {
  auto& d = *driver_;
  // The first room has read its list.
  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=projects-room][aria-busy=false]')"));
  const std::string png = d.settled_screenshot_png();
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto folder = build_dir() / "artefacts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "morvik-ide-main.png", std::ios::binary) << png;
}

}  // namespace
}  // namespace morvik::testing
