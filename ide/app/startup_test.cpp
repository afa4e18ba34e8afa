/*
 * Checks how start-up chooses single-instance handling, that the context arrives complete from the
 * thread it is built on, and the fixed options of the main window.
 */
#include "ide/app/startup.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ide/shell/memory_shell.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(StartUp, SingleInstanceHandlingIsWantedOnlyWhenNothingSaysOtherwise) {
  testing::TempDir with_file, with_folder, plain;
  testing::write_file(with_file / "founder-build.json", "{}");
  // A folder of that name refuses single-instance handling just as the file does, so its presence
  // counts and not its content.
  std::filesystem::create_directory(with_folder / "founder-build.json");
  struct Case {
    std::set<std::string> set;  // variables that are set (to anything, even the empty text)
    // With no folder there is nothing to look in, and the variables alone decide: none set gives
    // true.
    std::optional<std::filesystem::path> folder;
    bool wanted;
  };
  const std::vector<Case> cases = {
      {{}, plain.path(), true},
      {{}, std::nullopt, true},
      {{"MORVIK_IDE_CONFIG"}, plain.path(), false},
      {{"MORVIK_FOUNDER_HOME"}, plain.path(), false},
      {{}, with_file.path(), false},
      {{}, with_folder.path(), false},
  };
  for (const auto& c : cases) {
    auto is_set = [&](const char* name) { return c.set.contains(name); };
    EXPECT_EQ(single_instance_wanted(is_set, c.folder), c.wanted);
  }
}

TEST(StartUp, TheContextIsBuiltOnItsOwnThread) {
  auto context = build_context_on_own_thread();
  ASSERT_TRUE(context);
  EXPECT_EQ(context->config.version, "0.2.7");
  EXPECT_NE(context::find_asset(context->assets, "/index.html"), nullptr);
}

TEST(StartUp, TheMainWindow) {
  // True asks for a window shown at once; make_main_window passes false when the launch views
  // something.
  const auto o = main_window_options(true);
  EXPECT_EQ(o.label, "main");
  EXPECT_EQ(std::pair(o.width, o.height), std::pair(1440, 900));
  EXPECT_EQ(std::pair(o.min_width, o.min_height), std::pair(960, 600));
  EXPECT_FALSE(o.decorated);
  EXPECT_EQ(o.background_rgb, 0x171717u);
}

}  // namespace
}  // namespace morvik::ide
