#pragma once
// A window shell without windows, for tests and for running commands from the command line. It
// keeps what a real shell would show (windows, events, channel messages, dialogs) as plain records
// that callers read, and its "main thread" is whichever thread calls `run_pending` or
// `wait_for_answer`.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "ide/shell/shell.hpp"

namespace morvik::ide::shell {

class MemoryShell final : public Shell {
 public:
  struct Delivered {
    std::string window;
    bool channel = false;  // a channel message rather than an event
    std::string name;      // event name (events only)
    std::uint64_t channel_id = 0;
    std::string payload_json;
  };
  struct Answer {
    bool ok = false;
    std::string text;  // result JSON or error sentence
  };

  MemoryShell();

  // Shell
  std::expected<void, std::string> register_scheme(std::string scheme, SchemeHandler handler) override;
  void set_invoke_handler(InvokeHandler handler) override;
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
  void exit(int code) override;
  // Counts the restart instead of starting again.
  std::expected<void, std::string> restart_program() override;

  // The invoke key the bridge checks; tests pass another to see the refusal.
  const std::string& invoke_key() const { return key_; }
  // Sends one call as a page of `window` would, through the same checks as the real bridge, and
  // returns a slot that fills when the call is answered (from any thread).
  std::shared_ptr<std::optional<Answer>> invoke(std::string_view window, std::string_view name,
                                                std::string_view args_json, std::string_view key = {});
  // Runs posted work until `answer` is filled or the deadline passes; false on time-out.
  bool wait_for_answer(const std::shared_ptr<std::optional<Answer>>& answer,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Runs the work posted so far; returns how many ran.
  std::size_t run_pending();
  // Serves one scheme request as a page load would.
  std::optional<SchemeResponse> fetch(std::string_view uri);

  std::vector<Delivered> delivered() const;
  const WindowOptions* window(std::string_view label) const;
  // The last background set on a window or its view, 0xRRGGBBAA.
  std::optional<std::uint32_t> background(std::string_view label, Surface surface) const;
  // The next `create_window` fails with `error` (a shell that cannot build a window).
  void fail_next_window(std::string error);
  std::optional<int> exit_code() const;
  // How many times the program was asked to start again.
  int restarts() const;
  // Answers the next dialogs get, in order; an empty queue cancels.
  void queue_dialog_answer(bool ok);
  void queue_open_answer(std::optional<std::vector<std::string>> paths);
  void queue_save_answer(std::optional<std::string> path);
  std::vector<std::string> dialog_log() const;

 private:
  struct Window {
    WindowOptions options;
    bool maximized = false;
    bool minimized = false;
    std::optional<std::uint32_t> window_background;
    std::optional<std::uint32_t> view_background;
  };
  std::optional<std::string> fail_next_window_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  std::map<std::string, SchemeHandler, std::less<>> schemes_;
  InvokeHandler invoke_handler_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<Delivered> delivered_;
  std::optional<int> exit_code_;
  int restarts_ = 0;
  std::optional<Theme> theme_;
  std::deque<bool> dialog_answers_;
  std::deque<std::optional<std::vector<std::string>>> open_answers_;
  std::deque<std::optional<std::string>> save_answers_;
  std::vector<std::string> dialog_log_;
  std::string key_;
};

}  // namespace morvik::ide::shell
