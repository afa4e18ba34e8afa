// The preview pages of the real window, under a private X server: a page window of WebKitGTK
// attaches through its own DevTools host and is driven by the same operations as any browser page.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/preview/preview_console.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/preview_pages/page_attach.hpp"
#include "ide/preview_pages/page_commands.hpp"
#include "ide/preview_pages/page_driving.hpp"
#include "ide/shell/gtk/gtk_shell.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::shell {
namespace {

using cdp::Json;
using namespace std::chrono_literals;

constexpr std::string_view k_page = R"(<!doctype html><title>Shop</title>
<body style="margin:0"><button id="buy" data-source="src/App.tsx:12:4"
 style="position:absolute;left:40px;top:30px;width:120px;height:40px">Buy</button>
<script>console.error('first', 2); console.error('second'); window.bought = 0;
document.getElementById('buy').addEventListener('click', () => { window.bought += 1; });</script></body>)";

template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The WebKit processes this test program started that have not ended (a zombie has).
std::vector<pid_t> live_webkit_children() {
  std::vector<pid_t> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    // A process that ends between the listing and the read leaves an error, not its state.
    const auto stat = morvik::fs::read_file(it->path() / "stat", 1 << 16);
    if (!stat) continue;
    const auto open = stat->find('('), close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat->size()) continue;
    const std::string name = stat->substr(open + 1, close - open - 1);
    const char state = (*stat)[close + 2];
    if (state != 'Z' && name.starts_with("WebKit") && std::atol(stat->c_str() + close + 4) == ::getpid())
      found.push_back(static_cast<pid_t>(std::atol(it->path().filename().c_str())));
  }
  return found;
}

