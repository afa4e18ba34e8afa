#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/keeper.hpp"
#include "platform/pidfd.hpp"

extern char** environ;

namespace morvik::platform {
namespace {

std::atomic<std::uint64_t> g_children_started{0};

using SteadyClock = std::chrono::steady_clock;

std::error_code errno_code(int code = errno) { return {code, std::system_category()}; }

// The children that `spawn` started and that no one has reaped yet, for `end_running_children`.
// Each keeps a pidfd of its own, so a signal never reaches a process that took over a reused pid.
class RunningChildren {
 public:
  static RunningChildren& instance() {
    static RunningChildren* running = new RunningChildren;  // outlives every static Child
    return *running;
  }
  // The keeper hears of each child here too, in the same order as this list changes.
  void add(pid_t pid, Grouping grouping, int pidfd) {
    const std::lock_guard lock(mutex_);
    children_[pid] = Entry{grouping != Grouping::same, UniqueFd(pidfd >= 0 ? ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1)};
    keeper_note_started(pid, grouping, pidfd);
  }
  void remove(pid_t pid) {
    const std::lock_guard lock(mutex_);
    if (children_.erase(pid) != 0) keeper_note_let_go(pid);
  }
  // Sends `signal` to every child still there; answers how many were.
  std::size_t signal_all(int signal) {
    const std::lock_guard lock(mutex_);
    std::size_t running = 0;
    for (const auto& [pid, entry] : children_) {
      // A child that no longer exists (nor as a zombie) is passed by; one that does holds its pid,
      // and so its group's id, against reuse.
      const bool there = entry.pidfd ? send_pidfd_signal(entry.pidfd.get(), 0) == 0 : ::kill(pid, 0) == 0;
      if (!there) continue;
      ++running;
      if (entry.leads_group) (void)::killpg(pid, signal);
      if (entry.pidfd) {
        (void)send_pidfd_signal(entry.pidfd.get(), signal);
      } else {
        (void)::kill(pid, signal);
      }
    }
    return running;
  }
  // True when every child has ended (a zombie counts as ended).
  bool all_ended() {
    const std::lock_guard lock(mutex_);
    for (const auto& [pid, entry] : children_) {
      if (!entry.pidfd) return false;
      pollfd pfd{entry.pidfd.get(), POLLIN, 0};
      if (::poll(&pfd, 1, 0) == 0) return false;
    }
    return true;
  }

 private:
  struct Entry {
    bool leads_group = false;
    UniqueFd pidfd;
  };
  std::mutex mutex_;
  std::map<pid_t, Entry> children_;
};

timespec to_timespec(std::chrono::nanoseconds d) {
  if (d < std::chrono::nanoseconds::zero()) d = std::chrono::nanoseconds::zero();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  return timespec{static_cast<time_t>(secs.count()), static_cast<long>((d - secs).count())};
}

std::error_code check(int result) { return result == 0 ? std::error_code{} : errno_code(result); }

// The spawn attributes and file actions of one start, released whatever happens.
class SpawnPlan {
 public:
  SpawnPlan() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnPlan() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // Each file action is both handed to posix_spawn and kept as a step, so that a child started by
  // fork and exec instead (see start_ending_with_parent) is set up the same way.
  std::error_code add_chdir(const char* path) {
    steps.push_back({Step::Kind::chdir, -1, path, 0});
    return check(::posix_spawn_file_actions_addchdir_np(&actions, path));
  }
  std::error_code add_open(int target, const char* path, int flags) {
    steps.push_back({Step::Kind::open, target, path, flags});
    return check(::posix_spawn_file_actions_addopen(&actions, target, path, flags, 0666));
  }
  std::error_code add_dup2(int source, int target) {
    steps.push_back({Step::Kind::dup2, target, nullptr, source});
    return check(::posix_spawn_file_actions_adddup2(&actions, source, target));
  }
  std::error_code add_closefrom(int lowest) {
    steps.push_back({Step::Kind::closefrom, lowest, nullptr, 0});
    return check(::posix_spawn_file_actions_addclosefrom_np(&actions, lowest));
  }

