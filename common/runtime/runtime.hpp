#pragma once
// The program's asynchronous runtime: a task pool for command tasks and a blocking pool for work
// that waits on the outside world (git, files, child processes). Both pools run on named threads
// and stop cleanly.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace morvik::runtime {

// Called with the text of an exception that escaped a task (a "panic"). The crash note hooks in
// here; until one is set, the text goes to standard error. Safe from any thread.
using PanicHook = std::function<void(std::string_view what)>;
void set_task_panic_hook(PanicHook hook);
// Reports one escaped exception through the hook. Never throws.
void on_task_panic(std::string_view what);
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

}  // namespace morvik::runtime
