#pragma once
// The commit a repository's HEAD names, read from its files without running git, so that every
// answer can say which commit it was about at the cost of a few small reads.

#include <filesystem>
#include <optional>
#include <string>

namespace morvik::engine {

// The commit id (40 or 64 lower-case hexadecimal digits) that HEAD in the repository at `root`
// names: a detached HEAD directly, a branch through its loose ref file or packed-refs. Follows a
// `.git` file (linked worktrees, submodules) and a worktree's common folder; a bare repository is
// read at `root` itself. None when `root` holds no repository, HEAD names a branch with no commit
// yet, or anything read is malformed.
std::optional<std::string> read_git_head(const std::filesystem::path& root);

}  // namespace morvik::engine
