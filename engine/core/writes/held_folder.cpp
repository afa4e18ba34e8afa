/*
 * Works on folders through open descriptors, so a change is aimed at a folder already held and not
 * at a path looked up again. A relative path is first cut into parts, then opened one step at a
 * time or resolved by the kernel in one call, and the result is a new HeldFolder that owns its own
 * descriptor. The change members take a single plain name and pass it to an *at system call on
 * that descriptor. Errors come back as values holding the errno, so nothing here throws for a
 * failed system call.
 */
#include "engine/core/writes/held_folder.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/writes/write_seam.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

std::error_code held_error(int code) { return {code, std::generic_category()}; }
// Has to be called straight after the failing call, before anything else that may set errno.
std::error_code held_last_error() { return held_error(errno); }

// O_NOFOLLOW guards only the last part of a path, so these flags keep links out only when the name
// opened is a single part, as parts_of leaves it.
constexpr int k_folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The parts of `relative` worth opening, empty and "." parts dropped; EXDEV for ".." or an absolute
// path, which could only lead out.
std::expected<std::vector<std::string>, std::error_code> parts_of(std::string_view relative) {
  // The parts later reach the kernel through c_str(), which would end at the zero byte and name
  // something other than what was checked here.
  if (relative.find('\0') != std::string_view::npos) return std::unexpected(held_error(EINVAL));
  if (!relative.empty() && relative.front() == '/') return std::unexpected(held_error(EXDEV));
  std::vector<std::string> parts;
  // The bound is <= so that an empty text still makes one pass, whose empty part is dropped.
  // "a//./b/" gives the parts "", ".", and "" between and after the names, and leaves {"a", "b"}.
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    // Refused wherever it stands, even if the path would come back inside: "a/../b" is EXDEV too.
    if (part == "..") return std::unexpected(held_error(EXDEV));
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// A plain name of this folder: not empty, not "." or "..", without "/" or a zero byte.
bool plain(std::string_view name) {
  // A "/" would let the *at calls reach into another folder, and a zero byte would cut the name
  // short at c_str().
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

fs::path joined(const fs::path& base, const std::vector<std::string>& parts, std::size_t count) {
  fs::path out = base;
  for (std::size_t i = 0; i < count; ++i) out /= parts[i];
  return out;
}

// The folder `name` of `at`, not through a link; made first when missing and `make` says so.
std::expected<platform::UniqueFd, std::error_code> step(int at, const std::string& name, MakeMissing make) {
  platform::UniqueFd next(::openat(at, name.c_str(), k_folder_flags));
  if (!next && errno == ENOENT && make == MakeMissing::yes) {
    mutation_point("write");
    if (::mkdirat(at, name.c_str(), 0777) != 0) {
      // EEXIST means something took the name after the first open. That is not a failure yet: the
      // open below decides whether it is a folder that can be used.
      if (errno != EEXIST) return std::unexpected(held_last_error());
    } else {
      // The new folder's name is kept through a crash only once its parent is flushed; a parent
      // that cannot be flushed still holds it, as a folder does the file renamed into it.
      mutation_point("fsync");
      (void)::fsync(at);
    }
    // Opened with the same flags as before, so a link put at the name since mkdirat is still not
    // followed.
    next.reset(::openat(at, name.c_str(), k_folder_flags));
  }
  if (!next) return std::unexpected(held_last_error());
  return next;
}

// `relative` beneath `at` as the kernel resolves it, links followed only while they stay beneath.
std::expected<platform::UniqueFd, std::error_code> resolved_beneath(int at, const std::string& relative) {
  // Zeroed as a whole because openat2 rejects a nonzero mode when no file is being created.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, at, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return platform::UniqueFd(static_cast<int>(fd));
    // With RESOLVE_BENEATH the kernel answers EAGAIN when a rename or mount running alongside
    // keeps it from proving that the path stayed beneath; asking again is the expected reply.
    if (errno == EINTR || errno == EAGAIN) continue;
    return std::unexpected(held_last_error());
  }
}

// EACCES and EPERM may also be lasting refusals, so a caller that retries on these needs a limit
// on its attempts.
bool retried(int error) { return error == EACCES || error == EPERM || error == EBUSY || error == ETXTBSY; }

}  // namespace

std::expected<HeldFolder, std::error_code> HeldFolder::open(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(held_last_error());
  return HeldFolder(std::move(fd), path);
}

std::expected<HeldFolder, std::error_code> HeldFolder::make(const fs::path& path) {
  auto opened = open(path);
  // Only ENOENT leads to making folders. Where a file stands at `path`, for example, ENOTDIR goes
  // back and nothing is made.
  if (opened || opened.error().value() != ENOENT) return opened;
  const fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
  std::vector<std::string> missing;
  // Climbs until a parent opens, gathering names from the front. For /r/a/b/c with only /r
  // standing, `missing` grows from {c} to {b, c} to {a, b, c}; then /r opens and "a/b/c" is made
  // below it.
  for (fs::path at = absolute.lexically_normal(); !at.empty(); at = at.parent_path()) {
    if (at.has_filename()) missing.insert(missing.begin(), at.filename().native());
    const fs::path parent = at.parent_path();
    // The root is its own parent, so without this the climb would never end.
    if (parent == at) break;
    if (auto start = open(parent); start) {
      std::string relative;
      for (const std::string& part : missing) relative += (relative.empty() ? "" : "/") + part;
      auto made = start->below(relative, MakeMissing::yes);
      if (!made) return made;
      // `below` recorded the path joined from the ancestor and the parts; the caller gets back the
      // path it asked for.
      made->path_ = path;
      return made;
    } else if (start.error().value() != ENOENT) {
      // A parent that stands but cannot be opened ends the climb, since going higher would treat
      // it as missing.
      return std::unexpected(start.error());
    }
  }
  return std::unexpected(held_error(ENOENT));
}

