#pragma once
// Child processes: start a program with its standard streams connected as asked, wait for it with
// a deadline, stop it or its whole process group, or run it to the end with both outputs captured.
//
// Every descriptor this layer opens is close-on-exec, and a child gets only its three standard
// streams and the descriptors named in `Command::extra_fds`, so no child holds another child's pipe.
// A child's signal dispositions and mask start at their defaults whatever the caller ignores or
// blocks. Nothing here calls waitpid(-1): each Child reaps only its own process.

#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/unique_fd.hpp"

namespace morvik::platform {

// How one standard stream of a child is connected.
struct Stdio {
  enum class Kind { null, inherit, pipe, fd, path };
  Kind kind = Kind::null;
  int fd = -1;       // Kind::fd: the caller's descriptor; the child gets a copy, the caller keeps its own
  std::string path;  // Kind::path: opened by the child itself, after it has made its new session
  int flags = 0;     // Kind::path: the open flags

  static Stdio null() { return {}; }  // /dev/null
  static Stdio inherit() { return {Kind::inherit}; }
  static Stdio pipe() { return {Kind::pipe}; }
  static Stdio from_fd(int fd) { return {Kind::fd, fd}; }
  // Opening a terminal this way in a child that starts a new session makes it the child's
  // controlling terminal (open it with O_RDWR and without O_NOCTTY).
  static Stdio open(std::string path, int flags) { return {Kind::path, -1, std::move(path), flags}; }
};

enum class Grouping {
  same,               // the child stays in the caller's process group
  new_process_group,  // the child leads a new process group (its id is the child's pid)
  new_session,        // the child leads a new session and its first process group: a "job"
};

struct Command {
  // A name without "/" is looked for in the folders of PATH (the child's PATH when `env_set` or
  // `env_remove` change it), skipping empty entries; the first executable file wins. A name with "/"
  // is used as it is, relative to `cwd` when one is given.
  std::string program;
  std::vector<std::string> args;    // after the program's own name
  std::optional<std::string> arg0;  // the name the child sees as argv[0]; `program` by default
  std::filesystem::path cwd;        // the child's working folder; empty: the caller's

  bool clear_env = false;  // start from an empty environment instead of the caller's
  std::vector<std::string> env_remove;
  std::vector<std::pair<std::string, std::string>> env_set;  // applied after `env_remove`

  Stdio in = Stdio::null();
  Stdio out = Stdio::inherit();
  Stdio err = Stdio::inherit();
  // More descriptors for the child, as {child's number, caller's descriptor}; the caller keeps its own.
  std::vector<std::pair<int, int>> extra_fds;
  Grouping grouping = Grouping::same;
  // The system kills the child (SIGKILL) as soon as the thread that started it ends, also when the
  // whole program is killed: for a child that must never outlive the program. Since it is the
  // starting thread that counts, start such a child from a thread that waits for it (or outlives
  // it). The child's own descendants are not reached. Cannot be combined with `customize` (EINVAL).
  bool ends_with_parent = false;

  // Runs last while the spawn is prepared, for what the fields above don't cover (for example
  // posix_spawn_file_actions_addtcsetpgrp_np). Answering an error stops the start with it.
  std::function<std::error_code(posix_spawn_file_actions_t&, posix_spawnattr_t&)> customize;
};

// The exit code of a wait status: the code the child exited with, or 128 + the signal that ended it.
int exit_code_of(int wait_status);

class DetachedReaper;

// A started child process, owned by one Child object.
//
// Thread safety: `signal` and `signal_group` may be called from any thread, also while another
// thread waits. Every other member needs one thread at a time.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child that was not waited for is killed (SIGKILL; with its process group when it leads one)
  // and reaped, so neither it nor a zombie outlives its owner.
  ~Child();

  pid_t pid() const { return pid_; }

  // The caller's ends of the streams asked as Stdio::pipe(); empty for the others. Move them out to
  // own them.
  UniqueFd& stdin_pipe() { return stdin_; }
  UniqueFd& stdout_pipe() { return stdout_; }
  UniqueFd& stderr_pipe() { return stderr_; }

  // A descriptor that turns readable (POLLIN) when the child ends, for the caller's own poll; -1
  // where the system offers none. Owned by the Child.
  int exit_fd() const { return pidfd_.get(); }

  // The exit code when the child has ended (reaping it), nothing while it runs.
  std::expected<std::optional<int>, std::error_code> try_wait();
  // Waits for the end and answers the exit code.
  std::expected<int, std::error_code> wait();
  // Waits at most until `deadline`; nothing when the child still runs then.
  std::expected<std::optional<int>, std::error_code> wait_until(std::chrono::steady_clock::time_point deadline);

