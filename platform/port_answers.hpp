#pragma once
// Whether anything accepts TCP connections at a host and port: connect, then close at once.

#include <chrono>
#include <cstdint>
#include <string>

namespace morvik::platform {

// Resolves `host` and tries each of its addresses in turn, each for at most `each`; true as soon as
// one connection is opened. A name that does not resolve, no address that accepts, or a time of 0
// (or less) gives false.
// Blocks the calling thread (name resolution included).
bool port_answers(const std::string& host, std::uint16_t port, std::chrono::milliseconds each);

}  // namespace morvik::platform
