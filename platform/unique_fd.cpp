#include "platform/unique_fd.hpp"

#include <fcntl.h>

#include <cerrno>

namespace morvik::platform {

std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace morvik::platform
