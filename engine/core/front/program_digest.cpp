#include "engine/core/front/program_digest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "common/crypto/sha256.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"

namespace morvik::engine {
namespace {

// A cache file holds a handful of lines, one per program file lately asked about (the builds and
// the installed program of one person); an oversized one is not read.
constexpr std::size_t k_kept_entries = 8;
constexpr off_t k_largest_cache = 4096;
// A file changed within this long before its hash began could have been changed again, by the same
// size, within the same tick of the file system's clock, leaving the same proof on other bytes:
// such a digest is used but not remembered.
constexpr std::int64_t k_settled_ns = 100'000'000;

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What proves a file unchanged, as the cache writes it: "device inode size mtime ctime".
std::string proof_of(const struct stat& info) {
  return std::to_string(static_cast<std::uint64_t>(info.st_dev)) + ' ' +
         std::to_string(static_cast<std::uint64_t>(info.st_ino)) + ' ' +
         std::to_string(static_cast<std::int64_t>(info.st_size)) + ' ' + std::to_string(nanoseconds(info.st_mtim)) +
         ' ' + std::to_string(nanoseconds(info.st_ctim));
}

bool is_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The cache's lines, or none when it is missing, not a regular file of this user's, a link, or too
// large. Lines are not judged here.
std::vector<std::string> cache_lines(const std::filesystem::path& cache) {
  const int fd = ::open(cache.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  std::vector<std::string> lines;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      info.st_size <= k_largest_cache) {
    std::array<char, k_largest_cache + 1> buffer;
    std::size_t filled = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
      if (filled == buffer.size()) break;
    }
    if (filled <= static_cast<std::size_t>(k_largest_cache)) {
      std::string_view text(buffer.data(), filled);
      while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) break;  // a last line cut short is no entry
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
      }
    }
  }
  ::close(fd);
  return lines;
}

// The digest a well-formed line gives for `proof`, none otherwise.
std::optional<std::string> digest_in(std::string_view line, std::string_view proof) {
  if (line.size() != proof.size() + 1 + 64 || !line.starts_with(proof) || line[proof.size()] != ' ')
    return std::nullopt;
  const std::string_view digest = line.substr(proof.size() + 1);
  if (!is_digest(digest)) return std::nullopt;
  return std::string(digest);
}

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) && nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

void remember(const std::filesystem::path& cache, const std::vector<std::string>& old_lines, const struct stat& info,
              const std::string& digest) {
  const std::string same_file = std::to_string(static_cast<std::uint64_t>(info.st_dev)) + ' ' +
                                std::to_string(static_cast<std::uint64_t>(info.st_ino)) + ' ';
  std::string text = proof_of(info) + ' ' + digest + '\n';
  std::size_t kept = 1;
  for (const std::string& line : old_lines) {
    if (kept == k_kept_entries) break;
    // An older entry of the same file can never match again; a malformed line is dropped.
    if (line.starts_with(same_file) || line.size() < 66 || !is_digest(std::string_view(line).substr(line.size() - 64)))
      continue;
    text += line;
    text += '\n';
    ++kept;
  }
  // A cache that cannot be written only costs the next run the hash again.
  (void)morvik::fs::write_file_atomic(cache, text, {.temp_suffix = "part", .keep_extension = true, .mode = 0600});
}

}  // namespace

std::expected<std::string, std::string> remembered_program_digest(const std::filesystem::path& program,
                                                                  const std::optional<std::filesystem::path>& cache) {
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(text::os_error_text(errno));
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(text::os_error_text(code));
  }
  std::vector<std::string> lines;
  if (cache) {
    lines = cache_lines(*cache);
    const std::string proof = proof_of(before);
    for (const std::string& line : lines)
      if (auto digest = digest_in(line, proof)) {
        ::close(fd);
        return *digest;
      }
  }
  struct timespec started {};
  ::clock_gettime(CLOCK_REALTIME, &started);
  auto digest = crypto::sha256_fixed_fd_hex(fd);
  struct stat after {};
  const bool unchanged = ::fstat(fd, &after) == 0 && same_file_state(before, after);
  ::close(fd);
  if (digest && cache && unchanged && nanoseconds(started) - nanoseconds(before.st_ctim) > k_settled_ns)
    remember(*cache, lines, before, *digest);
  return digest;
}

std::optional<std::filesystem::path> program_digest_cache(const platform::EnvReader& env) {
  auto folder = platform::cache_folder(env);
  if (!folder) return std::nullopt;
  return *folder / "morvik" / "program-digests";
}

}  // namespace morvik::engine
