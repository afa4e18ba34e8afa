#include "ide/machine/folder_measure.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

bool spent(const LookBudget& b) {
  return b.entries_read >= b.entry_limit || std::chrono::steady_clock::now() > b.deadline;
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

OwnTempFolders own_temp_folders(const stdfs::path& folder, std::chrono::system_clock::time_point now) {
  OwnTempFolders out;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = text::to_lower(it->path().filename().string());
    if (!name.starts_with("morvik-ide-")) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (written > now || now - written < std::chrono::hours(1))
      ++out.recent;
    else
      out.old.push_back(it->path());
  }
  std::sort(out.old.begin(), out.old.end());
  return out;
}

}  // namespace morvik::ide
