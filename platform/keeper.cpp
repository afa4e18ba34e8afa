#include "platform/keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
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

// The program's end of the socket; -1 while no keeper runs.
std::atomic<int> g_keeper{-1};
std::atomic<pid_t> g_keeper_pid{-1};

void send_note(const Note& note, int pidfd) {
  const int socket = g_keeper.load(std::memory_order_relaxed);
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
  // A keeper that has gone (killed by hand) leaves nothing to tell, and one that takes no note for
  // a second (stopped by hand) must not hold up every start: the note is dropped then. A let-go note
  // lost this way does no harm: the keeper checks a process is still the one it was told of.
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

// The keeper's whole life, in the forked copy: it never returns into the program's code.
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

}  // namespace

std::error_code start_keeper(std::chrono::milliseconds grace) {
  if (g_keeper.load() >= 0) return {EBUSY, std::system_category()};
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
  g_keeper.store(program_end.release());
  g_keeper_pid.store(pid);
  return {};
}

void keeper_note_started(pid_t pid, Grouping grouping, int pidfd) {
  send_note({Note::What::started, pid, grouping}, pidfd);
}

void keeper_note_let_go(pid_t pid) { send_note({Note::What::let_go, pid, Grouping::same}, -1); }

pid_t keeper_pid() { return g_keeper_pid.load(); }

}  // namespace morvik::platform
