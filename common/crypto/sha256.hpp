#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::crypto {

// The digest of `bytes`. Never fails.
std::string sha256_hex(std::string_view bytes);

// The digest of the whole file at `path`, read in pieces so a large file is never held in memory.
// Fails with the system's sentence ("No such file or directory (os error 2)") when the file cannot
// be opened or read.
std::expected<std::string, std::string> sha256_file_hex(const std::filesystem::path& path);

}  // namespace morvik::crypto
