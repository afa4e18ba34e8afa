#pragma once
// Reading git's worktree list (`git worktree list --porcelain`). Pure, safe from any thread.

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

}  // namespace morvik::ide