  // The exit code once the child was reaped.
  std::optional<int> exit_code() const { return exit_code_; }

  // Sends `signal` to the child alone. Does nothing once the child was reaped.
  std::error_code signal(int signal);
  // Sends `signal` to every process of the child's process group: only for a child started with
  // Grouping::new_process_group or ::new_session. Descendants that moved to a group of their own are
  // not reached.
  std::error_code signal_group(int signal);

 private:
  friend std::expected<Child, std::error_code> spawn(const Command& command);
  friend class DetachedReaper;
  Child() = default;
  void end_if_running();
  void forget();
  void reaped();  // marks the child reaped and takes it off the running list

  pid_t pid_ = -1;
  bool leads_group_ = false;
  UniqueFd pidfd_;
  UniqueFd stdin_, stdout_, stderr_;
  std::atomic<bool> reaped_{false};
  std::optional<int> exit_code_;
};

// Starts `command`. Fails with the system's error when the program cannot be found or run, the
// working folder is missing, or a stream cannot be opened; nothing is left running then. When a
// keeper runs (platform/keeper.hpp), the child is told to it, so it ends with the program.
// Safe from any thread (the caller's environment must not be changed meanwhile).
std::expected<Child, std::error_code> spawn(const Command& command);

// The path `program` would start from with this PATH value (see Command::program): ENOENT when
// no folder holds it, EACCES when only files without execute permission were found.
std::expected<std::string, std::error_code> find_executable(const std::string& program, const char* path_value);

// True for an existing regular file (after links) that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

// The program file this process runs, as the system knows it (an absolute path, links resolved),
// or the system's error when it cannot tell.
std::expected<std::filesystem::path, std::error_code> current_executable();

// A path that opens the program file this process runs, even after its name was given to another
// file (for reading the running program itself, as to hash it).
std::filesystem::path running_program_file();

// The arguments this process was started with, its own name first; empty when the system cannot
// tell.
std::vector<std::string> own_arguments();

// Runs `program` in place of this process, with `args` (its own name first) and this process's
// environment. Answers only when that fails, with the system's error; the process then goes on.
std::error_code replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// Whether a process with the id exists now (also one this process may not signal); false for 0 and
// below.
bool process_exists(pid_t pid);

// How many children this process has started since it began: a count for diagnostics and tests.
std::uint64_t children_started();

// What `run_captured` hands back when the child ended on its own.
struct Captured {
  int status = 0;   // exit code, or 128 + signal
  std::string out;  // every byte written to standard output, undecoded
  std::string err;  // the same for standard error
};

struct CaptureError {
  enum class Kind {
    start,     // the child could not be started; `error` says why
    wait,      // asking whether the child ended failed; `error` says why
    deadline,  // the limit passed first: the child was killed and reaped, its output dropped
  };
  Kind kind;
  std::error_code error;
};

struct CaptureLimits {
  // How long the child may run, counted from its start; none: as long as it takes.
  std::optional<std::chrono::nanoseconds> limit;
  // Once the child has ended, its output is read until every writer has closed the pipes, but no
  // longer than this (nor past the limit): a descendant that keeps the pipes open (a daemon it
  // left behind) does not hold up the answer.
  std::chrono::nanoseconds drain_after_exit = std::chrono::seconds(1);
};

// Runs `command` with standard output and standard error each on a new pipe (whatever `command`
// said for them) and both drained at once, so neither can stall the other; standard input stays as
// `command` says (by default /dev/null). Blocks the calling thread; no other thread is used. At the
// deadline the child is killed (its whole group when it leads one) and reaped.
std::expected<Captured, CaptureError> run_captured(Command command, const CaptureLimits& limits = {});

// The same for a child already started with its standard output, its standard error or both on
// pipes (a stream not on a pipe stays empty), the limit counted from `start`: for a caller that
// starts a child before it knows whether it will want its answer.
std::expected<Captured, CaptureError> capture_child(Child& child, std::chrono::steady_clock::time_point start,
                                                    const CaptureLimits& limits = {});

// Ends every child that `spawn` started and that has not been reaped, as the program ends
// normally: SIGTERM to each (to its whole process group when it leads one), so that a program such
// as git can clean up after itself, then SIGKILL to what still runs once `grace` has passed.
// Children handed to `start_detached` are not touched. Answers how many were running. The owners'
// Child objects still reap them.
std::size_t end_running_children(std::chrono::milliseconds grace);

}  // namespace morvik::platform
