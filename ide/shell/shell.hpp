#pragma once
// The window shell as the rest of the program sees it: windows by label, work posted to the main
// thread, the invoke bridge, ordered events, custom URI schemes, dialogs and the opener. The GTK
// implementation lives in ide/shell/gtk/ (the only code that includes GTK or WebKitGTK); tests and
// the command-line tool use `MemoryShell`.
//
// Threads: the shell owns the main thread. `post`, `emit` and `send_channel` are safe from any
// thread; everything else must be called on the main thread (from `post`ed work, from the setup
// step, from an invoke handler or from a dialog's callback).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/shell/responder.hpp"

namespace morvik::ide::shell {

// Pages of the program's own interface are served under this origin; only a top frame showing it
// may invoke commands.
inline constexpr std::string_view k_app_scheme = "morvik";
inline constexpr std::string_view k_app_origin = "morvik://app";

struct WindowOptions {
  std::string label;
  std::string title;
  std::string page = "/index.html";  // a path of the app origin
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorated = true;
  bool resizable = true;
  bool visible = true;
  bool centered = true;
  std::uint32_t background_rgb = 0x171717;
  // Built so that a see-through background can show what lies behind the window.
  bool transparent = false;
  // Called on the main thread once the window has been destroyed and its label let go.
  std::function<void()> on_destroyed;
};

// One request of a custom scheme. `path` is the decoded path part of the address ("/index.html").
struct SchemeRequest {
  std::string uri;
  std::string path;
  std::string method;
};

// A body read from an open file while it is sent, never held whole in memory. The shell takes the
// descriptor with `release` and closes it when done; otherwise the last holder closes it.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  std::uint64_t size() const { return size_; }
  int release() { return std::exchange(fd_, -1); }
  // The rest of the file (for shells without streams, and tests); empty once released.
  std::string read_all();

 private:
  int fd_;
  std::uint64_t size_;
};

// The whole answer: status, headers (in order; a `Content-Type` header must be among them) and
// body bytes, or `file` whose bytes are the body instead.
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<FileBody> file;
};

// Answers a scheme request, now or later; `respond` may be called from any thread, exactly once.
using SchemeHandler = std::function<void(const SchemeRequest& request, std::function<void(SchemeResponse)> respond)>;

// One call from a page whose invoke key, frame and origin the shell has already checked.
struct InvokeRequest {
  std::string name;
  std::string window;     // the calling window's label
  std::string args_json;  // the arguments object as JSON text
  Responder responder;
};
using InvokeHandler = std::function<void(InvokeRequest request)>;

enum class WindowAction { close, destroy, minimize, unminimize, toggle_maximize, show, focus, start_dragging };
enum class Theme { light, dark };

struct MessageDialog {
  std::string title;
  std::string message;
  std::string kind = "info";  // "info", "warning" or "error"
  std::string ok_label;       // empty: the toolkit's own
  std::string cancel_label;   // empty: a message with one button
};

struct OpenDialog {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::string default_path;
};

struct SaveDialog {
  std::string title;
  std::string filter_name;  // one file-type filter, e.g. "Diagnostics"
  std::string extension;    // its extension without the dot, e.g. "json"
  std::string file_name;    // the name suggested
};

class PageViews;

class Shell {
 public:
  virtual ~Shell() = default;

  // Registers a scheme; only before the first window exists (later calls fail).
  virtual std::expected<void, std::string> register_scheme(std::string scheme, SchemeHandler handler) = 0;
  // The one receiver of every checked call. Set before `run`.
  virtual void set_invoke_handler(InvokeHandler handler) = 0;

  // Runs `work` on the main thread, in posting order.
  virtual void post(std::function<void()> work) = 0;
  // Hands one event (name, payload as JSON text) to every window, keeping the order in which
  // `emit` was called. The name has already been checked. Never blocks for long: delivery is
  // batched on the main thread.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Sends one message on a page-made channel of one window, ordered with the events.
  virtual void send_channel(std::string_view window, std::uint64_t channel, std::string payload_json) = 0;

  virtual std::expected<void, std::string> create_window(const WindowOptions& options) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::expected<void, std::string> window_action(std::string_view label, WindowAction action) = 0;
  virtual std::expected<bool, std::string> is_maximized(std::string_view label) const = 0;
  virtual std::expected<bool, std::string> is_visible(std::string_view label) const = 0;
  virtual std::expected<std::string, std::string> window_title(std::string_view label) const = 0;
  // Sets the background of a window, or of the web view inside it, as 0xRRGGBBAA.
  enum class Surface { window, view };
  virtual std::expected<void, std::string> set_background(std::string_view label, Surface surface,
                                                          std::uint32_t rgba) = 0;
  // The window's handle for the platform's window effects (null when the shell has none).
  virtual void* native_window(std::string_view label) const = 0;
  // `nullopt` follows the system.
  virtual void set_theme(std::optional<Theme> theme) = 0;
  virtual Theme theme() const = 0;

  // Dialogs answer through their callback on the main thread: true when the person chose OK;
  // the chosen paths, or nullopt when cancelled.
  virtual void message_dialog(std::string_view window, MessageDialog dialog, std::function<void(bool ok)> done) = 0;
  virtual void open_dialog(std::string_view window, OpenDialog dialog,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // The chosen file's path, or nullopt when cancelled; replacing an existing file is confirmed
  // in the dialog.
  virtual void save_dialog(std::string_view window, SaveDialog dialog,
                           std::function<void(std::optional<std::string>)> done) = 0;

  // The page windows of the main window, keeping their data in `data_folder`; null when this shell
  // has none. Made once; later calls answer the same.
  virtual std::shared_ptr<PageViews> page_views(const std::filesystem::path& data_folder) {
    (void)data_folder;
    return nullptr;
  }

  // Ends the event loop; the process then exits with `code`.
  virtual void exit(int code) = 0;

  // Ends this program's process and starts its program again with the arguments it was started
  // with, in the same process: answers only when that cannot be done, with why. Safe from any
  // thread.
  virtual std::expected<void, std::string> restart_program();
};

// The shell's restart of the program as commands reach it; start-up registers it.
struct ProgramRestart {
  std::function<std::expected<void, std::string>()> restart;
};

}  // namespace morvik::ide::shell
