/*
 * Opens files by relative path below a folder held as a descriptor, refusing paths that lead out
 * of it. A caller first gets the folder's descriptor, then passes it with each relative path; the
 * path is cleaned into parts and resolved either by the kernel in one call or part by part. Other
 * functions work on descriptors already open, finding their present path or reopening them for
 * reading. Failures come back as error codes, and one helper tells which of them mean that a path
 * or link was refused.
 */
#include "platform/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/fs/own_folder.hpp"
#include "platform/errno_error.hpp"

namespace morvik::platform {
namespace {

std::error_code error_of(int code) { return {code, std::generic_category()}; }

// The parts of `rel` worth opening: empty and "." parts dropped. Fails with EXDEV on ".." or an
// absolute path, which could only lead out.
std::expected<std::vector<std::string>, std::error_code> parts_of(std::string_view rel) {
  if (!rel.empty() && rel.front() == '/') return std::unexpected(error_of(EXDEV));
  std::vector<std::string> parts;
  // The bound includes the size itself, so an empty last piece ends the loop cleanly. "a//./b/"
  // gives "a" and "b"; an empty path gives no parts, which stands for the folder itself.
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    // Refused wherever it stands, so "a/../b" fails too although it would end up inside.
    if (part == "..") return std::unexpected(error_of(EXDEV));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::expected<UniqueFd, std::error_code> open_by_parts(const UniqueFd& folder, const std::vector<std::string>& parts,
                                                       int flags, mode_t mode) {
  if (parts.empty()) {
    UniqueFd self(::openat(folder.get(), ".", flags | O_CLOEXEC, mode));
    if (!self) return std::unexpected(errno_error());
    return self;
  }
  // Borrowed from the caller and not closed here; only the folders opened on the way belong to
  // `held`.
  int at = folder.get();
  UniqueFd held;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH with O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes the open fail on
    // it.
    UniqueFd next(::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(errno_error());
    // The assignment closes the previous folder, so it must come after the open that still used it
    // through `at`.
    held = std::move(next);
    at = held.get();
  }
  UniqueFd last(::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!last) return std::unexpected(errno_error());
  // O_PATH with O_NOFOLLOW opens a link itself instead of refusing it.
  if ((flags & O_PATH) != 0) {
    struct stat info {};
    if (::fstat(last.get(), &info) != 0) return std::unexpected(errno_error());
    // The same code an ordinary open with O_NOFOLLOW gives on a link, so callers see one error for
    // both.
    if (S_ISLNK(info.st_mode)) return std::unexpected(error_of(ELOOP));
  }
  return last;
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_folder(const std::filesystem::path& folder) {
  // The system call stops at the first null byte, so a longer name would silently open its shorter
  // beginning.
  if (folder.native().find('\0') != std::string::npos) return std::unexpected(error_of(EINVAL));
  // Below one of the program's own folders, no link on the way is followed, the folder's name
  // included.
  auto fd = fs::open_file(folder, O_PATH | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  // Ownership moves to the returned descriptor, leaving just one owner to close it.
  return UniqueFd(fd->release());
}

std::expected<UniqueFd, std::error_code> open_beneath(const UniqueFd& folder, std::string_view rel, int flags,
                                                      mode_t mode, BeneathWay way) {
  if (rel.find('\0') != std::string_view::npos) return std::unexpected(error_of(EINVAL));
  auto parts = parts_of(rel);
  if (!parts) return std::unexpected(parts.error());
  if (way == BeneathWay::best) {
    std::string joined;
    // Joined from the cleaned parts, so both ways resolve the same names.
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    if (joined.empty()) joined = ".";
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // Links are followed here as long as they stay beneath the folder, whereas the way by parts
    // refuses them.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    while (true) {
      const long fd = ::syscall(SYS_openat2, folder.get(), joined.c_str(), &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      // The kernel reports EAGAIN when a rename during the lookup keeps it from proving that the
      // path stayed beneath.
      if (errno == EINTR || errno == EAGAIN) continue;
      // Only a missing system call leads to the other way; a refusal such as EXDEV is final.
      if (errno != ENOSYS) return std::unexpected(errno_error());
      break;  // an older kernel: by parts
    }
  }
  return open_by_parts(folder, *parts, flags, mode);
}

std::expected<std::filesystem::path, std::error_code> descriptor_path(const UniqueFd& fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
  std::string target(4096, '\0');
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno_error());
    // readlink cuts a long target without an error, so a completely filled buffer may be
    // incomplete: 4096 bytes read into 4096 means another try with 8192.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(target);
    }
    target.resize(target.size() * 2);
  }
}

std::expected<UniqueFd, std::error_code> reopen_regular_for_reading(const UniqueFd& file) {
  struct stat before {};
  if (::fstat(file.get(), &before) != 0) return std::unexpected(errno_error());
  // Checked before the open, since opening a device or pipe can itself have effects.
  if (!S_ISREG(before.st_mode)) return std::unexpected(error_of(EINVAL));
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  UniqueFd readable(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!readable) return std::unexpected(errno_error());
  struct stat after {};
  if (::fstat(readable.get(), &after) != 0) return std::unexpected(errno_error());
  // Device and inode together identify a file; a mismatch means that the new descriptor refers to
  // something else.
  if (after.st_dev != before.st_dev || after.st_ino != before.st_ino) return std::unexpected(error_of(ESTALE));
  return readable;
}

bool leads_out(const std::error_code& error) {
  return error == std::errc::cross_device_link || error == std::errc::too_many_symbolic_link_levels;
}

}  // namespace morvik::platform
