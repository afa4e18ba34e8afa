#include "platform/detached.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik::platform {

// Reaps the children handed to it as they end, and reads and drops what is still written to the
// pipes handed to it until their last writer has gone. Its one thread sleeps until a child's exit
// descriptor, a pipe or its own wake-up descriptor turns readable; a child without an exit
// descriptor (an old kernel) is looked at every 100 ms.
class DetachedReaper {
 public:
  static DetachedReaper& instance() {
    static DetachedReaper reaper;
    return reaper;
  }

  // Takes the child over: it is no longer killed nor waited for when `child` goes.
  void adopt(Child& child) {
    const pid_t pid = child.pid_;
    UniqueFd exit_fd = std::move(child.pidfd_);
    child.reaped();  // off the running list: a detached program outlives this one
    child.forget();
    {
      std::lock_guard lock(mutex_);
      children_.push_back({pid, std::move(exit_fd)});
    }
    wake();
  }

  // Reads `pipe` (made non-blocking here) until its end, dropping what comes.
  void drain(UniqueFd pipe) {
    const int flags = ::fcntl(pipe.get(), F_GETFL);
    if (flags >= 0) (void)::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK);
    {
      std::lock_guard lock(mutex_);
      drains_.push_back(std::move(pipe));
    }
    wake();
  }

  ~DetachedReaper() {
    thread_.request_stop();
    wake();
  }

 private:
  struct Adopted {
    pid_t pid;
    UniqueFd exit_fd;
  };

  DetachedReaper() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }

  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
  }

  // True once the pipe has no writer left (or cannot be read any more).
  static bool drained(int fd) {
    std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      return n == 0 || errno != EAGAIN;
    }
  }

  void run(const std::stop_token& stop) {
    pthread_setname_np(pthread_self(), "child-reaper");
    while (!stop.stop_requested()) {
      std::vector<pollfd> fds{{wake_fd_.get(), POLLIN, 0}};
      bool any_without_fd = false;
      {
        std::lock_guard lock(mutex_);
        std::erase_if(children_, [](const Adopted& child) {
          const pid_t r = ::waitpid(child.pid, nullptr, WNOHANG);
          return r == child.pid || (r < 0 && errno != EINTR);
        });
        std::erase_if(drains_, [](const UniqueFd& pipe) { return drained(pipe.get()); });
        for (const Adopted& child : children_) {
          if (child.exit_fd)
            fds.push_back({child.exit_fd.get(), POLLIN, 0});
          else
            any_without_fd = true;
        }
        for (const UniqueFd& pipe : drains_) fds.push_back({pipe.get(), POLLIN, 0});
      }
      (void)::poll(fds.data(), fds.size(), any_without_fd ? 100 : -1);
      std::uint64_t count;
      while (::read(wake_fd_.get(), &count, sizeof count) > 0) {
      }
    }
  }

  UniqueFd wake_fd_;
  std::mutex mutex_;
  std::vector<Adopted> children_;
  std::vector<UniqueFd> drains_;
  std::jthread thread_;  // last: it stops and joins before the members it uses go
};

std::expected<pid_t, std::error_code> start_detached(Command command) {
  command.grouping = Grouping::new_session;
  auto started = spawn(command);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = started->pid();
  DetachedReaper::instance().adopt(*started);
  return pid;
}

namespace {

constexpr std::size_t k_said_kept = 64 * 1024;

enum class Read { more, none_now, ended };

// Keeps the last `k_said_kept` bytes of `answer.said` once it holds `allowed` or more.
void keep_last_said(DetachedStart& answer, std::size_t allowed) {
  if (answer.said.size() < allowed || answer.said.size() <= k_said_kept) return;
  answer.said.erase(0, answer.said.size() - k_said_kept);
  answer.said_cut = true;
}

// Reads what the pipe holds now onto the end of `answer.said`, whose earlier bytes are dropped as it
// grows. They are dropped once it holds twice what is kept, so each byte is moved about once.
Read read_available(int fd, DetachedStart& answer) {
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      answer.said.append(buffer.data(), static_cast<std::size_t>(n));
      keep_last_said(answer, 2 * k_said_kept);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return Read::none_now;
    return Read::ended;
  }
}

}  // namespace

std::expected<DetachedStart, std::error_code> start_detached_watched(Command command, std::chrono::nanoseconds wait) {
  using Clock = std::chrono::steady_clock;
  command.grouping = Grouping::new_session;
  command.err = Stdio::pipe();
  auto started = spawn(command);
  if (!started) return std::unexpected(started.error());
  Child& child = *started;
  DetachedStart answer{.pid = child.pid(), .failed = std::nullopt, .said = {}, .said_cut = false};
  UniqueFd said = std::move(child.stderr_pipe());
  if (const int flags = ::fcntl(said.get(), F_GETFL); flags >= 0)
    (void)::fcntl(said.get(), F_SETFL, flags | O_NONBLOCK);

  const auto deadline = Clock::now() + wait;
  std::optional<int> ended;
  for (;;) {
    auto waited = child.try_wait();
    if (waited && *waited) {
      ended = **waited;
      break;
    }
    const auto left = deadline - Clock::now();
    if (!waited || left <= Clock::duration::zero()) break;
    std::vector<pollfd> fds;
    if (child.exit_fd() >= 0) fds.push_back({child.exit_fd(), POLLIN, 0});
    if (said) fds.push_back({said.get(), POLLIN, 0});
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (child.exit_fd() < 0) ms = std::min<decltype(ms)>(ms, 10);
    (void)::poll(fds.data(), fds.size(), static_cast<int>(ms));
    if (said && read_available(said.get(), answer) == Read::ended) said.reset();
  }
  // What it wrote before it ended is in the pipe; a program it started may hold the pipe still.
  if (said && read_available(said.get(), answer) == Read::ended) said.reset();
  keep_last_said(answer, 0);
  if (ended) {
    if (*ended != 0) answer.failed = *ended;
  } else {
    DetachedReaper::instance().adopt(child);
  }
  if (said) DetachedReaper::instance().drain(std::move(said));
  return answer;
}

}  // namespace morvik::platform
