#include "platform/detached.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik::platform {
namespace {

// Reaps the children handed to it as they end. Its one thread sleeps until a child's exit
// descriptor or its own wake-up descriptor turns readable; a child without an exit descriptor
// (an old kernel) is looked at every 100 ms.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper reaper;
    return reaper;
  }

  void adopt(pid_t pid, UniqueFd exit_fd) {
    {
      std::lock_guard lock(mutex_);
      children_.push_back({pid, std::move(exit_fd)});
    }
    wake();
  }

  ~Reaper() {
    thread_.request_stop();
    wake();
  }

 private:
  struct Adopted {
    pid_t pid;
    UniqueFd exit_fd;
  };

  Reaper() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }

  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_.get(), &one, sizeof one);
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
        for (const Adopted& child : children_) {
          if (child.exit_fd)
            fds.push_back({child.exit_fd.get(), POLLIN, 0});
          else
            any_without_fd = true;
        }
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
  std::jthread thread_;  // last: it stops and joins before the members it uses go
};

}  // namespace

std::expected<pid_t, std::error_code> start_detached(Command command) {
  command.grouping = Grouping::new_session;
  auto started = spawn(command);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = started->pid_;
  Reaper::instance().adopt(pid, std::move(started->pidfd_));
  started->reaped();  // off the running list: a detached program outlives this one
  started->forget();  // the reaper owns it now: no kill, no wait when this handle goes
  return pid;
}

}  // namespace morvik::platform
