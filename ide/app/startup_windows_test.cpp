/*
 * Runs the whole window start on an in-memory shell and then reads back what the shell, the state
 * registry and the collected notes hold. Each test gets its own data folder, so the saved settings
 * are just what that test writes there. The cases cover a plain launch, a view launch, a viewer
 * that cannot open and a glass that cannot be drawn; the last test drives the glass steps
 * directly.
 */
#include "ide/app/startup_windows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/shell/memory_shell.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

// One call of the note callback, kept so that a test can compare it after start-up has returned.
struct Note {
  std::string part;
  std::string message;
  // Lets a whole vector of notes be compared at once, which also catches an extra note.
  bool operator==(const Note&) const = default;
};

class StartWindows : public ::testing::Test {
 protected:
  std::expected<std::shared_ptr<WindowSettingsState>, std::string> start(std::vector<std::string> arguments,
                                                                         SystemFacts facts = current_system_facts()) {
    WindowsStartOptions options;
    options.data_folder = data_.path();
    options.arguments = std::move(arguments);
    options.facts = facts;
    return open_start_windows(shell_, states_, *viewers_, options,
                              [this](std::string_view part, const std::string& message) {
                                // The part arrives as a view, so it is copied: the text behind it
                                // need not outlive the call.
                                notes_.push_back({std::string(part), message});
                              });
  }

  TempDir data_;
  shell::MemoryShell shell_;
  StateRegistry states_;
  // Declared after shell_, which its initialiser uses; members are initialised in the order they
  // are declared.
  std::shared_ptr<ViewerWindows> viewers_ = std::make_shared<ViewerWindows>(shell_);
  std::vector<Note> notes_;
};

TEST_F(StartWindows, AnOrdinaryLaunchShowsTheMainWindowAndRegistersTheWindowSettings) {
  auto settings = start({"morvik-ide"});
  ASSERT_TRUE(settings) << settings.error();
  const auto* main = shell_.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible);
  // No window.json was written, so the start glass is none and the window is created opaque.
  EXPECT_FALSE(main->transparent);
  EXPECT_EQ(shell_.window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(states_.get<WindowSettingsState>(), *settings);
  EXPECT_TRUE(notes_.empty());
}

TEST_F(StartWindows, AViewLaunchKeepsTheMainWindowHiddenBehindItsViewer) {
  write_file(data_ / "a.md", "# A\n");
  ASSERT_TRUE(start({"morvik-ide", "--view", (data_ / "a.md").string()}));
  // The main window exists but stays hidden, because a request in the arguments turns its visible
  // option off.
  EXPECT_FALSE(shell_.window("main")->visible);
  ASSERT_NE(shell_.window("viewer-1"), nullptr);
  EXPECT_EQ(shell_.window("viewer-1")->title, "a.md \u00b7 Morvik");

  // Its only viewer closing ends the program.
  ASSERT_TRUE(shell_.window_action("viewer-1", shell::WindowAction::close));
  EXPECT_EQ(shell_.exit_code(), 0);
}

TEST_F(StartWindows, AViewerThatCannotOpenIsNotedAndTheMainWindowShown) {
  ASSERT_TRUE(shell_.create_window({.label = "viewer-1"}));  // the label the viewer would take
  // The flag without a path still counts as a view request: a viewer is tried, and it fails on the
  // taken label.
  ASSERT_TRUE(start({"morvik-ide", "--view"}));
  EXPECT_TRUE(shell_.window("main")->visible);
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].part, "the viewer");
  EXPECT_TRUE(notes_[0].message.starts_with("The viewer could not open (")) << notes_[0].message;
}

TEST_F(StartWindows, ASavedGlassThisSystemCannotDrawLeavesTheWindowSolidWithANote) {
  write_file(data_ / "window.json", R"({"windowGlass":"native"})");
  auto settings = start({"morvik-ide"});
  ASSERT_TRUE(settings);
  // Transparency is chosen at creation from the saved setting, before the glass is tried, so the
  // failure shows in the backgrounds and not here.
  EXPECT_TRUE(shell_.window("main")->transparent);  // built for the glass it was asked for
  EXPECT_EQ(shell_.background("main", shell::Shell::Surface::window), 0x171717ffu);
  EXPECT_EQ(shell_.background("main", shell::Shell::Surface::view), 0x171717ffu);
  EXPECT_EQ(notes_, (std::vector<Note>{{"the window's glass",
                                        "The native glass is not available here, so the window stays solid: this "
                                        "system's window manager draws no Mica backdrop"}}));
  const auto answer = (*settings)->answer();
  EXPECT_EQ(answer["windowGlass"], "native");
  // The saved choice and the glass in effect are answered separately: the setting stays native
  // while nothing is applied. That difference alone does not ask for a restart.
  EXPECT_EQ(answer["glassApplied"], nullptr);
  EXPECT_EQ(answer["restartNeeded"], false);
}

TEST(ShellGlass, SeeThroughClearsBothBackgroundsAndNamesTheFirstFailure) {
  shell::MemoryShell shell;
  ASSERT_TRUE(shell.create_window({.label = "main"}));
  ShellGlassWindow window(shell, "main");
  ASSERT_TRUE(window.make_see_through());
  EXPECT_EQ(shell.background("main", shell::Shell::Surface::window), 0u);
  EXPECT_EQ(shell.background("main", shell::Shell::Surface::view), 0u);
  ShellGlassWindow gone(shell, "nowhere");
  // Neither surface can be set on an unknown label; the error of the window surface, which is
  // tried first, comes back unchanged.
  EXPECT_EQ(gone.make_see_through(), std::unexpected(std::string("there is no window labelled nowhere")));
}

}  // namespace
}  // namespace morvik::ide
