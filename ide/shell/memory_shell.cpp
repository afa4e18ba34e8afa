/*
 * Stands in for a window shell without a display: windows are map entries, and events, channel
 * messages and dialogs are recorded instead of shown. Work that would run on an event loop goes
 * into posted_ and runs on whichever thread calls run_pending or wait_for_answer; invoke and the
 * dialogs deliver through that queue, so nothing comes of them until it is drained. mutex_ guards
 * the shared state and is released before scheme handlers, posted work and on_destroyed callbacks
 * run, since these may call back into the shell.
 */
#include "ide/shell/memory_shell.hpp"

#include "ide/shell/bridge.hpp"

namespace morvik::ide::shell {

namespace {
std::string not_found(std::string_view label) { return "there is no window labelled " + std::string(label); }
}  // namespace

MemoryShell::MemoryShell() : key_(make_invoke_key()) {}

std::expected<void, std::string> MemoryShell::register_scheme(std::string scheme, SchemeHandler handler) {
  std::lock_guard lock(mutex_);
  // The check looks at present windows only, so registration is possible again once the last one
  // has been closed. Registering a name twice replaces its handler.
  if (!windows_.empty()) return std::unexpected("a scheme must be registered before any window exists");
  schemes_[std::move(scheme)] = std::move(handler);
  return {};
}

void MemoryShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  invoke_handler_ = std::move(handler);
}

void MemoryShell::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  // Wakes a thread blocked in wait_for_answer, which then runs the new work itself.
  wake_.notify_all();
}

void MemoryShell::emit(std::string_view name, std::string payload_json) {
  std::lock_guard lock(mutex_);
  // One record per open window, each with its own copy of the payload; false and channel 0 mark an
  // event rather than a channel message. With no window open, nothing is recorded.
  for (const auto& [label, w] : windows_) delivered_.push_back({label, false, std::string(name), 0, payload_json});
}

void MemoryShell::send_channel(std::string_view window, std::uint64_t channel, std::string payload_json) {
  std::lock_guard lock(mutex_);
  // A message for a window that is not open is dropped without an error.
  if (windows_.contains(window))
    delivered_.push_back({std::string(window), true, {}, channel, std::move(payload_json)});
}

std::expected<void, std::string> MemoryShell::create_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  // The planned failure is used up here, so it hits exactly one call. It is tested before the
  // label, so it also wins over the duplicate error.
  if (fail_next_window_) return std::unexpected(*std::exchange(fail_next_window_, std::nullopt));
  if (windows_.contains(options.label))
    return std::unexpected("a window labelled " + options.label + " already exists");
  windows_[options.label] = Window{options};
  return {};
}

std::vector<std::string> MemoryShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::expected<void, std::string> MemoryShell::window_action(std::string_view label, WindowAction action) {
  std::function<void()> destroyed;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(not_found(label));
    auto& w = it->second;
    switch (action) {
      case WindowAction::close:
      case WindowAction::destroy:
        // Taken out before the erase, which destroys the options holding it.
        destroyed = std::move(w.options.on_destroyed);
        windows_.erase(it);
        // Losing the last window ends the program with 0, unless a code is already set: after
        // exit(3), closing the last window leaves 3.
        if (windows_.empty() && !exit_code_) exit_code_ = 0;
        break;
      case WindowAction::minimize:
        w.minimized = true;
        break;
      case WindowAction::unminimize:
        w.minimized = false;
        break;
      case WindowAction::toggle_maximize:
        w.maximized = !w.maximized;
        break;
      case WindowAction::show:
        w.options.visible = true;
        break;
      // These change no recorded state, but an unknown label has still failed above.
      case WindowAction::focus:
      case WindowAction::start_dragging:
        break;
    }
  }
  // Called after the lock is released and the window is gone, so the callback can use the shell
  // and no longer finds its label in window_labels.
  if (destroyed) destroyed();
  return {};
}

std::expected<bool, std::string> MemoryShell::is_maximized(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(not_found(label));
  return it->second.maximized;
}

std::expected<bool, std::string> MemoryShell::is_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(not_found(label));
  return it->second.options.visible;
}

std::expected<std::string, std::string> MemoryShell::window_title(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(not_found(label));
  return it->second.options.title;
}

std::expected<void, std::string> MemoryShell::set_background(std::string_view label, Surface surface,
                                                             std::uint32_t rgba) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(not_found(label));
  (surface == Surface::window ? it->second.window_background : it->second.view_background) = rgba;
  return {};
}

// There is no native window behind any label, so even an open one gives null.
void* MemoryShell::native_window(std::string_view) const { return nullptr; }

std::optional<std::uint32_t> MemoryShell::background(std::string_view label, Surface surface) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return surface == Surface::window ? it->second.window_background : it->second.view_background;
}

void MemoryShell::fail_next_window(std::string error) {
  std::lock_guard lock(mutex_);
  fail_next_window_ = std::move(error);
}

void MemoryShell::set_theme(std::optional<Theme> theme) {
  std::lock_guard lock(mutex_);
  theme_ = theme;
}

Theme MemoryShell::theme() const {
  std::lock_guard lock(mutex_);
  // Without a theme set, dark is reported.
  return theme_.value_or(Theme::dark);
}

// The answer is picked when the dialog is asked for, not when done runs; with none queued it is
// false. The lock ends before post, which takes mutex_ itself.
void MemoryShell::message_dialog(std::string_view window, MessageDialog dialog, std::function<void(bool)> done) {
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    dialog_log_.push_back(std::string(window) + ": " + dialog.title + ": " + dialog.message);
    if (!dialog_answers_.empty()) {
      ok = dialog_answers_.front();
      dialog_answers_.pop_front();
    }
  }
  post([done = std::move(done), ok] { done(ok); });
}

