#include "common/fs/write_atomic.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "common/fs/own_folder.hpp"
#include "common/text/os_error.hpp"

namespace morvik::fs {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A name no other write of this process or any other process uses at the same moment.
std::string writer_mark() {
  static std::atomic<unsigned long> counter{0};
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1) + 1);
}

// A sibling's name is "{base}.{pid}-{count}.{suffix}".
std::string sibling_base(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  return options.keep_extension ? target.filename().string() : target.stem().string();
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's process id in a sibling's name, when `name` is one of `target`'s siblings.
std::optional<pid_t> writer_of(std::string_view name, std::string_view base, std::string_view suffix) {
  if (name.size() <= base.size() + suffix.size() + 2 || !name.starts_with(base) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view mark = name.substr(base.size(), name.size() - base.size() - suffix.size());
  if (!mark.starts_with('.') || !mark.ends_with('.')) return std::nullopt;
  mark = mark.substr(1, mark.size() - 2);
  const std::size_t dash = mark.find('-');
  if (dash == std::string_view::npos || !all_digits(mark.substr(0, dash)) || !all_digits(mark.substr(dash + 1))) {
    return std::nullopt;
  }
  const long long pid = std::stoll(std::string(mark.substr(0, dash)));
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Gone: no process has the id (one that exists but is not ours to signal still runs).
bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Writes the pieces one after the other, as many at once as the system takes in one call.
std::error_code write_all(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t k_most_at_once = IOV_MAX;
  std::size_t next = 0;  // the first piece not yet written whole
  std::size_t done = 0;  // how much of it is written
  for (;;) {
    while (next < pieces.size() && done == pieces[next].size()) {
      ++next;
      done = 0;
    }
    if (next == pieces.size()) return {};
    iovec batch[k_most_at_once];
    int count = 0;
    for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(k_most_at_once); ++i) {
      const std::string_view piece = i == next ? pieces[i].substr(done) : pieces[i];
      batch[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
    }
    const ssize_t n = ::writev(fd, batch, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t rest = pieces[next].size() - done;
      if (left < rest) {
        done += left;
        break;
      }
      left -= rest;
      ++next;
      done = 0;
    }
  }
}

// Writes, flushes (when asked) and closes the temporary file `temp` of the folder `at` (AT_FDCWD: `temp` is a
// path); on failure nothing of it is left. The file is made anew, never through a link nor over an
// entry already there. It gets `mode` when that is not 0, else the bits of the older file when there
// is one.
std::error_code write_temporary(int at, const std::filesystem::path& temp, std::span<const std::string_view> pieces,
                                const struct stat* old, mode_t mode, bool flush) {
  const int fd =
      ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode != 0 ? mode : 0666);
  if (fd < 0) return last_error();
  std::error_code error;
  if (mode != 0) {
    if (::fchmod(fd, mode) != 0) error = last_error();
  } else if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0) {
    error = last_error();
  }
  if (!error) error = write_all(fd, pieces);
  if (!error && flush && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) ::unlinkat(at, temp.c_str(), 0);
  return error;
}

// Writes the pieces through a temporary sibling of `target` in the folder `at` and renames it over
// the target. `shown` names the file for the error.
std::expected<void, AtomicWriteError> write_and_rename(int at, const std::filesystem::path& target,
                                                       const std::filesystem::path& shown,
                                                       std::span<const std::string_view> pieces,
                                                       const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  struct stat old;
  const bool had_old = ::fstatat(at, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  std::filesystem::path temp;
  std::error_code error;
  // A name is unique to its write; one left by a process long gone whose id came back is passed by.
  for (int attempt = 0; attempt < 3; ++attempt) {
    temp = temporary_sibling(target, options);
    error =
        write_temporary(at, temp, pieces, had_old ? &old : nullptr, static_cast<mode_t>(options.mode), options.flush);
    if (error != std::errc::file_exists) break;
  }
  const std::filesystem::path shown_temp = at == AT_FDCWD ? temp : shown.parent_path() / temp.filename();
  if (error) return std::unexpected(AtomicWriteError{Step::write_temporary, shown_temp, error});
  if (::renameat(at, temp.c_str(), at, target.c_str()) != 0) {
    const std::error_code failed = last_error();
    ::unlinkat(at, temp.c_str(), 0);
    return std::unexpected(AtomicWriteError{Step::replace, shown, failed});
  }
  return {};
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  return target.parent_path() /
         (sibling_base(target, options) + "." + writer_mark() + "." + std::string(options.temp_suffix));
}

std::string AtomicWriteError::sentence() const {
  switch (step) {
    case Step::no_folder:
      return "a file needs a folder";
    case Step::make_folder:
      return path.string() + " could not be made (" + text::os_error_text(error) + ").";
    case Step::write_temporary:
    case Step::replace:
      break;
  }
  return path.string() + " could not be written (" + text::os_error_text(error) + ").";
}

std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                        const AtomicWriteOptions& options) {
  return write_file_atomic(target, std::span<const std::string_view>(&bytes, 1), options);
}

std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target,
                                                        std::span<const std::string_view> pieces,
                                                        const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  if (!target.has_filename()) {
    return std::unexpected(AtomicWriteError{Step::no_folder, target, {}});
  }
  auto at = file_at(target, MakeFolders::yes);
  if (!at) {
    // A link on the way refuses the write itself; any other failure is the folder's.
    if (!at.error().link.empty())
      return std::unexpected(AtomicWriteError{Step::write_temporary, target, at.error().error});
    return std::unexpected(AtomicWriteError{Step::make_folder, target.parent_path(), at.error().error});
  }
  return write_and_rename(at->folder, at->name, target, pieces, options);
}

