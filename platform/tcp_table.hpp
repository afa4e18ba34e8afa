#pragma once
// Who holds a TCP connection on this machine: the socket of an IPv4 connection, from the kernel's
// socket diagnostics or /proc/net/tcp, and the process that holds it, from the processes' open
// files. Safe from any thread; every call reads afresh and shares nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace morvik::platform {

// One end of a connection as seen from its holder: its own port and address, and the other end's.
// Addresses are IPv4 in network byte order.
struct TcpEnds {
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::optional<std::uint32_t> local_address;
  std::optional<std::uint32_t> remote_address;
};

// A TCP socket as the kernel knows it: its inode, which its holders' open files name, and, when the
// kernel's socket diagnostics answered, its cookie, which no other socket has while the system runs.
struct TcpSocket {
  std::uint64_t inode = 0;
  std::optional<std::uint64_t> cookie;
};

// The socket of the IPv4 connection of `ends`. When both addresses are known the kernel is asked
// for that one connection, which costs the same however many connections the machine has;
// otherwise, or when the kernel will not answer that question, the first row of /proc/net/tcp with
// both ports is taken (addresses not compared; no cookie then). None when no such connection
// exists; fails with a sentence when the table cannot be read ("the system would not list its
// connections (…)").
std::expected<std::optional<TcpSocket>, std::string> tcp_connection_socket(const TcpEnds& ends);

// Whether the process has the socket among its open files: one look at each of them.
bool process_holds_socket(std::uint32_t pid, const TcpSocket& socket);

// The process that holds the socket: those in `likely` are looked at first, so a caller that knows
// its usual suspects pays for only their open files, then every process that can be seen. None
// when no such process holds it.
std::optional<std::uint32_t> tcp_socket_owner(const TcpSocket& socket, std::span<const std::uint32_t> likely = {});

}  // namespace morvik::platform
