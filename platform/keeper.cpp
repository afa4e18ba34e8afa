#include "platform/keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/job.hpp"
#include "platform/pidfd.hpp"
#include "platform/process_table.hpp"

namespace morvik::platform {
namespace {

using Clock = std::chrono::steady_clock;

// One note over the socket: a child started (with its pidfd beside it) or let go.
struct Note {
  enum class What : std::uint32_t { started = 1, let_go = 2 };
  What what = What::started;
  std::int32_t pid = 0;
  Grouping grouping = Grouping::same;
};

// The program's side: its end of the socket, the keeper, and the children told to it, so that a
// keeper started again can be told them all. Every note is sent under the lock, so none goes to a
// socket that is being replaced.
struct ProgramSide {
  std::mutex mutex;
  int socket = -1;  // -1 while no keeper runs
  pid_t keeper = -1;
  std::chrono::milliseconds grace{0};
  KeeperTell tell;
  std::map<pid_t, std::pair<Grouping, UniqueFd>> told;  // each child with its own copy of its pidfd
};

ProgramSide& program_side() {
  static auto* side = new ProgramSide;  // outlives every static that may start or reap a child
  return *side;
}

void send_note_locked(int socket, const Note& note, int pidfd) {
  if (socket < 0) return;
  iovec part{const_cast<Note*>(&note), sizeof note};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (pidfd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &pidfd, sizeof(int));
  }
  // A keeper that has gone leaves nothing to tell (the watch starts another and tells it all), and
  // one that takes no note for a second (stopped by hand) must not hold up every start: the note is
  // dropped then. A let-go note lost this way does no harm: the keeper checks a process is still
  // the one it was told of.
  for (bool waited = false;;) {
    if (::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) return;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || waited) return;
    pollfd writable{socket, POLLOUT, 0};
    (void)::poll(&writable, 1, 1000);
    waited = true;
  }
}

// What the keeper knows of one child.
struct Told {
  Grouping grouping = Grouping::same;
  std::uint64_t started = 0;  // ticks since boot; 0 when the child had already gone when told
  UniqueFd pidfd;
};

class Keeper {
 public:
  void started(pid_t pid, Grouping grouping, UniqueFd pidfd) {
    Told told{grouping, 0, std::move(pidfd)};
    // Until the program lets it go, the child is not reaped, so the id is still the child's; the
    // pidfd confirms it did not end while its start time was read.
    if (const auto record = read_process(static_cast<std::uint32_t>(pid));
        record && (!told.pidfd || send_pidfd_signal(told.pidfd.get(), 0) == 0))
      told.started = record->started;
    told_[pid] = std::move(told);
  }
  void let_go(pid_t pid) { told_.erase(pid); }

  // Ends every child still told, as the program's own end would have.
  void end_all(std::chrono::milliseconds grace) {
    constexpr auto k_look = std::chrono::milliseconds(20);
    constexpr int k_kill_rounds = 50;
    if (told_.empty()) return;
    signal_all(SIGTERM);
    const auto until = Clock::now() + grace;
    while (any_left() && Clock::now() < until) std::this_thread::sleep_for(k_look);
    // A member that forked while it was killed may leave one more: look again until none is left.
    for (int round = 0; round < k_kill_rounds && any_left(); ++round) {
      signal_all(SIGKILL);
      std::this_thread::sleep_for(k_look);
    }
  }

 private:
  // Once the program has gone, its unreaped children are reaped by another and their ids may be
  // taken again: a process under the id that started at another time is someone else, and so is
  // the group of that id (a group's id is never handed out while the group has members).
  static bool taken_again(pid_t pid, const Told& told) {
    const auto now = read_process(static_cast<std::uint32_t>(pid));
    return now && (told.started == 0 || now->started != told.started);
  }
  static bool child_running(const Told& told) {
    pollfd exited{told.pidfd.get(), POLLIN, 0};
    return told.pidfd && ::poll(&exited, 1, 0) == 0;
  }
  std::vector<ProcessRecord> session_of(pid_t pid, const Told& told) const {
    if (told.grouping != Grouping::new_session || told.started == 0) return {};
    return Job(static_cast<std::uint32_t>(pid), told.started, 0).processes();
  }

  void signal_all(int signal) {
    for (const auto& [pid, told] : told_) {
      if (told.pidfd) (void)send_pidfd_signal(told.pidfd.get(), signal);
      if (told.grouping == Grouping::same || taken_again(pid, told)) continue;
      (void)::killpg(pid, signal);
      for (const ProcessRecord& member : session_of(pid, told))
        if (auto handle = ProcessHandle::open(member.pid, member.started)) handle->signal(signal);
    }
  }