  struct Step {
    enum class Kind { chdir, open, dup2, closefrom };
    Kind kind;
    int fd;            // the target; for closefrom the lowest descriptor closed
    const char* path;  // chdir, open
    int value;         // open: the flags; dup2: the source
  };

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  std::vector<Step> steps;
  // Descriptors that must stay open until the child has been started: the child's pipe ends and
  // copies made so that one stream's setup cannot overwrite another's source.
  std::vector<UniqueFd> keep_until_started;
};

// Tells the parent why the child could not start, and ends the child.
[[noreturn]] void report_and_exit(int report, int error) {
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child's side of start_ending_with_parent: only async-signal-safe calls from here to the exec.
[[noreturn]] void become_child_ending_with_parent(const SpawnPlan& plan, Grouping grouping, pid_t parent, int report,
                                                  const char* path, char* const argv[], char* const envp[]) {
  const auto fail = [report](int error) { report_and_exit(report, error); };
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The parent may have ended before the request was made; then the signal never comes.
  if (::getppid() != parent) ::_exit(128 + SIGKILL);
  if (grouping == Grouping::new_session && ::setsid() < 0) fail(errno);
  if (grouping == Grouping::new_process_group && ::setpgid(0, 0) != 0) fail(errno);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) (void)::sigaction(signal, &default_action, nullptr);
  }
  for (const SpawnPlan::Step& step : plan.steps) {
    switch (step.kind) {
      case SpawnPlan::Step::Kind::chdir:
        if (::chdir(step.path) != 0) fail(errno);
        break;
      case SpawnPlan::Step::Kind::open: {
        const int fd = ::open(step.path, step.value, 0666);
        if (fd < 0) fail(errno);
        if (fd != step.fd) {
          if (::dup2(fd, step.fd) < 0) fail(errno);
          ::close(fd);
        }
        break;
      }
      case SpawnPlan::Step::Kind::dup2:
        if (step.value == step.fd) {
          if (::fcntl(step.fd, F_SETFD, 0) != 0) fail(errno);
        } else if (::dup2(step.value, step.fd) < 0) {
          fail(errno);
        }
        break;
      case SpawnPlan::Step::Kind::closefrom:
        // Every descriptor from there up, except the one the outcome is reported on (close-on-exec).
        if (report > step.fd) (void)::syscall(SYS_close_range, step.fd, report - 1, 0);
        (void)::syscall(SYS_close_range, std::max(step.fd, report + 1), ~0U, 0);
        break;
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  report_and_exit(report, errno);
}

// posix_spawn cannot ask the system to kill the child when its parent ends (PR_SET_PDEATHSIG must be
// set by the child itself), so such a child is started by fork and exec, replaying the plan's steps.
// Answers 0 or the error number, as posix_spawn does.
int start_ending_with_parent(pid_t& pid, const SpawnPlan& plan, Grouping grouping, int lowest_free, const char* path,
                             char* const argv[], char* const envp[]) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // Above every descriptor the child sets up, so no dup2 overwrites it.
  if (ends[1] < lowest_free) {
    write_end.reset(::fcntl(ends[1], F_DUPFD_CLOEXEC, lowest_free));
    if (!write_end) return errno;
  }
  // No handler of the caller's may run in the child before the dispositions are reset.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid == 0) become_child_ending_with_parent(plan, grouping, parent, write_end.get(), path, argv, envp);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fork_error;
  write_end.reset();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(read_end.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof error)) return 0;  // the exec closed the pipe: the program runs
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return error;
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> env;
  if (!command.clear_env) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) env.emplace_back(*entry);
  }
  const auto drop = [&](std::string_view name) {
    std::erase_if(env, [&](const std::string& entry) { return name_of(entry) == name; });
  };
  for (const auto& name : command.env_remove) drop(name);
  for (const auto& [name, value] : command.env_set) {
    drop(name);
    env.push_back(name + "=" + value);
  }
  return env;
}

}  // namespace

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return wait_status;
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path running_program_file() { return "/proc/self/exe"; }

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

std::error_code replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return {errno, std::system_category()};
}

bool process_exists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH); }

std::uint64_t children_started() { return g_children_started.load(std::memory_order_relaxed); }