std::expected<void, AtomicWriteError> write_file_atomic_at(int folder, const std::filesystem::path& name,
                                                           const std::filesystem::path& shown, std::string_view bytes,
                                                           const AtomicWriteOptions& options) {
  if (!name.has_filename() || name.has_parent_path())
    return std::unexpected(AtomicWriteError{AtomicWriteError::Step::no_folder, shown, {}});
  return write_and_rename(folder, name, shown, std::span<const std::string_view>(&bytes, 1), options);
}

std::vector<std::filesystem::path> remove_abandoned_siblings(const std::filesystem::path& target,
                                                             const AtomicWriteOptions& options, Leftover kind) {
  std::vector<std::filesystem::path> removed;
  if (!target.has_filename()) return removed;
  const std::string base = sibling_base(target, options);
  const std::string suffix(options.temp_suffix);
  const std::filesystem::path folder = target.parent_path();
  for (const FolderEntry& entry : list_folder(folder).value_or(std::vector<FolderEntry>())) {
    const auto pid = writer_of(entry.name, base, suffix);
    if (!pid || *pid == ::getpid() || !process_is_gone(*pid)) continue;
    const std::filesystem::path path = folder / entry.name;
    if (kind == Leftover::file && entry.type == std::filesystem::file_type::regular) {
      if (!remove_entry(path)) removed.push_back(path);
    } else if (kind == Leftover::folder && entry.type == std::filesystem::file_type::directory) {
      // A whole folder goes by its path: it is a leftover of work outside the own folders.
      std::error_code remove_error;
      std::filesystem::remove_all(path, remove_error);
      if (!remove_error) removed.push_back(path);
    }
  }
  return removed;
}

std::vector<std::filesystem::path> remove_abandoned_siblings_in(const std::filesystem::path& folder,
                                                                std::span<const std::string_view> suffixes) {
  std::vector<std::filesystem::path> removed;
  for (const FolderEntry& entry : list_folder(folder).value_or(std::vector<FolderEntry>())) {
    const std::string& name = entry.name;
    for (const std::string_view suffix : suffixes) {
      if (name.size() <= suffix.size() + 1 || !name.ends_with(suffix) || name[name.size() - suffix.size() - 1] != '.')
        continue;
      // "{base}.{mark}." before the suffix: the base is what stands before the mark's dot.
      const std::string_view before = std::string_view(name).substr(0, name.size() - suffix.size() - 1);
      const std::size_t dot = before.rfind('.');
      if (dot == std::string_view::npos || dot == 0) continue;
      const auto pid = writer_of(name, before.substr(0, dot), suffix);
      if (!pid) continue;
      if (*pid != ::getpid() && process_is_gone(*pid) && entry.type == std::filesystem::file_type::regular &&
          !remove_entry(folder / name))
        removed.push_back(folder / name);
      break;
    }
  }
  return removed;
}

}  // namespace morvik::fs
