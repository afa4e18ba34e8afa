#pragma once
// Start-up's windows: the launch's "View in" request, the main window with its glass, the window
// settings registered for the commands, and the viewer that a "View in" launch asks for. Runs once
// on the shell's main thread; the program makes them before the stores are read, so that their
// pages load meanwhile.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ide/shell/shell.hpp"
#include "ide/state/state_registry.hpp"
#include "ide/viewer/viewer_windows.hpp"
#include "ide/window_settings/glass.hpp"
#include "ide/window_settings/window_settings.hpp"

namespace morvik::ide {

// Writes one diagnostics note of kind "core" about `part` ("the window's glass", "the viewer").
// Does nothing when the diagnostics log is not there.
using CoreNote = std::function<void(std::string_view part, const std::string& message)>;

// The glass steps carried out on one window of the shell: the backdrop through the platform's
// window effects, the backgrounds through the shell.
class ShellGlassWindow final : public GlassWindow {
 public:
  ShellGlassWindow(shell::Shell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}
  std::expected<void, std::string> apply_glass(Glass glass) override;
  std::expected<void, std::string> make_see_through() override;
  void make_solid() override;

 private:
  shell::Shell& shell_;
  std::string label_;
};

struct WindowsStartOptions {
  std::filesystem::path data_folder;
  std::vector<std::string> arguments;  // the launch's, the program's own path first
  SystemFacts facts = current_system_facts();
  TransparencyReader transparency = read_transparency_setting;
};

// The main window as start-up makes it first, before the stores are read, so that its page is
// loading while they are: what the launch asks to view and the saved window settings it was built
// for.
struct MainWindowStart {
  ViewRequest request;
  StartWindowSettings start;
  std::string label;
};

// Reads the view request and the window settings and builds the main window (hidden when a file is
// to be viewed, see-through when the start glass asks for it). Fails only when it cannot be built.
std::expected<MainWindowStart, std::string> make_main_window(shell::Shell& shell, const WindowsStartOptions& options);

// Puts the main window's glass on, registers the `WindowSettingsState` and opens the viewer of a
// "View in" launch; a viewer that cannot open is noted and the main window shown instead.
std::shared_ptr<WindowSettingsState> finish_start_windows(shell::Shell& shell, StateRegistry& states,
                                                          ViewerWindows& viewers, const WindowsStartOptions& options,
                                                          const MainWindowStart& made, const CoreNote& note);

// Both steps at once.
std::expected<std::shared_ptr<WindowSettingsState>, std::string> open_start_windows(shell::Shell& shell,
                                                                                    StateRegistry& states,
                                                                                    ViewerWindows& viewers,
                                                                                    const WindowsStartOptions& options,
                                                                                    const CoreNote& note);

}  // namespace morvik::ide