TEST(PreviewPagesInTheWindow, APageWindowAttachesEvaluatesRunsEarlyScriptsPicturesAndReportsErrors) {
  morvik::testing::Xvfb xvfb;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "repo/index.html", k_page);
  auto created = GtkShell::create({});
  ASSERT_TRUE(created) << created.error();
  GtkShell& shell = **created;

  auto registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  Preview preview;
  preview.id = "p1";
  preview.repository_path = (dir / "repo").string();
  preview.dir = preview.repository_path;
  preview.label = "repo";
  (**registry->previews.lock()).push_back(preview);
  std::vector<nlohmann::ordered_json> picks;
  std::mutex picks_mutex;
  **registry->preview_picked.lock() = [&](const PreviewPick& pick) {
    std::lock_guard lock(picks_mutex);
    picks.push_back(nlohmann::ordered_json::parse(json::write_text(pick)));
  };
  std::vector<std::string> errors;
  std::mutex errors_mutex;
  const PreviewErrorSink sink = [&](const Preview&, const std::string& text) {
    std::lock_guard lock(errors_mutex);
    errors.push_back(text);
  };
  auto site = serve_site_folder(dir / "repo");
  ASSERT_TRUE(site);

  std::thread driver;
  const auto ran = shell.run([&]() -> std::expected<void, std::string> {
    if (auto made = shell.create_window({.label = "main", .title = "morvik", .width = 800, .height = 600}); !made)
      return made;
    registry->browser.set(shell.page_views(dir / "preview-browser"));
    driver = std::thread([&] {
      auto browser = registry->preview_browser();
      EXPECT_EQ(browser->close_page("preview-none").error(), "the preview page preview-none is gone");
      EXPECT_FALSE(browser->make_page("preview-bad", "not a url"));

      auto attached = attach_preview_page(registry, "p1", (*site)->address(), sink);
      ASSERT_TRUE(attached) << attached.error();
      EXPECT_EQ(find_preview_by_id(*registry, "p1")->state, "ready");
      auto page = preview_page_handle(*registry, "p1");
      ASSERT_TRUE(page);
      const cdp::CdpConnection& connection = *(*page)->connection;

      EXPECT_EQ(cdp::cdp_evaluate(connection, "document.title"), Json("Shop"));
      EXPECT_EQ(cdp::cdp_evaluate(connection, "Promise.resolve(20 + 1)"), Json(21));
      EXPECT_EQ(cdp::cdp_evaluate(connection, "typeof window.__morvik"), Json("object"));
      EXPECT_NE(cdp::cdp_evaluate(connection, "(() => { throw new Error('boom') })()").error().find("boom"),
                std::string::npos);
      EXPECT_EQ(connection.call("Target.createTarget", Json::object()).error(),
                "the preview page refused Target.createTarget (this browser does not carry it)");

      // A script for every new document runs before the page's own.
      Json early = Json::object();
      early["source"] = "window.early = document.readyState;";
      ASSERT_TRUE(connection.call("Page.addScriptToEvaluateOnNewDocument", early));
      ASSERT_TRUE(cdp::cdp_reload_page(connection));
      EXPECT_EQ(cdp::cdp_evaluate(connection, "window.early"), Json("loading"));

      EXPECT_TRUE(eventually([&] {
        const auto lines = read_page_console(*(*page)->console, std::nullopt).lines;
        return std::find(lines.begin(), lines.end(), "error: first 2") != lines.end();
      }));
      {
        std::lock_guard lock(errors_mutex);
        EXPECT_FALSE(errors.empty());
        if (!errors.empty()) {
          EXPECT_EQ(errors.front(), "error: first 2");
        }
      }

      ASSERT_TRUE(browser->set_page_visible("preview-p1", true));
      // A page is laid out at its box's size, partly in view or wholly: partly, it is cut to the
      // part shown rather than laid out again smaller.
      ASSERT_TRUE(browser->place_page("preview-p1", {0, 0, 400, 250}, {0, 0, 400, 250}));
      EXPECT_TRUE(eventually([&] {
        return cdp::cdp_evaluate(connection, "[innerWidth, innerHeight]") == Json({400, 250});
      }));
      ASSERT_TRUE(browser->place_page("preview-p1", {0, -100, 400, 300}, {0, 0, 400, 200}));
      EXPECT_TRUE(eventually([&] {
        return cdp::cdp_evaluate(connection, "[innerWidth, innerHeight]") == Json({400, 300});
      }));
      std::this_thread::sleep_for(300ms);
      const auto picture = cdp::cdp_capture_screenshot(connection, std::nullopt);
      ASSERT_TRUE(picture) << picture.error();
      EXPECT_TRUE(picture->starts_with("\x89PNG\r\n\x1a\n"));

      // Real pointer events: a click, then a pick with its source line and picture.
      EXPECT_EQ(click_on_page(connection, "#buy"), "Clicked button#buy \"Buy\".");
      EXPECT_EQ(cdp::cdp_evaluate(connection, "window.bought"), Json(1));
      ASSERT_TRUE(point_in_preview(*registry, "p1"));
      (void)click_on_page(connection, "#buy");
      EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(picks_mutex);
        return !picks.empty();
      }));
      {
        std::lock_guard lock(picks_mutex);
        if (!picks.empty()) {
          EXPECT_EQ(picks.front()["selector"], "#buy");
          EXPECT_EQ(picks.front()["source"]["file"], "src/App.tsx");
          EXPECT_EQ(picks.front()["source"]["line"], 12);
          EXPECT_TRUE(picks.front()["pictureData"].get<std::string>().starts_with("data:image/png;base64,"));
        }
      }

      ASSERT_TRUE(browser->close_page("preview-p1"));
      EXPECT_FALSE(cdp::cdp_evaluate(connection, "1"));
      shell.post([&] { shell.exit(0); });
    });
    return {};
  });
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(ran) << ran.error();
  // The pages' browsing context lives as long as the program, and its network process writes into
  // the preview's folder as it ends, when this program ends, after the test's folder went: it would
  // be made again there. It is ended here, at once, before the folder goes.
  registry.reset();
  created->reset();
  for (const pid_t pid : live_webkit_children()) ::kill(pid, SIGKILL);
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !live_webkit_children().empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(live_webkit_children(), std::vector<pid_t>{});
}

}  // namespace
}  // namespace morvik::ide::shell
