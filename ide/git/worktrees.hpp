#pragma once
// Reading git's worktree list (`git worktree list --porcelain`), or the records git keeps of a
// repository's linked worktrees. Safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct Worktree {
  std::string path;                   // the worktree's folder as git names it
  std::optional<std::string> branch;  // without "refs/heads/"; none for a detached HEAD or a bare repository
  std::string head;                   // the commit id git reports; empty when none
  bool main = false;                  // true for the first record only: the main checkout

  bool operator==(const Worktree&) const = default;
};

// One record per block of the porcelain text (blocks end at a blank line), in git's order. A block
// without a "worktree " line gives no record and is not counted for `main`. Lines may end in CR LF.
// Never fails: text it does not understand gives fewer records.
std::vector<Worktree> parse_worktree_porcelain(std::string_view text);

// The linked worktrees of the repository whose own git folder is `git_folder` (a repository's
// `.git` folder), read as `git worktree list` reads them, from the records git keeps in its
// `worktrees` folder (each one's `gitdir` and `HEAD`), in the same order (by path), without starting git:
// each with its path and branch, `head` left empty, none `main`. A record whose `gitdir` cannot be
// read is passed over, as git passes it over. None when a record holds what git may read otherwise
// (a relative path, a HEAD that is a link) or the folder cannot be listed: then git is to be asked.
std::optional<std::vector<Worktree>> read_linked_worktrees(const std::filesystem::path& git_folder);

}  // namespace morvik::ide