std::expected<std::filesystem::path, std::error_code> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink(running_program_file(), error);
  if (error) return std::unexpected(error);
  return path;
}

std::expected<std::string, std::error_code> find_executable(const std::string& program, const char* path_value) {
  if (program.empty()) return std::unexpected(errno_code(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  std::string default_path;
  if (path_value == nullptr) {
    default_path.resize(::confstr(_CS_PATH, nullptr, 0));
    ::confstr(_CS_PATH, default_path.data(), default_path.size());
    default_path.resize(std::strlen(default_path.c_str()));
    path_value = default_path.c_str();
  }
  bool found_unrunnable = false;
  std::string_view rest(path_value);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      std::string candidate(folder);
      candidate += '/';
      candidate += program;
      if (is_executable_file(candidate)) return candidate;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found_unrunnable = true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::unexpected(errno_code(found_unrunnable ? EACCES : ENOENT));
}

std::expected<Child, std::error_code> spawn(const Command& command) {
  // The customizing hook works on posix_spawn's own records, which a fork cannot replay.
  if (command.ends_with_parent && command.customize) return std::unexpected(errno_code(EINVAL));
  // The environment: the caller's own when nothing changes, so the common case copies nothing.
  const bool env_changed = command.clear_env || !command.env_remove.empty() || !command.env_set.empty();
  std::vector<std::string> env_entries;
  std::vector<char*> envp;
  const char* path_value = nullptr;
  if (env_changed) {
    env_entries = child_environment(command);
    envp.reserve(env_entries.size() + 1);
    for (auto& entry : env_entries) {
      envp.push_back(entry.data());
      if (name_of(entry) == "PATH") path_value = entry.c_str() + 5;
    }
    envp.push_back(nullptr);
  } else {
    path_value = ::getenv("PATH");
  }
  auto executable = find_executable(command.program, path_value);
  if (!executable) return std::unexpected(executable.error());

  std::vector<char*> argv;
  std::string arg0 = command.arg0.value_or(command.program);
  argv.push_back(arg0.data());
  for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnPlan plan;
  Child child;
  int highest_target = 2;
  for (const auto& [target, source] : command.extra_fds) highest_target = std::max(highest_target, target);

  // A source descriptor numbered like some target could be overwritten by an earlier dup2 in the
  // child; such sources are first copied above every target.
  const auto stable = [&](int fd) -> std::expected<int, std::error_code> {
    if (fd > highest_target) return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, highest_target + 1);
    if (copy < 0) return std::unexpected(errno_code());
    plan.keep_until_started.emplace_back(copy);
    return copy;
  };

  if (!command.cwd.empty()) {
    if (auto error = plan.add_chdir(command.cwd.c_str())) {
      return std::unexpected(error);
    }
  }

  struct StreamSetup {
    int target;
    const Stdio* stdio;
    UniqueFd* caller_end;
  };
  const StreamSetup streams[] = {
      {0, &command.in, &child.stdin_}, {1, &command.out, &child.stdout_}, {2, &command.err, &child.stderr_}};
  for (const auto& stream : streams) {
    std::error_code error;
    switch (stream.stdio->kind) {
      case Stdio::Kind::inherit:
        break;
      case Stdio::Kind::null:
        error = plan.add_open(stream.target, "/dev/null", stream.target == 0 ? O_RDONLY : O_WRONLY);
        break;
      case Stdio::Kind::path:
        error = plan.add_open(stream.target, stream.stdio->path.c_str(), stream.stdio->flags);
        break;
      case Stdio::Kind::pipe: {
        auto pipe = make_pipe();
        if (!pipe) return std::unexpected(pipe.error());
        UniqueFd& child_end = stream.target == 0 ? pipe->read : pipe->write;
        *stream.caller_end = std::move(stream.target == 0 ? pipe->write : pipe->read);
        auto source = stable(child_end.get());
        if (!source) return std::unexpected(source.error());
        error = plan.add_dup2(*source, stream.target);
        plan.keep_until_started.push_back(std::move(child_end));
        break;
      }
      case Stdio::Kind::fd: {
        auto source = stable(stream.stdio->fd);
        if (!source) return std::unexpected(source.error());
        error = plan.add_dup2(*source, stream.target);
        break;
      }
    }
    if (error) return std::unexpected(error);
  }
  for (const auto& [target, source_fd] : command.extra_fds) {
    auto source = stable(source_fd);
    if (!source) return std::unexpected(source.error());
    if (auto error = plan.add_dup2(*source, target)) {
      return std::unexpected(error);
    }
  }
  // Whatever a library opened without close-on-exec stays out of the child.
  if (auto error = plan.add_closefrom(highest_target + 1)) {
    return std::unexpected(error);
  }

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (command.grouping == Grouping::new_session) flags |= POSIX_SPAWN_SETSID;
  if (command.grouping == Grouping::new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&plan.attributes, 0);
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&plan.attributes, &none);
  ::posix_spawnattr_setsigdefault(&plan.attributes, &all);
  ::posix_spawnattr_setflags(&plan.attributes, flags);

  if (command.customize) {
    if (auto error = command.customize(plan.actions, plan.attributes)) return std::unexpected(error);
  }

  pid_t pid;
  char* const* child_env = env_changed ? envp.data() : environ;
  const int result =
      command.ends_with_parent
          ? start_ending_with_parent(pid, plan, command.grouping, highest_target + 1, executable->c_str(), argv.data(),
                                     child_env)
          : ::posix_spawn(&pid, executable->c_str(), &plan.actions, &plan.attributes, argv.data(), child_env);
  if (result != 0) return std::unexpected(errno_code(result));
  g_children_started.fetch_add(1, std::memory_order_relaxed);
  child.pid_ = pid;
  child.reaped_ = false;
  child.leads_group_ = command.grouping != Grouping::same;
  child.pidfd_.reset(open_pidfd(pid));
  RunningChildren::instance().add(pid, command.grouping, child.pidfd_.get());
  return child;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  end_if_running();
  pid_ = other.pid_;
  leads_group_ = other.leads_group_;
  pidfd_ = std::move(other.pidfd_);
  stdin_ = std::move(other.stdin_);
  stdout_ = std::move(other.stdout_);
  stderr_ = std::move(other.stderr_);
  reaped_ = other.reaped_.load();
  exit_code_ = other.exit_code_;
  other.forget();
  return *this;
}

