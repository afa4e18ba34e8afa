#pragma once
// Who holds a TCP connection on this machine: the IPv4 connection table with the process that owns
// each end, read from /proc/net/tcp and the processes' open files. Safe from any thread; every call
// reads afresh and shares nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace morvik::platform {

// The process that holds the IPv4 connection whose local port is `local_port` and whose remote port
// is `remote_port` (addresses are not compared; the first such row of the table counts). The
// processes in `likely` are searched first, so a caller that knows its usual suspects pays for
// only their open files.
//
// Answers none when no such connection is listed. Fails with a sentence when the table cannot be
// read ("the system would not list its connections (…)") or when the connection is listed but no
// process that can be seen holds it ("no process that can be seen holds the connection from port
// {local} to {remote}").
std::expected<std::optional<std::uint32_t>, std::string> tcp_connection_owner(
    std::uint16_t local_port, std::uint16_t remote_port, std::span<const std::uint32_t> likely = {});

}  // namespace morvik::platform