std::expected<HeldFolder, std::error_code> HeldFolder::below(std::string_view relative, MakeMissing make) const {
  auto parts = parts_of(relative);
  if (!parts) return std::unexpected(parts.error());
  // Starts from a duplicate, so an empty `relative` still returns a hold of its own and this
  // folder's descriptor stays with this object.
  auto at = again();
  if (!at) return std::unexpected(at.error());
  for (std::size_t i = 0; i < parts->size(); ++i) {
    auto next = step(at->fd(), (*parts)[i], make);
    if (!next) return std::unexpected(next.error());
    *at = HeldFolder(std::move(*next), joined(path_, *parts, i + 1));
  }
  return at;
}

std::expected<HeldFolder, std::error_code> HeldFolder::beneath(std::string_view relative, MakeMissing make) const {
  auto parts = parts_of(relative);
  if (!parts) return std::unexpected(parts.error());
  // The longest beginning of the path that stands, resolved at once; the rest is made below it.
  for (std::size_t standing = parts->size();; --standing) {
    std::string text;
    for (std::size_t i = 0; i < standing; ++i) text += (i ? "/" : "") + (*parts)[i];
    auto opened = resolved_beneath(fd(), text.empty() ? std::string(".") : text);
    if (opened) {
      HeldFolder at(std::move(*opened), joined(path_, *parts, standing));
      for (std::size_t i = standing; i < parts->size(); ++i) {
        auto next = step(at.fd(), (*parts)[i], make);
        if (!next) return std::unexpected(next.error());
        at = HeldFolder(std::move(*next), joined(path_, *parts, i + 1));
      }
      return at;
    }
    // Errors other than ENOENT, such as EXDEV for a link leading out, must not shorten the path,
    // or folders could be made after a refusal.
    if (opened.error().value() != ENOENT || make == MakeMissing::no || standing == 0)
      return std::unexpected(opened.error());
  }
}

std::expected<HeldFolder, std::error_code> HeldFolder::again() const {
  platform::UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) return std::unexpected(held_last_error());
  return HeldFolder(std::move(fd), path_);
}

std::optional<std::pair<dev_t, ino_t>> HeldFolder::identity() const {
  struct stat st {};
  // The inode number is unique only within one device, so both halves are needed to compare
  // folders.
  if (!held() || ::fstat(fd(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

bool HeldFolder::same_as(const HeldFolder& other) const {
  const auto mine = identity();
  // An identity that cannot be read never matches: without the first test, two unknown ones would
  // compare equal.
  return mine && mine == other.identity();
}

bool HeldFolder::still_at(const HeldFolder& start, std::string_view relative) const {
  auto there = start.below(relative);
  return there && same_as(*there);
}

std::expected<platform::UniqueFd, std::error_code> HeldFolder::create(std::string_view name, mode_t mode) const {
  if (!plain(name)) return std::unexpected(held_error(EINVAL));
  platform::UniqueFd fd(
      ::openat(fd_.get(), std::string(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return std::unexpected(held_last_error());
  return fd;
}

std::error_code HeldFolder::rename(std::string_view from, std::string_view to, Retry retry) const {
  return rename_into(from, *this, to, retry);
}

std::error_code HeldFolder::rename_into(std::string_view from, const HeldFolder& into, std::string_view to,
                                        Retry retry) const {
  if (!plain(from) || !plain(to)) return held_error(EINVAL);
  const std::string a(from), b(to);
  std::error_code error;
  for (int attempt = 1; attempt <= 12; ++attempt) {
    if (::renameat(fd_.get(), a.c_str(), into.fd(), b.c_str()) == 0) return {};
    error = held_last_error();
    if (retry == Retry::no || !retried(error.value())) return error;
    // No pause after the twelfth attempt, so a rename that keeps failing sleeps 11 times, 275 ms
    // in all.
    if (attempt < 12) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return error;
}

std::error_code HeldFolder::rename_no_replace(std::string_view from, std::string_view to) const {
  if (!plain(from) || !plain(to)) return held_error(EINVAL);
  // The kernel tests for `to` and renames in one step, which a separate check before a plain
  // rename could not do.
  if (::renameat2(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str(), RENAME_NOREPLACE) != 0)
    return held_last_error();
  return {};
}

std::error_code HeldFolder::link(std::string_view from, std::string_view to) const {
  if (!plain(from) || !plain(to)) return held_error(EINVAL);
  // With flags 0 a symbolic link at `from` gets the second name itself; its target is not
  // followed.
  if (::linkat(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str(), 0) != 0)
    return held_last_error();
  return {};
}

std::error_code HeldFolder::remove(std::string_view name) const {
  if (!plain(name)) return held_error(EINVAL);
  if (::unlinkat(fd_.get(), std::string(name).c_str(), 0) != 0) return held_last_error();
  return {};
}

std::error_code HeldFolder::remove_folder(std::string_view name) const {
  if (!plain(name)) return held_error(EINVAL);
  if (::unlinkat(fd_.get(), std::string(name).c_str(), AT_REMOVEDIR) != 0) return held_last_error();
  return {};
}

std::error_code HeldFolder::make_folder(std::string_view name, mode_t mode) const {
  if (!plain(name)) return held_error(EINVAL);
  // Unlike step, this does not flush the parent; a caller that needs the name to last through a
  // crash calls flush afterwards.
  if (::mkdirat(fd_.get(), std::string(name).c_str(), mode) != 0) return held_last_error();
  return {};
}

void HeldFolder::flush() const {
  if (held()) (void)::fsync(fd_.get());
}

}  // namespace morvik::engine
