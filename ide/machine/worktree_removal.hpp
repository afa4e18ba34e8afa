#pragma once
// Taking an agent's worktree away once its work is in, or is let go: the worktree, the cargo build
// folders it made, and its branch. Blocks while git and cargo run, each with a deadline; git cannot
// prompt.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::ide {

// Why a worktree or its branch stayed.
struct RemovalFailure {
  bool worktree_gone = false;  // only the branch stayed
  std::string error;
};

// Removes the worktree and its branch: the links git does not track are taken out first (their
// targets untouched; tracked links stay), then `git worktree remove`, the cargo build folders of
// the worktree where that is safe, and the safe `git branch -d`.
std::expected<void, RemovalFailure> remove_worktree_and_cache(const std::filesystem::path& checkout,
                                                              const std::filesystem::path& worktree,
                                                              std::string_view branch);

}  // namespace morvik::ide
