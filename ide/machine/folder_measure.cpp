#include "ide/machine/folder_measure.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

bool spent(const LookBudget& b) {
  return b.entries_read >= b.entry_limit || std::chrono::steady_clock::now() > b.deadline;
}

using WallTime = std::chrono::system_clock::time_point;

WallTime written_at(const struct stat& st) {
  return WallTime(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Reads the folder `fd` (taken over and closed) at `level`, raising `newest` to the last change of
// everything below it, and stops as soon as `newest` reaches `enough`. False when the budget ran out
// or a part could not be read. Depth first, so at most one descriptor per level is open.
bool newest_below(LookBudget& budget, int fd, std::uint64_t level, WallTime enough, WallTime& newest) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool whole = true;
  while (whole && newest < enough) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      whole = errno == 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++budget.entries_read;
    if (spent(budget)) {
      whole = false;
      break;
    }
    struct stat inner {};
    if (::fstatat(::dirfd(dir), entry->d_name, &inner, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed: the folder's own time shows that change.
      whole = errno == ENOENT;
      continue;
    }
    newest = std::max(newest, written_at(inner));
    if (!S_ISDIR(inner.st_mode)) continue;
    if (level + 1 > budget.depth_limit) {
      whole = false;
      break;
    }
    const int below = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0) {
      whole = errno == ENOENT;
      continue;
    }
    whole = newest_below(budget, below, level + 1, enough, newest);
  }
  ::closedir(dir);
  return whole;
}

// The newest last change of `path` and, when it is a folder, of everything below it (or the first
// found at `enough` or later), each folder opened beneath the one held, never through a link; none
// when the budget ran out or a part could not be read, so that an unread folder is never taken for
// an untouched one.
std::optional<WallTime> newest_change(LookBudget& budget, const stdfs::path& path, WallTime enough) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  WallTime newest = written_at(st);
  if (!S_ISDIR(st.st_mode) || newest >= enough) return newest;
  const int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0 || !newest_below(budget, top, 0, enough, newest)) return std::nullopt;
  return newest;
}

}  // namespace

Measurement measure_folder(LookBudget& budget, const stdfs::path& path) {
  struct stat root {};
  if (::lstat(path.c_str(), &root) != 0 || S_ISLNK(root.st_mode)) return {0, true};
  if (!S_ISDIR(root.st_mode)) return {static_cast<std::uint64_t>(root.st_size), true};
  Measurement m;
  std::vector<std::pair<stdfs::path, std::uint64_t>> stack{{path, 0}};
  while (!stack.empty()) {
    auto [folder, level] = std::move(stack.back());
    stack.pop_back();
    if (spent(budget)) return {m.bytes, false};
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      ++budget.entries_read;
      if (spent(budget)) return {m.bytes, false};
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        if (level + 1 > budget.depth_limit)
          m.complete = false;
        else
          stack.emplace_back(it->path(), level + 1);
      } else {
        m.bytes += static_cast<std::uint64_t>(st.st_size);
      }
    }
  }
  return m;
}

OwnTempFolders own_temp_folders(const stdfs::path& folder, std::chrono::system_clock::time_point now,
                                LookBudget& budget) {
  OwnTempFolders out;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = text::to_lower(it->path().filename().string());
    if (!name.starts_with("morvik-ide-")) continue;
    const auto written = newest_change(budget, it->path(), now - std::chrono::hours(1));
    if (!written || *written > now || now - *written < std::chrono::hours(1))
      ++out.recent;
    else
      out.old.push_back(it->path());
  }
  std::sort(out.old.begin(), out.old.end());
  return out;
}

}  // namespace morvik::ide
