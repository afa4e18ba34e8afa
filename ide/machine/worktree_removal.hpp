#pragma once
// Taking an agent's worktree away once its work is in, or is let go: the worktree, the cargo build
// folders it made, and its branch. Blocks while git and cargo run, each with a deadline; git cannot
// prompt.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/machine/folder_measure.hpp"

namespace morvik::ide {

// Why a worktree or its branch stayed.
struct RemovalFailure {
  bool worktree_gone = false;  // only the branch stayed
  std::string error;
};

// What a worktree's clearing took away, as its walks counted it before each removal.
struct ClearedWorktree {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links;  // (link, target) removed first
  std::uint64_t worktree_bytes = 0;
  std::uint64_t cache_bytes = 0;  // the build folders outside it that are gone now
};

// What a cargo that does not answer in time about a manifest means: the worktree goes all the same
// (its build folders then stay where they are), or it stays, since its build folders are unknown.
enum class CargoStall : std::uint8_t { passes, keeps };

// Removes the worktree and the cargo build folders it made, keeping its branch: the links git does
// not track are taken out first (their targets untouched; tracked links stay), a worktree holding
// files git ignores is kept naming them, then `git worktree remove` without force, so git itself
// keeps a worktree with changes. Sizes are measured under `budget` before anything goes. With
// `CargoStall::keeps`, a cargo that does not answer keeps the worktree whole: "cargo could not say
// where its build files are ({cargo's error})".
std::expected<ClearedWorktree, RemovalFailure> clear_worktree(const std::filesystem::path& checkout,
                                                              const std::filesystem::path& worktree, LookBudget& budget,
                                                              CargoStall stall = CargoStall::passes);

// Removes the worktree and its branch: the links git does not track are taken out first (their
// targets untouched; tracked links stay), then `git worktree remove`, the cargo build folders of
// the worktree where that is safe, and the safe `git branch -d`.
std::expected<void, RemovalFailure> remove_worktree_and_cache(const std::filesystem::path& checkout,
                                                              const std::filesystem::path& worktree,
                                                              std::string_view branch);

}  // namespace morvik::ide
