/*
 * Finds the kernel socket behind an IPv4 TCP connection and then a process that has it open. With
 * both addresses given, one netlink request asks for the exact connection; an error there leads on
 * to a scan of /proc/net/tcp by ports alone. Both ways yield an inode, and the netlink one a
 * cookie as well. The inode is turned into the text "socket:[inode]", which is compared with the
 * links under /proc/PID/fd to find a holder.
 */
#include "platform/tcp_table.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/text/os_error.hpp"

namespace morvik::platform {
namespace {

// The whole of a /proc file, or the errno that kept it from being read.
std::expected<std::string, int> read_proc_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read loses nothing, so the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may overwrite errno, so the cause of the failure is kept first.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Takes the next space-separated field off the front of `line`, which is shortened for the caller.
// Runs of spaces count as one separator, and an exhausted line gives an empty field.
std::string_view next_field(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // The last field has no space after it; find() then gives npos, which the minimum turns into the
  // rest of the line.
  const auto end = std::min(line.find(' '), line.size());
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// The port of an "ADDRESS:PORT" field of the table, the port in hexadecimal.
std::optional<std::uint16_t> port_of(std::string_view field) {
  // For "0100007F:1F90" the digits after the colon are 1F90, which is port 8080.
  const auto colon = field.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::uint16_t port = 0;
  const auto* first = field.data() + colon + 1;
  const auto [end, ec] = std::from_chars(first, field.data() + field.size(), port, 16);
  // The digits must fill the rest of the field: an empty port, a stray character or a value above
  // FFFF gives none.
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return port;
}

// The socket of the first row from `local_port` to `remote_port`, or none.
std::optional<TcpSocket> listed_socket(std::string_view table, std::uint16_t local_port, std::uint16_t remote_port) {
  bool header = true;
  while (!table.empty()) {
    const auto end = std::min(table.find('\n'), table.size());
    std::string_view line = table.substr(0, end);
    // Steps past the newline as well; the clamp keeps a last row without one from running beyond
    // the end.
    table.remove_prefix(std::min(end + 1, table.size()));
    if (header) {
      header = false;
      continue;
    }
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    next_field(line);
    const auto local = port_of(next_field(line));
    const auto remote = port_of(next_field(line));
    // A field that could not be read is an empty optional, which equals no port, so a malformed
    // row is passed over.
    if (local != local_port || remote != remote_port) continue;
    // The six fields between the remote address and the inode are st, the queues, the timer,
    // retrnsmt, uid and timeout.
    for (int skip = 0; skip < 6; ++skip) next_field(line);
    const std::string_view field = next_field(line);
    std::uint64_t inode = 0;
    const auto read = std::from_chars(field.data(), field.data() + field.size(), inode);
    // A matching row with no usable inode ends the search with none; later rows are not tried.
    if (read.ec != std::errc() || read.ptr != field.data() + field.size() || inode == 0) return std::nullopt;
    return TcpSocket{inode, std::nullopt};
  }
  return std::nullopt;
}

// Whether one of the process's open files is the socket "socket:[inode]".
bool holds_socket(std::uint32_t pid, std::string_view wanted) {
  char folder[32];
  // The longest result, "/proc/4294967295/fd", has 19 characters and fits.
  std::snprintf(folder, sizeof folder, "/proc/%u/fd", pid);
  DIR* dir = ::opendir(folder);
  // A process that has ended, or whose descriptors may not be listed, counts as not holding the
  // socket.
  if (dir == nullptr) return false;
  bool found = false;
  char path[320];
  char target[64];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
    const ssize_t n = ::readlink(path, target, sizeof target);
    if (n <= 0) continue;
    // readlink() writes no terminator, so the length it returned bounds the text. A longer target
    // cut at 64 bytes cannot match, since "socket:[", at most 20 digits and "]" make 29.
    if (std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Asks the kernel's socket diagnostics for the one connection; none when it does not exist, and
// the errno when the question could not be asked or answered.
std::expected<std::optional<TcpSocket>, int> diagnosed_socket(const TcpEnds& ends) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::unexpected(errno);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  // Every state bit is set, so the request leaves out no connection for its state.
  ask.request.idiag_states = ~0u;
  ask.request.id.idiag_sport = htons(ends.local_port);
  ask.request.id.idiag_dport = htons(ends.remote_port);
  ask.request.id.idiag_src[0] = *ends.local_address;
  ask.request.id.idiag_dst[0] = *ends.remote_address;
  // Both halves say that the cookie is not known, so the kernel matches on addresses and ports
  // alone.
  ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  alignas(nlmsghdr) char answer[8192];
  ssize_t n;
  do n = ::recv(fd, answer, sizeof answer, 0);
  while (n < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (n < 0) return std::unexpected(error);
  for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      // The kernel sends the errno negated. ENOENT is an answer, that there is no such connection,
      // and not a failure.
      const int code = -reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
      if (code == ENOENT) return std::optional<TcpSocket>();
      return std::unexpected(code);
    }
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      const auto* message = reinterpret_cast<inet_diag_msg*>(NLMSG_DATA(h));
      if (message->idiag_inode == 0) return std::optional<TcpSocket>();
      // The cookie comes as two 32-bit halves, the low one first: {1, 2} becomes 0x200000001.
      const std::uint64_t cookie = message->id.idiag_cookie[0] | (std::uint64_t{message->id.idiag_cookie[1]} << 32);
      return std::optional<TcpSocket>(TcpSocket{message->idiag_inode, cookie});
    }
  }
  return std::unexpected(EPROTO);
}

// The text must be exactly what a descriptor's link in /proc reads, for example "socket:[12345]".
std::string socket_name(const TcpSocket& socket) { return "socket:[" + std::to_string(socket.inode) + "]"; }

}  // namespace

std::expected<std::optional<TcpSocket>, std::string> tcp_connection_socket(const TcpEnds& ends) {
  // diagnosed_socket() dereferences both addresses unchecked, so it may be called only under this
  // condition.
  if (ends.local_address && ends.remote_address) {
    // An answer of none is final too; only an error falls through to the table.
    if (auto diagnosed = diagnosed_socket(ends)) return *diagnosed;
  }
  auto table = read_proc_file("/proc/net/tcp");
  if (!table) {
    return std::unexpected("the system would not list its connections (" + text::os_error_text(table.error()) + ")");
  }
  return listed_socket(*table, ends.local_port, ends.remote_port);
}

bool process_holds_socket(std::uint32_t pid, const TcpSocket& socket) { return holds_socket(pid, socket_name(socket)); }

std::optional<std::uint32_t> tcp_socket_owner(const TcpSocket& socket, std::span<const std::uint32_t> likely) {
  const std::string wanted = socket_name(socket);
  for (const std::uint32_t pid : likely) {
    if (holds_socket(pid, wanted)) return pid;
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<std::uint32_t> owner;
  while (const dirent* entry = ::readdir(proc)) {
    std::uint32_t pid = 0;
    const std::string_view name = entry->d_name;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only names that are numbers throughout are processes; "self" and "meminfo" are passed over.
    if (ec != std::errc() || end != name.data() + name.size()) continue;
    // Several processes can share one socket, after a fork for example; the first one found is the
    // answer.
    if (holds_socket(pid, wanted)) {
      owner = pid;
      break;
    }
  }
  ::closedir(proc);
  return owner;
}

}  // namespace morvik::platform
