#pragma once
// What a checkout holds uncommitted, whether git is in the middle of an operation there, and
// committing exactly a list of files. All block the calling thread while git runs.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvik::ide {

// The path of every changed entry of `git status` (modified, added, deleted, untracked), repository-
// relative with forward slashes, in git's order; the source path of a rename or copy is skipped.
// Fails with git's error text, also in a folder that is not a git work tree.
std::expected<std::vector<std::string>, std::string> git_changed_paths(const std::filesystem::path& repository);

// "a merge", "a rebase", "a cherry-pick" or "a revert" while one is under way in the checkout.
std::optional<std::string> git_operation_in_progress(const std::filesystem::path& repository);

// Commits exactly `paths` (whatever else is staged) with `message` and git's own configured
// identity, and answers the new commit's short id. A failed commit unstages the paths again and
// answers git's error.
std::expected<std::string, std::string> commit_files(const std::filesystem::path& repository,
                                                     const std::vector<std::string>& paths, const std::string& message);

}  // namespace morvik::ide
