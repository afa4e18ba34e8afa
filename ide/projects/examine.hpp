#pragma once
// Looking at a folder before it becomes one of a project's repositories.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ide/projects/arrival.hpp"

namespace morvik::ide {

// The GitHub host, as remote keys and page addresses name it.
inline constexpr std::string_view k_github_host_name = "github.com";

// Examines `folder`: a folder inside a git work tree is described by its top folder (branch,
// history, brain, preview, design tokens, agent worktrees left under `worktree_folder` on
// "morvik/" branches, origin); any other folder as a plain folder. Refuses with one sentence:
// "There is no folder at {folder}.", "{folder} is a file, not a folder.", or, for a folder under
// `worktree_folder` or a linked worktree of another repository, "{top} is an agent's worktree —
// its own copy of another repository, not a repository of its own. Add {main folder} instead."
// Blocks while git runs: two commands at once, then at most two more for a repository with linked
// worktrees or an unusual HEAD; keeps no state.
std::expected<Arrival, std::string> read_arrival(const std::filesystem::path& folder,
                                                 const std::filesystem::path& worktree_folder);

// "npm run dev" when `package.json` in `folder` has a "dev" script, else "npm run start" for a
// "start" script, else none (also for a missing or malformed file). Never fails.
std::optional<std::string> package_preview_command(const std::filesystem::path& folder);

}  // namespace morvik::ide