void Child::forget() {
  pid_ = -1;
  reaped_ = true;
}

void Child::reaped() {
  reaped_ = true;
  RunningChildren::instance().remove(pid_);
}

Child::~Child() { end_if_running(); }

void Child::end_if_running() {
  if (pid_ <= 0 || reaped_) return;
  (void)signal(SIGKILL);
  if (leads_group_) (void)signal_group(SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped();
  forget();
}

std::expected<std::optional<int>, std::error_code> Child::try_wait() {
  if (exit_code_) return exit_code_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno_code());
  if (r == 0) return std::nullopt;
  exit_code_ = exit_code_of(status);
  reaped();
  return exit_code_;
}

std::expected<int, std::error_code> Child::wait() {
  if (exit_code_) return *exit_code_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(errno_code());
  exit_code_ = exit_code_of(status);
  reaped();
  return *exit_code_;
}

std::expected<std::optional<int>, std::error_code> Child::wait_until(SteadyClock::time_point deadline) {
  while (true) {
    auto ended = try_wait();
    if (!ended || *ended) return ended;
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return std::nullopt;
    if (pidfd_) {
      pollfd pfd{pidfd_.get(), POLLIN, 0};
      const timespec ts = to_timespec(left);
      if (::ppoll(&pfd, 1, &ts, nullptr) < 0 && errno != EINTR) return std::unexpected(errno_code());
    } else {
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(left, std::chrono::milliseconds(5)));
    }
  }
}

std::error_code Child::signal(int signal) {
  if (reaped_) return {};
  // Through the pidfd the signal can never reach a process that took over a reused pid.
  const int r = pidfd_ ? send_pidfd_signal(pidfd_.get(), signal) : ::kill(pid_, signal);
  return r == 0 ? std::error_code{} : errno_code();
}