  bool any_left() const {
    for (const auto& [pid, told] : told_) {
      if (child_running(told)) return true;
      if (told.grouping == Grouping::same || taken_again(pid, told)) continue;
      if (::killpg(pid, 0) == 0 || !session_of(pid, told).empty()) return true;
    }
    return false;
  }

  std::map<pid_t, Told> told_;
};

// Reads one note; false once the program's end has closed.
bool receive(int socket, Note& note, UniqueFd& pidfd) {
  for (;;) {
    iovec part{&note, sizeof note};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pidfd.reset();
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
      pidfd.reset(fd);
    }
    if (n == static_cast<ssize_t>(sizeof note)) return true;
  }
}

// Every signal whose default is to end the process (or to stop it, from a terminal) is ignored:
// only SIGKILL, which nothing can turn aside, ends the keeper, and SIGSTOP only stops it. A fault
// of its own still ends it, as the system raises those whatever they are set to.
void ignore_every_ending_signal() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || signal == SIGCHLD || signal == SIGCONT || signal == SIGURG ||
        signal == SIGWINCH)
      continue;
    if (::signal(signal, SIG_IGN) != SIG_ERR || errno != EINVAL) continue;
#if defined(__x86_64__) || defined(__aarch64__)
    // The C library keeps the first real-time signals for its threads and refuses to set them, but
    // sent from outside they end a process as any other. The keeper has no thread that needs them.
    struct {
      void (*handler)(int);
      unsigned long flags;
      void (*restorer)();
      std::uint64_t mask;
    } ignored{SIG_IGN, 0, nullptr, 0};
    (void)::syscall(SYS_rt_sigaction, signal, &ignored, nullptr, sizeof ignored.mask);
#endif
  }
}

// The keeper's whole life, in the forked copy or in the program's file started again: it never
// returns into the program's code.
[[noreturn]] void keep(int socket, std::chrono::milliseconds grace) {
  (void)::prctl(PR_SET_NAME, "morvik-keeper");
  // Out of the program's session and group: a hang-up or Ctrl+C of its terminal, or a signal to
  // its group, does not reach the keeper.
  (void)::setsid();
  ignore_every_ending_signal();
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Only the socket is kept: a copy of the program's output or of any other descriptor would keep
  // its reader waiting for the keeper.
  const int kept = ::fcntl(socket, F_DUPFD_CLOEXEC, 10);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) (void)::dup2(null, fd);
  (void)::dup2(kept, 3);
  (void)::close_range(4, ~0U, 0);
  // Nor does it hold the folder the program was started in.
  (void)!::chdir("/");

  Keeper keeper;
  Note note;
  UniqueFd pidfd;
  while (receive(3, note, pidfd)) {
    if (note.what == Note::What::started)
      keeper.started(note.pid, note.grouping, std::move(pidfd));
    else
      keeper.let_go(note.pid);
  }
  keeper.end_all(grace);
  ::_exit(0);
}

// The argument that makes the program's own file a keeper, its socket at descriptor 3: how a
// keeper is started again once the program runs threads, which a fork must not copy.
constexpr std::string_view k_keeper_argument = "--morvik-keeper-on-descriptor-3";

// Runs before anything else of a program started as a keeper (before the program's own statics
// too): the rest of the program never runs in it. glibc hands the program's arguments to the
// functions that start it.
__attribute__((constructor(101))) void keep_when_asked(int argc, char** argv, char**) {
  if (argc != 3 || argv[1] != k_keeper_argument) return;
  long long grace_ms = 0;
  const std::string_view grace(argv[2]);
  (void)std::from_chars(grace.data(), grace.data() + grace.size(), grace_ms);
  keep(3, std::chrono::milliseconds(grace_ms));
}

