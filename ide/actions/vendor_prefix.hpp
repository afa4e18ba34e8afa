#pragma once
// The agent vendor a name begins with, as worktree folders and branches are named
// ("codex-7", "design-2").

#include <optional>
#include <string_view>

namespace morvik::ide {

// The part of `name` before its first "-" (all of it without one) when that part is exactly
// "codex", "shell", "claude", "gemini" or "design"; none otherwise.
std::optional<std::string_view> vendor_prefix(std::string_view name);

}  // namespace morvik::ide
