/*
 * Turns a panic into one line of the diagnostics log. install_crash_note sets two catch points
 * that share one log: a hook for panics the runtime reports, and a terminate handler for
 * exceptions that nothing caught. Both go through write_crash_note, which builds the line from the
 * message, the place and the thread's name, and then pass the panic on to whatever was installed
 * before.
 */
#include "ide/app/crash_note.hpp"

#include <exception>
#include <mutex>

#include "common/runtime/runtime.hpp"

#ifndef MORVIK_SOURCE_DIR
#define MORVIK_SOURCE_DIR ""
#endif

namespace morvik::ide {
namespace {

// The source tree's root as this file was compiled: its own path without "ide/app/crash_note.cpp".
std::string_view source_root() {
  static const std::string root = [] {
    std::string_view self = std::source_location::current().file_name();
    constexpr std::string_view own = "ide/app/crash_note.cpp";
    // Compiled as /src/ide/app/crash_note.cpp this gives /src/; compiled by the relative path it
    // gives an empty root.
    return self.ends_with(own) ? std::string(self.substr(0, self.size() - own.size())) : std::string();
  }();
  return root;
}

// A terminate handler is a bare function pointer and can capture nothing, so the log it needs is
// kept here. It is null until install_crash_note has run.
std::shared_ptr<DiagnosticsLog>& installed_log() {
  static std::shared_ptr<DiagnosticsLog> log;
  return log;
}
std::terminate_handler g_previous_terminate = nullptr;

void on_terminate() {
  static std::once_flag once;  // a second terminate (from the note itself) goes straight on
  std::call_once(once, [] {
    std::string what = "a panic with no message";
    // Only a runtime::Panic carries its own place. For other exceptions, and for a terminate with
    // no exception, the note points at this file.
    std::source_location where = std::source_location::current();
    if (std::current_exception()) {
      try {
        throw;
      } catch (const runtime::Panic& p) {
        what = p.what();
        where = p.where();
      } catch (...) {
        what = runtime::current_panic_text();
      }
    }
    if (const auto& log = installed_log()) write_crash_note(*log, what, where);
  });
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

std::string panic_place_text(const std::source_location& where) {
  std::string_view file = where.file_name();
  // Files compiled in batches are named by their absolute path, the others (this one among them)
  // by the path the build gave the compiler.
  for (const std::string_view root : {source_root(), std::string_view(MORVIK_SOURCE_DIR)}) {
    // An empty root is a prefix of every path, so without the first test the loop would stop there
    // and never try the second root.
    if (!root.empty() && file.starts_with(root)) {
      file.remove_prefix(root.size());
      break;
    }
  }
  return std::string(file) + ":" + std::to_string(where.line());
}

std::string crash_note_line(std::uint64_t at_ms, std::string_view what, std::string_view place,
                            const std::optional<std::string>& thread, const std::optional<std::string>& home) {
  std::string message(what);
  if (thread) message += " (thread " + *thread + ")";
  return diagnostic_line(at_ms, clean_diagnostic_text("crash", home, 40), clean_diagnostic_text(place, home, 80),
                         clean_diagnostic_text(message, home, 600));
}

void write_crash_note(const DiagnosticsLog& log, std::string_view what, const std::source_location& where) {
  try {
    const std::string line =
        crash_note_line(unix_millis_now(), what, panic_place_text(where), runtime::this_thread_name(), log.home());
    log.append_without_lock(line);
  } catch (...) {
  }
}

void install_crash_note(std::shared_ptr<DiagnosticsLog> log) {
  static std::once_flag once;
  std::call_once(once, [&] {
    installed_log() = log;
    // Shared because the hook must hold the slot before set_task_panic_hook returns the value that
    // goes into it.
    auto previous = std::make_shared<runtime::PanicHook>();
    *previous = runtime::set_task_panic_hook([log, previous](std::string_view what) {
      write_crash_note(*log, what, runtime::panic_place());
      if (*previous)
        (*previous)(what);
      else
        runtime::report_panic_to_stderr(what);
    });
    g_previous_terminate = std::set_terminate(on_terminate);
  });
}

}  // namespace morvik::ide