// Starts a keeper from the program's own file, its end of a new socket at descriptor 3, and
// answers the program's end and the keeper's id.
std::expected<std::pair<UniqueFd, pid_t>, std::error_code> start_keeper_again(std::chrono::milliseconds grace) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return std::unexpected(std::error_code(errno, std::system_category()));
  UniqueFd program_end(ends[0]);
  UniqueFd keeper_end(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  (void)::posix_spawn_file_actions_adddup2(&actions, keeper_end.get(), 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  (void)::posix_spawnattr_setsigmask(&attributes, &none);
  (void)::posix_spawnattr_setsigdefault(&attributes, &all);
  (void)::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string argument(k_keeper_argument);
  const std::string grace_text = std::to_string(grace.count());
  char name[] = "morvik-keeper";
  char* const argv[] = {name, const_cast<char*>(argument.c_str()), const_cast<char*>(grace_text.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::unexpected(std::error_code(failed, std::system_category()));
  return std::pair(std::move(program_end), pid);
}

// How a keeper that has gone ended, once reaped (it is this program's child).
std::string how_it_ended(pid_t keeper) {
  int status = 0;
  pid_t reaped = 0;
  for (int tries = 0; tries < 100 && (reaped = ::waitpid(keeper, &status, WNOHANG)) == 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (reaped != keeper) return "it closed its end";
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return "killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status)));
  }
  return "it exited with code " + std::to_string(WEXITSTATUS(status));
}

// Watches the program's end of the socket, which closes when the keeper ends; then starts another
// and tells it every child still told. Runs for the program's life.
void watch_keeper() {
  ProgramSide& side = program_side();
  for (;;) {
    int socket = -1;
    pid_t keeper = -1;
    {
      const std::lock_guard lock(side.mutex);
      socket = side.socket;
      keeper = side.keeper;
    }
    if (socket < 0) return;
    // The keeper never writes: the socket wakes only when its end closes.
    pollfd closed{socket, POLLRDHUP, 0};
    if (::poll(&closed, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const std::string how = how_it_ended(keeper);
    std::string sentence;
    {
      const std::lock_guard lock(side.mutex);
      auto again = start_keeper_again(side.grace);
      ::close(side.socket);
      side.socket = -1;
      if (!again) {
        side.keeper = -1;
        sentence = "The keeper, which ends the sessions' programs however Morvik ends, ended (" + how +
                   "), and another could not be started (" + again.error().message() +
                   "): nothing will end the sessions if Morvik is killed.";
      } else {
        side.socket = again->first.release();
        side.keeper = again->second;
        for (const auto& [pid, child] : side.told)
          send_note_locked(side.socket, {Note::What::started, pid, child.first}, child.second.get());
        const std::size_t n = side.told.size();
        sentence = "The keeper, which ends the sessions' programs however Morvik ends, ended (" + how +
                   "); another took over" +
                   (n == 0   ? std::string(".")
                    : n == 1 ? std::string(" the program Morvik started that still runs.")
                             : " the " + std::to_string(n) + " programs Morvik started that still run.");
      }
    }
    if (side.tell) side.tell(sentence);
  }
}

}  // namespace

std::error_code start_keeper(std::chrono::milliseconds grace, KeeperTell tell) {
  ProgramSide& side = program_side();
  {
    const std::lock_guard lock(side.mutex);
    if (side.socket >= 0) return {EBUSY, std::system_category()};
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return {errno, std::system_category()};
  UniqueFd program_end(ends[0]);
  UniqueFd keeper_end(ends[1]);
  const pid_t pid = ::fork();
  if (pid < 0) return {errno, std::system_category()};
  if (pid == 0) {
    program_end.reset();
    keep(keeper_end.get(), grace);
  }
  {
    const std::lock_guard lock(side.mutex);
    side.socket = program_end.release();
    side.keeper = pid;
    side.grace = grace;
    side.tell = std::move(tell);
  }
  try {
    std::thread([] {
      (void)::prctl(PR_SET_NAME, "keeper-watch");
      watch_keeper();
    }).detach();
  } catch (const std::system_error&) {
    // Without the watch the keeper still does its work; only one that goes is not replaced.
  }
  return {};
}

void keeper_note_started(pid_t pid, Grouping grouping, int pidfd) {
  ProgramSide& side = program_side();
  const std::lock_guard lock(side.mutex);
  if (side.socket < 0) return;
  side.told[pid] = {grouping, UniqueFd(pidfd >= 0 ? ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1)};
  send_note_locked(side.socket, {Note::What::started, pid, grouping}, pidfd);
}

void keeper_note_let_go(pid_t pid) {
  ProgramSide& side = program_side();
  const std::lock_guard lock(side.mutex);
  if (side.socket < 0) return;
  side.told.erase(pid);
  send_note_locked(side.socket, {Note::What::let_go, pid, Grouping::same}, -1);
}

pid_t keeper_pid() {
  ProgramSide& side = program_side();
  const std::lock_guard lock(side.mutex);
  return side.keeper;
}

}  // namespace morvik::platform
