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

}  // namespace morvik::crypto