std::error_code Child::signal_group(int signal) {
  if (!leads_group_) return errno_code(EINVAL);
  return ::killpg(pid_, signal) == 0 ? std::error_code{} : errno_code();
}

std::size_t end_running_children(std::chrono::milliseconds grace) {
  RunningChildren& children = RunningChildren::instance();
  const std::size_t running = children.signal_all(SIGTERM);
  if (running == 0) return 0;
  const auto until = SteadyClock::now() + grace;
  while (!children.all_ended() && SteadyClock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  (void)children.signal_all(SIGKILL);
  return running;
}

std::expected<Captured, CaptureError> run_captured(Command command, const CaptureLimits& limits) {
  command.out = Stdio::pipe();
  command.err = Stdio::pipe();
  auto started = spawn(command);
  if (!started) return std::unexpected(CaptureError{CaptureError::Kind::start, started.error()});
  return capture_child(*started, SteadyClock::now(), limits);
}

std::expected<Captured, CaptureError> capture_child(Child& child, std::chrono::steady_clock::time_point start,
                                                    const CaptureLimits& limits) {
  std::optional<SteadyClock::time_point> deadline;
  if (limits.limit) {
    const auto limit = std::max(*limits.limit, std::chrono::nanoseconds::zero());
    // A limit too long to add counts as none.
    if (limit < SteadyClock::time_point::max() - start) deadline = start + limit;
  }

  Captured result;
  UniqueFd* pipes[2] = {&child.stdout_pipe(), &child.stderr_pipe()};
  std::string* sinks[2] = {&result.out, &result.err};
  bool ended = false;
  std::optional<SteadyClock::time_point> drain_end;
  std::array<char, 64 * 1024> buffer;

  const auto note_end = [&](int status, SteadyClock::time_point now) {
    ended = true;
    result.status = status;
    drain_end = now + limits.drain_after_exit;
    if (deadline && *deadline < *drain_end) drain_end = deadline;
  };

  while (true) {
    pollfd fds[3];
    int pipe_of[3];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!*pipes[i]) continue;
      fds[count] = {pipes[i]->get(), POLLIN, 0};
      pipe_of[count++] = i;
    }
    if (ended && count == 0) break;
    const bool watch_exit = !ended && child.exit_fd() >= 0;
    if (watch_exit) {
      fds[count] = {child.exit_fd(), POLLIN, 0};
      pipe_of[count++] = -1;
    }

    auto now = SteadyClock::now();
    std::optional<SteadyClock::time_point> wake = ended ? drain_end : deadline;
    // Without a pidfd the end of the child can only be noticed by asking.
    if (!ended && !watch_exit) {
      const auto soon = now + std::chrono::milliseconds(20);
      if (!wake || soon < *wake) wake = soon;
    }
    timespec ts;
    if (wake) ts = to_timespec(*wake - now);
    if (::ppoll(fds, count, wake ? &ts : nullptr, nullptr) < 0 && errno != EINTR) {
      return std::unexpected(CaptureError{CaptureError::Kind::wait, errno_code()});
    }

    bool exit_seen = !watch_exit;
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      if (pipe_of[k] < 0) {
        exit_seen = true;
        continue;
      }
      UniqueFd& pipe = *pipes[pipe_of[k]];
      const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
      if (n > 0) {
        sinks[pipe_of[k]]->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        pipe.reset();  // end of file; a read error ends the reading with what was read so far
      }
    }

    now = SteadyClock::now();
    const bool past_deadline = deadline && now >= *deadline;
    if (!ended && (exit_seen || past_deadline)) {
      auto status = child.try_wait();
      if (!status) return std::unexpected(CaptureError{CaptureError::Kind::wait, status.error()});
      if (*status) note_end(**status, now);
    }
    if (!ended && past_deadline) {
      (void)child.signal(SIGKILL);
      (void)child.signal_group(SIGKILL);  // refused for a child that leads no group
      (void)child.wait();
      return std::unexpected(CaptureError{CaptureError::Kind::deadline, {}});
    }
    if (ended && now >= *drain_end) break;
  }
  return result;
}

}  // namespace morvik::platform
