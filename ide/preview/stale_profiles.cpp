#include "ide/preview/stale_profiles.hpp"

#include <charconv>
#include <chrono>

#include "common/text/os_error.hpp"
#include "platform/process_table.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::ide {
namespace {

// A profile is in use while the process its lock link names is alive.
bool held_by_running_browser(const std::filesystem::path& profile) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(profile / "SingletonLock", ec).string();
  if (ec) return false;
  const auto dash = target.rfind('-');
  if (dash == std::string::npos) return false;
  int pid = 0;
  auto [end, err] = std::from_chars(target.data() + dash + 1, target.data() + target.size(), pid);
  if (err != std::errc{} || pid <= 0) return false;
  const auto process = platform::read_process(static_cast<std::uint32_t>(pid));
  return process && process->alive();
}

}  // namespace

std::optional<std::string> remove_folder_tree(const std::filesystem::path& folder) {
  // The profiles lie in the program's own folders: nothing is removed through a link there.
  if (auto removed = platform::remove_tree(folder); !removed) return text::os_error_text(removed.error().error);
  return std::nullopt;
}

ProfileSweep remove_stale_preview_profiles(const std::filesystem::path& folder, const FolderRemover& remove) {
  ProfileSweep sweep;
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with(k_preview_profile_prefix)) continue;
    std::error_code read;
    if (!std::filesystem::is_directory(entry.symlink_status(read)) || read) continue;
    const auto modified = entry.last_write_time(read);
    if (read) continue;
    if (modified > now || now - modified < std::chrono::hours(1)) {
      ++sweep.too_new;
      continue;
    }
    // A browser on this system keeps no lock that stops its profile being removed, so one that
    // still runs in it is found by its lock link instead of by a removal that fails.
    if (held_by_running_browser(entry.path()) || remove(entry.path())) {
      ++sweep.in_use;
      continue;
    }
    ++sweep.removed;
  }
  return sweep;
}

std::string profile_sweep_line(const ProfileSweep& s) {
  return "checking-browser profiles: " + std::to_string(s.removed) + " removed, " + std::to_string(s.in_use) +
         " still in use, " + std::to_string(s.too_new) + " too new to touch";
}

}  // namespace morvik::ide
