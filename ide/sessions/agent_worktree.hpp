#pragma once
// A git worktree and a branch of its own for a helper, so that several agents can change one
// repository side by side without touching the person's checkout.
//
// Layout under the worktree folder: one folder per repository ("{name}-{key}"), in it one folder
// per worktree ("{prefix}-{YYYYMMDD-hhmmss}", with "-{suffix}" when that name is taken). The
// branch is "morvik/" followed by the worktree folder's name. Worktrees and branches are never
// removed here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "common/clock.hpp"
#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct AgentWorktree {
  std::filesystem::path path;
  std::string branch;
};

// The main state's share of agent worktrees: where they go, and the one lock that serialises
// their creation (a lock over no data).
struct AgentWorktrees {
  explicit AgentWorktrees(std::filesystem::path folder) : folder(std::move(folder)) {}

  const std::filesystem::path folder;
  sync::Poisonable<std::monostate> lock;
};

// Makes a worktree for `repository` (the top folder of a repository with history) on a new branch.
// `prefix` is "design" for a design helper, else the agent kind's lower-case name; `start_time` is
// the start in Unix seconds. The lock is held for the whole operation, git runs included, so two
// starts in the same second get distinct names. Blocks while git runs. Fails with the proof run's
// sentence (nothing made), "worktrees are unavailable", "could not create {folder} ({error})", or
// git's own error text when the worktree cannot be added.
std::expected<AgentWorktree, std::string> create_agent_worktree(AgentWorktrees& worktrees,
                                                                const std::filesystem::path& repository,
                                                                std::string_view prefix, std::uint64_t start_time,
                                                                const Clock& clock = real_clock());

// Four lower-case hexadecimal digits that tell apart repositories of the same name: 16-bit FNV-1a
// over the path's UTF-8 text (the low 16 bits of 32-bit FNV-1a). Paths keep their letter case.
std::string repository_key(std::string_view path_text);

// The start time in UTC as "YYYYMMDD-hhmmss".
std::string worktree_stamp(std::uint64_t unix_seconds);

// The suffix of a taken name: the sub-second nanoseconds modulo 4095, at least three lower-case
// hexadecimal digits ("000" to "ffe").
std::string worktree_suffix(std::uint32_t subsecond_nanos);

}  // namespace morvik::ide
