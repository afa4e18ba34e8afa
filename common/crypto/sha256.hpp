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

// The digest of a file that cannot shrink while it is read, such as a running program's own file
// (the system refuses to open it for writing), read through a mapping of it rather than copied
// out piece by piece. A file cut short while mapped would end the process: give no other file.
// Fails as sha256_file_hex does.
std::expected<std::string, std::string> sha256_fixed_file_hex(const std::filesystem::path& path);

// The same for a file already open as `fd`, which stays open.
std::expected<std::string, std::string> sha256_fixed_fd_hex(int fd);

// Starts OpenSSL without reading the system's OpenSSL configuration file. A program that uses it
// only for digests and signatures, whose results the configuration does not change, calls this
// first, before anything else uses OpenSSL, and is spared reading it on every run.
void start_without_system_configuration();

}  // namespace morvik::crypto
