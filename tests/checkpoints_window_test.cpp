// Checkpoints in the real window: the person takes one in the Landing room, goes back to it by
// keyboard (a file made since goes, the edit made before comes back), and undoes going back, the
// keyboard handed from Go back to "Undo going back" and kept there, never on nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/window_test_support.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

TEST(CheckpointsWindow, TakesACheckpointGoesBackToItAndUndoesGoingBack) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);
  write_file(repo / "notes.txt", "before lunch\n");

  write_one_project(home.path(), "Atlas", "atlas", repo);
  const auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-checkpoints-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);

  ASSERT_TRUE(page.click("[data-room=landing]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=landing-room] .empty-note')"));
  EXPECT_EQ(page.run("return document.querySelectorAll('.room [data-testid=room-not-built]').length"), 0);

  page.run(
      "const i = document.querySelector('[data-testid=landing-room] input[name=label]');"
      "i.value = '  Lunch '; i.dispatchEvent(new Event('input', { bubbles: true }));"
      "document.querySelector('.checkpoint-take button[type=submit]').click()");
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-checkpoint]').length === 1"));
  EXPECT_EQ(page.text_of("[data-repository=atlas] .checkpoint-label"), "Lunch");

  // Later work: the notes change and a new file appears.
  write_file(repo / "notes.txt", "after lunch\n");
  write_file(repo / "later.txt", "made after\n");

  page.run("document.querySelector('[data-checkpoint] [data-action=go-back]').focus()");
  ASSERT_TRUE(page.has_keyboard("[data-checkpoint] [data-action=go-back]"));
  count_frames_on_nothing(page);
  driver.type(k_key_enter);
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=rewound] [data-action=undo]')"));
  EXPECT_TRUE(page.has_keyboard("[data-testid=rewound] [data-action=undo]"));
  EXPECT_EQ(page.text_of("[data-testid=rewound] p"), "Went back to \u201cLunch\u201d: 1 folder brought back.");
  EXPECT_EQ(read_file(repo / "notes.txt"), "before lunch\n");
  EXPECT_FALSE(std::filesystem::exists(repo / "later.txt"));
  // The undo point is listed beside the person's checkpoint.
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-checkpoint]').length === 2"));
  EXPECT_EQ(page.text_of("[data-checkpoint] .checkpoint-label"), "Before going back to \u201cLunch\u201d");

  driver.type(k_key_enter);
  ASSERT_TRUE(
      page.eventually("const r = document.querySelector('[data-testid=rewound] p');"
                      "return !!r && r.innerText.startsWith('Undid')"));
  // What was undone is named once, with no quotes in quotes.
  EXPECT_EQ(page.text_of("[data-testid=rewound] p"), "Undid going back to \u201cLunch\u201d: 1 folder brought back.");
  EXPECT_TRUE(page.has_keyboard("[data-testid=rewound] [data-action=undo]"));
  EXPECT_EQ(frames_on_nothing(page), 0);
  EXPECT_EQ(read_file(repo / "notes.txt"), "after lunch\n");
  EXPECT_EQ(read_file(repo / "later.txt"), "made after\n");
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-checkpoint]').length === 3"));
}

// A comparison left open is asked again once the folders change under it: after going back it says
// nothing differs, after undoing that it counts the later work again.
TEST(CheckpointsWindow, AnOpenComparisonWithNowFollowsGoingBackAndUndoing) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work;
  const auto repo = std::filesystem::canonical(work.path()) / "atlas";
  make_repository(repo);
  write_file(repo / "notes.txt", "before lunch\n");
  write_one_project(home.path(), "Atlas", "atlas", repo);
  WebDriver driver(window_test_env(xvfb, runtime.path(), home.path()),
                   build_dir() / "e2e-checkpoints-compare-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);

  ASSERT_TRUE(page.click("[data-room=landing]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=landing-room] .empty-note')"));
  ASSERT_TRUE(page.click(".checkpoint-take button[type=submit]"));
  ASSERT_TRUE(page.eventually("return document.querySelectorAll('[data-checkpoint]').length === 1"));
  const std::string lunch =
      page.run("return document.querySelector('[data-checkpoint]').dataset.checkpoint").get<std::string>();
  const std::string row = "[data-checkpoint=\"" + lunch + "\"]";

  write_file(repo / "notes.txt", "after lunch\n");
  write_file(repo / "later.txt", "made after\n");
  ASSERT_TRUE(page.click(row + " [data-action=compare]"));
  const std::string shown =
      "(document.querySelector(" + nlohmann::json(row + " [data-place]").dump() + ")?.innerText ?? '')";
  const std::string said = "return " + shown;
  ASSERT_TRUE(page.eventually(said + ".includes('2 files differ')")) << page.run(said);

  ASSERT_TRUE(page.click(row + " [data-action=go-back]"));
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-testid=rewound] [data-action=undo]')"));
  EXPECT_FALSE(std::filesystem::exists(repo / "later.txt"));
  ASSERT_TRUE(page.eventually(said + ".includes('nothing differs')")) << page.run(said);

  ASSERT_TRUE(page.click("[data-testid=rewound] [data-action=undo]"));
  ASSERT_TRUE(
      page.eventually("const r = document.querySelector('[data-testid=rewound] p');"
                      "return !!r && r.innerText.startsWith('Undid going back to')"));
  EXPECT_TRUE(std::filesystem::exists(repo / "later.txt"));
  ASSERT_TRUE(page.eventually(said + ".includes('2 files differ')")) << page.run(said);
}

}  // namespace
}  // namespace morvik::testing