void MemoryShell::open_dialog(std::string_view window, OpenDialog dialog,
                              std::function<void(std::optional<std::vector<std::string>>)> done) {
  std::optional<std::vector<std::string>> paths;
  {
    std::lock_guard lock(mutex_);
    dialog_log_.push_back(std::string(window) + ": open: " + dialog.title);
    if (!open_answers_.empty()) {
      paths = open_answers_.front();
      open_answers_.pop_front();
    }
  }
  post([done = std::move(done), paths = std::move(paths)] { done(paths); });
}

void MemoryShell::save_dialog(std::string_view window, SaveDialog dialog,
                              std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> path;
  {
    std::lock_guard lock(mutex_);
    dialog_log_.push_back(std::string(window) + ": save: " + dialog.title + " (" + dialog.file_name + ")");
    if (!save_answers_.empty()) {
      path = save_answers_.front();
      save_answers_.pop_front();
    }
  }
  post([done = std::move(done), path = std::move(path)] { done(path); });
}

// An empty path is an answer too and takes its turn: after queuing "a", nothing and "b", three
// save dialogs get them in that order.
void MemoryShell::queue_save_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  save_answers_.push_back(std::move(path));
}

void MemoryShell::exit(int code) {
  std::lock_guard lock(mutex_);
  // The first code stands; later calls change nothing.
  if (!exit_code_) exit_code_ = code;
}

std::shared_ptr<std::optional<MemoryShell::Answer>> MemoryShell::invoke(std::string_view window, std::string_view name,
                                                                        std::string_view args_json,
                                                                        std::string_view key) {
  // Shared by the caller and the responder, so an answer may arrive after the caller has let go of
  // it. The responder also keeps a plain pointer to this shell, which must therefore outlive it.
  auto slot = std::make_shared<std::optional<Answer>>();
  auto responder = Responder(std::string(name), [this, slot](bool ok, std::string text) {
    {
      std::lock_guard lock(mutex_);
      *slot = Answer{ok, std::move(text)};
    }
    wake_.notify_all();
  });
  // An empty key means the shell's own, so ordinary callers need not know it; a wrong one is
  // refused before anything is posted.
  if (!invoke_key_matches(key_, key.empty() ? std::string_view(key_) : key)) {
    responder.reject("the call carried a wrong invoke key");
    return slot;
  }
  InvokeHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(window)) {
      responder.reject(not_found(window));
      return slot;
    }
    // The handler is fixed at the time of the call: one set later does not reach calls already
    // posted, and with none set the posted work does nothing.
    handler = invoke_handler_;
  }
  InvokeRequest request{std::string(name), std::string(window), std::string(args_json), responder};
  post([handler, request = std::move(request)]() mutable {
    if (handler) handler(std::move(request));
  });
  return slot;
}

bool MemoryShell::wait_for_answer(const std::shared_ptr<std::optional<Answer>>& answer,
                                  std::chrono::milliseconds deadline) {
  // Bounds the waiting, not the work: queued work runs at least once even with a zero deadline,
  // and a running item is not interrupted.
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    run_pending();
    std::unique_lock lock(mutex_);
    if (answer->has_value()) return true;
    // Work posted after run_pending returned but before the lock was taken has already sent its
    // wake-up; sleeping now would miss it, so go round again.
    if (!posted_.empty()) continue;
    if (wake_.wait_until(lock, until) == std::cv_status::timeout) return answer->has_value();
  }
}

// Work posted by running work is run in the same pass and counted: one item that posts another
// gives 2. Work that keeps reposting itself would keep this from returning.
std::size_t MemoryShell::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    ++ran;
  }
}

std::optional<SchemeResponse> MemoryShell::fetch(std::string_view uri) {
  auto colon = uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = schemes_.find(uri.substr(0, colon));
    if (it == schemes_.end()) return std::nullopt;
    handler = it->second;
  }
  auto rest = uri.substr(colon + 3);
  auto slash = rest.find('/');
  // With "local/a.js?v=1" after the separator, the path starts at the slash and the next step cuts
  // it to "/a.js". Without a slash it is "/".
  std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  // The handler may answer later from another thread; wait for it a while.
  struct Pending {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<SchemeResponse> response;
  };
  // Held by the callback as well, so an answer that comes after the wait has ended still has
  // somewhere to go.
  auto pending = std::make_shared<Pending>();
  handler(SchemeRequest{std::string(uri), path, "GET"}, [pending](SchemeResponse r) {
    std::lock_guard lock(pending->mutex);
    pending->response = std::move(r);
    pending->answered.notify_all();
  });
  // Locked only after the handler returns, because a handler that answers at once locks the same
  // mutex on this thread. No answer within ten seconds gives an empty result.
  std::unique_lock lock(pending->mutex);
  pending->answered.wait_for(lock, std::chrono::seconds(10), [&] { return pending->response.has_value(); });
  return std::move(pending->response);
}

std::vector<MemoryShell::Delivered> MemoryShell::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

const WindowOptions* MemoryShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  // Points into the stored window, so it must not be used once that window is closed; reads
  // through it are not covered by the lock.
  return it == windows_.end() ? nullptr : &it->second.options;
}

std::expected<void, std::string> MemoryShell::restart_program() {
  std::lock_guard lock(mutex_);
  // A restart is only counted; windows, queued work and the exit code stay as they are.
  ++restarts_;
  return {};
}

int MemoryShell::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

std::optional<int> MemoryShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void MemoryShell::queue_dialog_answer(bool ok) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(ok);
}

void MemoryShell::queue_open_answer(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(mutex_);
  open_answers_.push_back(std::move(paths));
}

std::vector<std::string> MemoryShell::dialog_log() const {
  std::lock_guard lock(mutex_);
  return dialog_log_;
}

}  // namespace morvik::ide::shell
