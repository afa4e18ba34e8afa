#include "ide/app/startup.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ide/app/viewer.hpp"
#include "ide/shell/memory_shell.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(StartUp, SingleInstanceHandlingIsWantedOnlyWhenNothingSaysOtherwise) {
  testing::TempDir with_file, with_folder, plain;
  testing::write_file(with_file / "founder-build.json", "{}");
  std::filesystem::create_directory(with_folder / "founder-build.json");
  struct Case {
    std::set<std::string> set;  // variables that are set (to anything, even the empty text)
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

TEST(StartUp, ViewRequestsFromTheLaunchArguments) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(view_request_from_arguments(Args{"morvik-ide"})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(view_request_from_arguments(Args{"m", "--automation", "--view", "x"})));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(view_request_from_arguments(Args{"m", "--View", "x"})));
  EXPECT_EQ(std::get<ViewPath>(view_request_from_arguments(Args{"m", "--view", "/tmp/a.md"})).path, "/tmp/a.md");
  EXPECT_EQ(std::get<ViewRefusal>(view_request_from_arguments(Args{"m", "--view"})).text,
            "\u201cView in Morvik\u201d was given no file.");
  EXPECT_EQ(std::get<ViewRefusal>(view_request_from_arguments(Args{"m", "--view", "a", "b"})).text,
            "\u201cView in Morvik\u201d takes exactly one file and was given more, so none of them was opened.");
}

TEST(StartUp, ALaterStartWithoutAViewRequestBringsTheMainWindowForward) {
  shell::MemoryShell shell;
  (void)shell.create_window(main_window_options(false));
  on_second_instance(shell, {"morvik-ide"});
  EXPECT_TRUE(shell.is_visible("main").value());
  EXPECT_EQ(shell.window_labels(), std::vector<std::string>{"main"});
  on_second_instance(shell, {"morvik-ide", "--view", "/tmp/notes.md"});
  const auto labels = shell.window_labels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_TRUE(labels[1].starts_with("viewer-"));
  EXPECT_EQ(shell.window(labels[1])->title, "notes.md \u00b7 Morvik");
}

TEST(StartUp, TheMainWindow) {
  const auto o = main_window_options(true);
  EXPECT_EQ(o.label, "main");
  EXPECT_EQ(std::pair(o.width, o.height), std::pair(1440, 900));
  EXPECT_EQ(std::pair(o.min_width, o.min_height), std::pair(960, 600));
  EXPECT_FALSE(o.decorated);
  EXPECT_EQ(o.background_rgb, 0x171717u);
}

}  // namespace
}  // namespace morvik::ide
