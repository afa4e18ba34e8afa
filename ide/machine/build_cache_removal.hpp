#pragma once
// Removing a cargo build folder that a worktree used, only where it is certainly that workspace's
// own: two levels of hexadecimal names below the cargo home's `build` folder, marked by cargo's
// CACHEDIR.TAG. Links inside are taken away first, never followed.

#include <filesystem>
#include <optional>
#include <string>

namespace morvik::ide {

// None when the folder is gone (or was never there); otherwise the reason it was left alone.
std::optional<std::string> remove_build_cache(const std::filesystem::path& folder,
                                              const std::filesystem::path& cargo_home);

}  // namespace morvik::ide
