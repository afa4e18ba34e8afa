#pragma once
// An owned file descriptor, closed when the owner goes. Move-only; not shared between threads
// without the owner's own coordination.

#include <unistd.h>

#include <expected>
#include <string_view>
#include <system_error>
#include <utility>

namespace morvik::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A new pipe; both ends are closed on exec, so no child started later inherits them by accident.
std::expected<Pipe, std::error_code> make_pipe();

// Writes all of `bytes` to the descriptor, retrying interrupted and partial writes. A pipe whose
// reader has gone fails with EPIPE instead of ending the program with SIGPIPE.
std::expected<void, std::error_code> write_all_fd(int fd, std::string_view bytes);

}  // namespace morvik::platform
