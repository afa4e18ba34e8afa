#pragma once
// Clearing browser profile folders that earlier previews left in the temporary folder.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

struct ProfileSweep {
  std::size_t removed = 0;
  std::size_t in_use = 0;
  std::size_t too_new = 0;
};

// How the name of every profile folder a checking browser is given begins; the sweep looks for it.
inline constexpr std::string_view k_preview_profile_prefix = "morvik-ide-preview-profile-";

// Removes a folder with everything in it: none, or the system's words for why it could not.
using FolderRemover = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<std::string> remove_folder_tree(const std::filesystem::path& folder);

// Removes from `folder` the folders (not links) directly in it whose name begins with the prefix
// and that nobody wrote to for an hour or more. One that a running browser holds (its profile's
// "SingletonLock" link names the browser's process, which is alive), or whose removal fails, counts
// as still in use; one written within the hour, or later than now, as too new. A folder that cannot
// be listed gives an empty sweep.
ProfileSweep remove_stale_preview_profiles(const std::filesystem::path& folder,
                                           const FolderRemover& remove = remove_folder_tree);

// "checking-browser profiles: <n> removed, <n> still in use, <n> too new to touch"
std::string profile_sweep_line(const ProfileSweep& sweep);

}  // namespace morvik::ide
