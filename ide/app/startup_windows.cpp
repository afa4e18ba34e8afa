/*
 * Makes start-up's main window in two steps that can also run as one. The first reads the request
 * and the saved settings and creates the window; the second puts the glass on, registers the
 * settings state and opens a viewer if one was asked for. MainWindowStart carries the first step's
 * readings to the second, so both act on the same request and start glass. The window is addressed
 * by its label, and its native handle is looked up anew for each glass step.
 */
#include "ide/app/startup_windows.hpp"

#include "ide/app/startup.hpp"
#include "platform/window_effects.hpp"

namespace morvik::ide {

namespace {
// The background make_solid gives both surfaces; make_see_through sets them to 0.
constexpr std::uint32_t k_solid = 0x171717ff;
}  // namespace

std::expected<void, std::string> ShellGlassWindow::apply_glass(Glass glass) {
  return apply_window_glass(glass, shell_.native_window(label_));
}

std::expected<void, std::string> ShellGlassWindow::make_see_through() {
  // A failure on the window surface is returned before the view is touched, so the caller gets the
  // first error.
  if (auto done = shell_.set_background(label_, shell::Shell::Surface::window, 0); !done) return done;
  return shell_.set_background(label_, shell::Shell::Surface::view, 0);
}

// Clears both backdrops without asking which one was put on. It has no result to give, so failures
// are dropped.
void ShellGlassWindow::make_solid() {
  void* native = shell_.native_window(label_);
  (void)platform::clear_mica(native);
  (void)platform::clear_acrylic(native);
  if (shell_.set_background(label_, shell::Shell::Surface::window, k_solid))
    (void)shell_.set_background(label_, shell::Shell::Surface::view, k_solid);
}

std::expected<MainWindowStart, std::string> make_main_window(shell::Shell& shell, const WindowsStartOptions& options) {
  MainWindowStart made;
  made.request = view_request_from_arguments(options.arguments);
  const bool viewing = !std::holds_alternative<std::monostate>(made.request);
  auto window_options = main_window_options(!viewing);
  made.start = read_window_settings(options.data_folder, options.facts);
  // Must be set before create_window takes the options. The glass itself is tried later and may
  // fail, so a window created transparent can still end up solid.
  window_options.transparent = made.start.start_glass != Glass::none;
  made.label = window_options.label;
  if (auto created = shell.create_window(window_options); !created) return std::unexpected(created.error());
  return made;
}

std::shared_ptr<WindowSettingsState> finish_start_windows(shell::Shell& shell, StateRegistry& states,
                                                          ViewerWindows& viewers, const WindowsStartOptions& options,
                                                          const MainWindowStart& made, const CoreNote& note) {
  auto settings =
      std::make_shared<WindowSettingsState>(options.data_folder / "window.json", options.facts, made.start.settings,
                                            made.start.start_glass, options.transparency);
  ShellGlassWindow main_window(shell, made.label);
  const auto applied = put_glass_on_main_window(made.start.start_glass, main_window, [&](const std::string& message) {
    // Callers may pass an empty note, and calling an empty std::function would throw.
    if (note) note("the window's glass", message);
  });
  // When no glass went on, the state is left without one and answers null for it.
  if (applied) settings->set_glass_applied(*applied);
  states.add(settings);

  if (!std::holds_alternative<std::monostate>(made.request)) {
    // The main window was created hidden for such a launch, so without the fallback a failed
    // viewer would leave it hidden.
    if (auto opened = viewers.open(made.request); !opened) {
      if (note) note("the viewer", opened.error());
      (void)shell.window_action(made.label, shell::WindowAction::show);
    }
  }
  return settings;
}

std::expected<std::shared_ptr<WindowSettingsState>, std::string> open_start_windows(shell::Shell& shell,
                                                                                    StateRegistry& states,
                                                                                    ViewerWindows& viewers,
                                                                                    const WindowsStartOptions& options,
                                                                                    const CoreNote& note) {
  auto made = make_main_window(shell, options);
  if (!made) return std::unexpected(made.error());
  return finish_start_windows(shell, states, viewers, options, *made, note);
}

}  // namespace morvik::ide
