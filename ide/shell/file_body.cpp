/*
 * Closes the descriptor it holds and reads it to its end from the current position, retrying a
 * read that a signal interrupted.
 */
#include <unistd.h>

#include <cerrno>

#include "ide/shell/shell.hpp"

namespace morvik::ide::shell {

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

std::string FileBody::read_all() {
  std::string out;
  if (fd_ < 0) return out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  return out;
}

}  // namespace morvik::ide::shell
