/*
 * Resolves the host, then tries its addresses one after another with non-blocking connects, so
 * that poll rather than the system's own connect timeout bounds each wait. With 200 ms each, three
 * silent addresses can take some 600 ms, besides the name lookup.
 */
#include "platform/port_answers.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace morvik::platform {
namespace {

bool connects(const addrinfo& address, std::chrono::milliseconds each) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return false;
  bool opened = false;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
    opened = true;
  } else if (errno == EINPROGRESS) {
    pollfd wait{.fd = fd, .events = POLLOUT, .revents = 0};
    int ready = 0;
    do ready = ::poll(&wait, 1, static_cast<int>(each.count()));
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    // Readiness only says that the attempt is over, and a refused connection is reported too;
    // SO_ERROR tells the outcome. A `ready` of 0 means the time ran out.
    opened = ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return opened;
}

}  // namespace

bool port_answers(const std::string& host, std::uint16_t port, std::chrono::milliseconds each) {
  // No time to connect in is a failed attempt, even where the connection would open at once.
  if (each.count() <= 0) return false;
  addrinfo hints{};
  // Accepts IPv4 and IPv6 addresses alike.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool opened = false;
  for (const addrinfo* address = found; address != nullptr && !opened; address = address->ai_next)
    opened = connects(*address, each);
  ::freeaddrinfo(found);
  return opened;
}

}  // namespace morvik::platform
