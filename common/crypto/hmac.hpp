#pragma once
// Keyed digests and the operating system's random source.

#include <optional>
#include <string>
#include <string_view>

namespace morvik::crypto {

// HMAC-SHA256 of `message` under `key`, as 64 lower-case hexadecimal digits. Never fails.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// `count` bytes from the operating system's random source, or nothing when it fails.
std::optional<std::string> random_bytes(std::size_t count);

// `bytes` as lower-case hexadecimal digits.
std::string to_hex(std::string_view bytes);

// Whether `a` and `b` hold the same bytes, in a time that depends on their lengths only (for
// comparing a secret with what a peer sent).
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace morvik::crypto
