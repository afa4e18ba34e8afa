#pragma once
// Clearing browser profile folders that earlier previews left in the temporary folder.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

struct ProfileSweep {
  std::size_t removed = 0;
  std::size_t in_use = 0;
  std::size_t too_new = 0;
};

// How the name of every profile folder a checking browser is given begins; the sweep looks for it.
inline constexpr std::string_view k_preview_profile_prefix = "preview-profile-morvik-ide-preview";

// Removes from `folder` the folders named "preview-profile-morvik-ide-preview…" that are more than
// an hour old and that no running browser holds (a profile's "SingletonLock" link names the host
// and process of the browser using it). Errors are ignored.
ProfileSweep remove_stale_preview_profiles(const std::filesystem::path& folder);

// "checking-browser profiles: <n> removed, <n> still in use, <n> too new to touch"
std::string profile_sweep_line(const ProfileSweep& sweep);

}  // namespace morvik::ide
