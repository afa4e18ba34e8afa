// The rooms frame of the real window: a project's rooms come from the program's layout, moving
// between them is remembered, and a store that could not be read at start is named in a banner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

TEST(RoomsWindow, ShowsTheRoomsOfAProjectAndABannerForADamagedStore) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  Xvfb xvfb;
  TempDir runtime, home;
  const auto data = home / "com.morvik.ide";
  write_file(data / "projects.json", R"({"projects":[{"name":"Atlas","repositories":[]}]})");
  write_file(data / "layout.json", "{");
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver d(env, build_dir() / "e2e-rooms-webdriver.log");
  d.start_session(build_dir() / "ide" / "morvik-ide");

  ASSERT_TRUE(d.wait_until("return !!document.querySelector('[data-testid=store-problems]')"));
  const auto banner =
      nlohmann::json::parse(d.execute("return document.querySelector('[data-testid=store-problems]').textContent"))
          .get<std::string>();
  EXPECT_EQ(banner,
            "The room layout could not be read (EOF while parsing an object at line 1 column 1), so the rooms "
            "open as new; the old file is kept as " +
                (data / "layout.json.unreadable").string() + ".");

  ASSERT_TRUE(d.wait_until("return document.querySelectorAll('[data-project-room]').length === 9"));
  EXPECT_EQ(d.execute("return document.querySelector('[data-project-room][aria-selected=true]').dataset.projectRoom"),
            "\"talk\"");
  d.execute("document.querySelector('[data-project-room=code]').click()");
  ASSERT_TRUE(d.wait_until(
      "return document.querySelector('[data-project-room=code]').getAttribute('aria-selected') === 'true'"));
  const auto file = data / "layout.json";
  const auto deadline = std::chrono::steady_clock::now() + k_window_patience;
  nlohmann::ordered_json stored;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) {
      stored = nlohmann::ordered_json::parse(read_file(file), nullptr, false);
      if (!stored.is_discarded() && stored["projects"]["Atlas"].value("lastRoom", "") == "code" &&
          stored["projects"]["Atlas"]["rooms"].contains("code"))
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stored["projects"]["Atlas"]["lastRoom"], "code");
  EXPECT_TRUE(stored["projects"]["Atlas"]["rooms"]["code"].contains("visitedAt")) << stored.dump();
  EXPECT_EQ(read_file(data / "layout.json.unreadable"), "{");
}

}  // namespace
}  // namespace morvik::testing
