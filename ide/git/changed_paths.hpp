#pragma once
// What differs in a checkout, read without disturbing it: the person may have staged some files and
// not others, an agent may be mid-way through its work, so the checkout's own index is never
// written. Every git run here has a deadline and cannot stop at a prompt.
//
// All functions block while git runs (call them from worker threads) and keep no state; any number
// may run at once, in one process or several.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ide/git/git.hpp"

namespace morvik::ide {

// How long one git run of the landing, checkpoint and plan work may take.
inline constexpr std::chrono::seconds k_landing_git_limit{300};

// One git run of that work: `run_git_env` with `env` and `k_landing_git_limit`.
inline std::expected<std::string, std::string> landing_git(
    const std::filesystem::path& folder, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return run_git_env(folder, args, env, k_landing_git_limit);
}

// The path part of each line of `git status --porcelain --untracked-files=all`, or git's failure.
std::expected<std::vector<std::string>, std::string> git_status_paths(const std::filesystem::path& folder);

// The paths (relative to the top, "/"-separated, in git's order) that differ from HEAD: staged or
// not, deletions and untracked files included, ignored files left out. Read through a private copy
// of the index. Fails only when `git status` fails; when a later step cannot be done (no commit
// yet, no index, git refusing) it answers the status paths instead.
std::expected<std::vector<std::string>, std::string> changed_paths_vs_head(const std::filesystem::path& folder);

// The number of commits reachable from `branch` and not from `base`. git's failure passes through;
// an unreadable count answers "could not count commits: " and why.
std::expected<std::uint32_t, std::string> count_commits(const std::filesystem::path& folder, std::string_view base,
                                                        std::string_view branch);

// The sentence that refuses a landing over the person's uncommitted changes, naming at most the
// first three of `paths` (which must not be empty).
std::string uncommitted_changes_refusal(std::string_view name, std::span<const std::string> paths);

}  // namespace morvik::ide
