#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace morvik::platform {

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::expected<void, std::error_code> write_all_fd(int fd, std::string_view bytes) {
  // SIGPIPE is held back on this thread while it writes; one raised by a broken pipe is taken off
  // again before the mask is restored, so only the EPIPE answer remains.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  std::error_code error;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::error_code(errno, std::system_category());
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error.value() == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error) return std::unexpected(error);
  return {};
}

}  // namespace morvik::platform
