#pragma once
// The program's asynchronous runtime: a task pool for command tasks and a blocking pool for work
// that waits on the outside world (git, files, child processes). Both pools run on named threads
// and stop cleanly.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvik::runtime {

// A bug found at run time: thrown by `panic`, it carries the place it was raised, which the crash
// note records. Any other exception that escapes a task or thread is a panic too, placed where it
// was caught.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};
[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

// Called, on the panicking thread, with the text of an exception that escaped a task or thread (a
// "panic"). The crash note hooks in here; until one is set, the text goes to standard error. Safe
// from any thread. Answers the hook that was set before.
using PanicHook = std::function<void(std::string_view what)>;
PanicHook set_task_panic_hook(PanicHook hook);
// Reports one escaped exception through the hook. Call it inside the catch block that caught the
// exception; `caught_at` is the place reported when the exception carries none. Never throws.
void on_task_panic(std::string_view what, std::source_location caught_at = std::source_location::current());
// Inside a panic hook: where the panic being reported was raised (a `Panic`'s own place), else
// where it was caught.
std::source_location panic_place();
// What happens to a panic when no hook is set: one line on standard error.
void report_panic_to_stderr(std::string_view what);
// The text of the exception currently being handled ("a panic with no message" for a non-standard
// one). Call only inside a catch block.
std::string current_panic_text();

struct RuntimeOptions {
  std::size_t task_threads = 0;      // 0: one per core, at least 2
  std::size_t blocking_threads = 8;  // long waits; several may block at once
  std::string name = "morvik";       // thread names are "<name>-task-N" and "<name>-block-N"
};

// Owns both pools. `spawn` and `spawn_blocking` are safe from any thread, including the pools'
// own; work handed in after `stop` is dropped. An exception escaping a job goes to
// `on_task_panic`; the pool thread keeps running.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // stops and joins
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> job);
  void spawn_blocking(std::function<void()> job);
  // Lets queued jobs finish, refuses new ones, joins every thread. Idempotent; must not be called
  // from one of the runtime's own threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Names the calling thread (the kernel keeps the first 15 bytes).
void name_this_thread(std::string_view name);

// Starts a detached thread running `job`. A non-empty `name` names it; an empty one leaves it
// unnamed (it carries the program's own name, as the main thread does, and not its creator's). An
// exception escaping `job` is reported through `on_task_panic` and ends only this thread. The
// thread is counted as detached work (see detached_work.hpp) until `job` and what it holds are gone.
// Fails (a panic) when the thread cannot be made.
void spawn_thread(std::string name, std::function<void()> job);

// The calling thread's name, or none for an unnamed thread; the main thread answers "main".
std::optional<std::string> this_thread_name();

}  // namespace morvik::runtime
