#pragma once
// Who holds a TCP connection on this machine: the IPv4 connection with the process that owns it,
// from the kernel's socket diagnostics or /proc/net/tcp, and the processes' open files. Safe from
// any thread; every call reads afresh and shares nothing.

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

// The process that holds the IPv4 connection of `ends`. When both addresses are known the kernel
// is asked for that one connection, which costs the same however many connections the machine has;
// otherwise, or when the kernel will not answer that question, the first row of /proc/net/tcp with
// both ports is taken (addresses not compared). The processes in `likely` are searched first, so
// a caller that knows its usual suspects pays for only their open files.
//
// Answers none when no such connection exists. Fails with a sentence when the table cannot be read
// ("the system would not list its connections (…)") or when the connection exists but no process
// that can be seen holds it ("no process that can be seen holds the connection from port {local}
// to {remote}").
std::expected<std::optional<std::uint32_t>, std::string> tcp_connection_owner(
    const TcpEnds& ends, std::span<const std::uint32_t> likely = {});

// The same by ports alone.
inline std::expected<std::optional<std::uint32_t>, std::string> tcp_connection_owner(
    std::uint16_t local_port, std::uint16_t remote_port, std::span<const std::uint32_t> likely = {}) {
  return tcp_connection_owner(TcpEnds{local_port, remote_port, std::nullopt, std::nullopt}, likely);
}

}  // namespace morvik::platform
