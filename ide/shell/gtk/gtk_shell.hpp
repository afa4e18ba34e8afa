#pragma once
// The window shell over GTK 3 and WebKitGTK. This header includes neither; only gtk_shell.cpp does.
//
// One web context serves every window. Each window's pages come from the app scheme, get the
// bridge script in their top frame, and reach `set_invoke_handler`'s handler only when the call
// carries the invoke key and the window shows a page of the app origin. Events and channel
// messages are queued per window and handed to the page in one batch per main-loop turn. Calls
// that come before the handler is set, or while calls are held, wait, in order, and are handed to
// it once it is set and calls are open.

#include <functional>
#include <memory>

#include "ide/shell/shell.hpp"

namespace morvik::ide::shell {

struct GtkShellOptions {
  // Let WebKitWebDriver drive the main window (the program was started with --automation).
  bool automation = false;
  std::string application_name = "morvik-ide";
  std::string application_version;
};

// Chooses how the web views paint; the web processes take the choice from the environment, so
// call it first in `main`, before any thread starts. Without a graphics device (no render node
// under /dev/dri) or with software GL asked for, GL is emulated on the processor, and pages are
// painted there directly instead: several times sooner than through the emulated GL. A choice
// already made in the environment stands.
void choose_web_painting();
// The choice itself: whether the pages are painted on the processor.
bool paint_on_processor(bool has_render_node, std::string_view always_software);

class GtkShell final : public Shell {
 public:
  // Fails with a sentence when GTK cannot open the display.
  static std::expected<std::unique_ptr<GtkShell>, std::string> create(GtkShellOptions options);
  ~GtkShell() override;

  // Runs `setup` on the main thread, then the event loop until the last window closes or `exit`
  // is called; returns the exit code. An error from `setup` ends it at once and is returned.
  std::expected<int, std::string> run(const std::function<std::expected<void, std::string>()>& setup);

  // "WebKitGTK <major>.<minor>.<micro>".
  static std::string engine_version();

  std::expected<void, std::string> register_scheme(std::string scheme, SchemeHandler handler) override;
  void set_invoke_handler(InvokeHandler handler) override;
  // From `hold_calls` until `open_calls`, the calls pages make wait as they do before the handler
  // is set: start-up holds them while the loop already serves the pages their files. Main thread.
  void hold_calls();
  void open_calls();
  void post(std::function<void()> work) override;
  void emit(std::string_view name, std::string payload_json) override;
  void send_channel(std::string_view window, std::uint64_t channel, std::string payload_json) override;
  std::expected<void, std::string> create_window(const WindowOptions& options) override;
  std::vector<std::string> window_labels() const override;
  std::expected<void, std::string> window_action(std::string_view label, WindowAction action) override;
  std::expected<bool, std::string> is_maximized(std::string_view label) const override;
  std::expected<bool, std::string> is_visible(std::string_view label) const override;
  std::expected<std::string, std::string> window_title(std::string_view label) const override;
  std::expected<void, std::string> set_background(std::string_view label, Surface surface, std::uint32_t rgba) override;
  void* native_window(std::string_view label) const override;
  void set_theme(std::optional<Theme> theme) override;
  Theme theme() const override;
  void message_dialog(std::string_view window, MessageDialog dialog, std::function<void(bool)> done) override;
  void save_dialog(std::string_view window, SaveDialog dialog,
                   std::function<void(std::optional<std::string>)> done) override;
  void open_dialog(std::string_view window, OpenDialog dialog,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  std::shared_ptr<PageViews> page_views(const std::filesystem::path& data_folder) override;
  void exit(int code) override;

  struct Impl;

 private:
  explicit GtkShell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik::ide::shell
