#pragma once
// The SHA-256 digest of the engine's own program file, remembered across runs. Hashing the whole
// file is most of a small request's time, so each digest is kept in a small file of the person's
// own cache folder beside what proves the program file unchanged since: its device, inode, size and
// its modification and change times to the nanosecond (the change time is set by the system on
// every change and cannot be set back). An entry that is malformed, or whose proof does not match
// the file, is ignored and the file hashed again; the cache file is read only when it is a regular
// file of this user's, never through a link.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/known_folders.hpp"

namespace morvik::engine {

// The digest of the file at `program` as 64 lower-case hexadecimal digits, taken from `cache` when
// an entry there proves it, else computed and, when `cache` is given, remembered there. The file
// must be one that cannot shrink while it is read (a running program's own). Fails with the
// system's sentence when the file cannot be opened or read; a cache that cannot be read or written
// only costs the hash.
std::expected<std::string, std::string> remembered_program_digest(const std::filesystem::path& program,
                                                                  const std::optional<std::filesystem::path>& cache);

// The cache file of program digests in the person's cache folder, none when there is none.
std::optional<std::filesystem::path> program_digest_cache(const platform::EnvReader& env);

}  // namespace morvik::engine
