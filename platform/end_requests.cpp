#include "platform/end_requests.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace morvik::platform {
namespace {

constexpr std::array k_end_signals{SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end while an EndRequests listens; -1 otherwise.
std::atomic<int> g_signal_pipe{-1};

extern "C" void note_end_signal(int signal) {
  const int saved = errno;
  const int fd = g_signal_pipe.load(std::memory_order_relaxed);
  // A full pipe already holds requests enough: this one may be dropped.
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

// What each signal did before the handler was put in its place.
std::array<struct sigaction, k_end_signals.size()> g_before{};

// A signal the program was started ignoring (`nohup` ignores SIGHUP, a shell's background job
// SIGINT) stays ignored.
void install_handler() {
  struct sigaction action {};
  action.sa_handler = &note_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < k_end_signals.size(); ++i) {
    ::sigaction(k_end_signals[i], nullptr, &g_before[i]);
    if (g_before[i].sa_handler != SIG_IGN) ::sigaction(k_end_signals[i], &action, nullptr);
  }
}

void restore_dispositions() {
  for (std::size_t i = 0; i < k_end_signals.size(); ++i) ::sigaction(k_end_signals[i], &g_before[i], nullptr);
}

}  // namespace

std::expected<std::unique_ptr<EndRequests>, std::error_code> EndRequests::listen(std::function<void(int)> on_request) {
  if (g_signal_pipe.load() >= 0) return std::unexpected(std::error_code(EBUSY, std::system_category()));
  auto pipe = make_pipe();
  if (!pipe) return std::unexpected(pipe.error());
  // The handler never waits on a full pipe.
  if (::fcntl(pipe->write.get(), F_SETFL, O_NONBLOCK) != 0)
    return std::unexpected(std::error_code(errno, std::system_category()));
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) return std::unexpected(std::error_code(errno, std::system_category()));
  std::unique_ptr<EndRequests> requests(new EndRequests(std::move(*pipe), std::move(stop)));
  requests->listen_on(std::move(on_request));
  g_signal_pipe.store(requests->signals_.write.get());
  install_handler();
  return requests;
}

void EndRequests::listen_on(std::function<void(int)> on_request) {
  thread_ = std::thread([this, on_request = std::move(on_request)] {
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{signals_.read.get(), POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      unsigned char signal = 0;
      const ssize_t n = ::read(signals_.read.get(), &signal, 1);
      if (n == 1) on_request(signal);
    }
  });
}

EndRequests::~EndRequests() {
  restore_dispositions();
  g_signal_pipe.store(-1);
  const std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

}  // namespace morvik::platform
