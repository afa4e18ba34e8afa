#pragma once
// Reading a repository's worktrees: git's worktree list (`git worktree list --porcelain`), or the
// same list read from the files git keeps in the repository's own folder. Safe from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct Worktree {
  std::string path;                     // the worktree's folder as git names it
  std::optional<std::string> branch;    // without "refs/heads/"; none for a detached HEAD or a bare repository
  std::string head;                     // the commit id git reports (zeros on an unborn branch); empty when none
  bool main = false;                    // true for the first record only: the main checkout
  bool bare = false;                    // the main record of a bare repository
  bool detached = false;                // HEAD names a commit, not a branch
  std::optional<std::string> locked;    // the reason given (maybe empty) when the worktree is locked
  std::optional<std::string> prunable;  // why `git worktree prune` would forget it (its folder is gone)

  bool operator==(const Worktree&) const = default;
};

// One record per block of the porcelain text (blocks end at a blank line), in git's order. A block
// without a "worktree " line gives no record and is not counted for `main`. Lines may end in CR LF.
// Never fails: text it does not understand gives fewer records.
std::vector<Worktree> parse_worktree_porcelain(std::string_view text);

// The worktrees of the repository whose top folder is `top` (its `.git` a folder of its own), as
// `git worktree list --porcelain` run there gives them, read from git's files without starting git:
// the main checkout first, then the linked ones by path. None wherever git might read those files
// otherwise (another layout, extensions, a ref that is a link, a locale's words, an owner git
// would question...): then git is to be asked.
std::optional<std::vector<Worktree>> read_worktree_records(const std::filesystem::path& top);

// The worktrees of the repository that `folder` lies in, as `git worktree list --porcelain` gives
// them: read from git's files where `folder` is a repository's top folder and they read as expected
// (`read_worktree_records`), else from git. git's own error text when it cannot list them.
std::expected<std::vector<Worktree>, std::string> list_worktrees(const std::filesystem::path& folder);

// The linked worktrees of the repository whose own git folder is `git_folder` (a repository's
// `.git` folder), read as `git worktree list` reads them, from the records git keeps in its
// `worktrees` folder (each one's `gitdir` and `HEAD`), in the same order (by path), without starting git:
// each with its path and branch, `head` left empty, none `main`. A record whose `gitdir` cannot be
// read is passed over, as git passes it over. None when a record holds what git may read otherwise
// (a relative path, a HEAD that is a link) or the folder cannot be listed: then git is to be asked.
std::optional<std::vector<Worktree>> read_linked_worktrees(const std::filesystem::path& git_folder);

// The folders of the linked worktrees of the repository whose top folder is `top` (its `.git` a
// folder of its own), as git's list names them, each read from its record's `gitdir` alone: for
// telling from their folders' names whether the whole list is worth reading. A record whose
// `gitdir` cannot be read is passed over, as git passes it over. None wherever git might find or
// name them otherwise (records kept elsewhere, a path that is not plainly absolute) or the records
// cannot be listed.
std::optional<std::vector<std::string>> linked_worktree_folders(const std::filesystem::path& top);

// What the `.git` entry of a folder says of the checkout there.
struct Checkout {
  enum class Kind {
    none,    // no `.git` there
    linked,  // a linked worktree whose record reads plainly: `git_folder` and `worktree` are set
    other,   // a repository's own checkout, or a worktree git does not list (its record has no path)
    unsure,  // what git may read otherwise (a relative path, a HEAD that is a link...): git is to be asked
  };
  Kind kind = Kind::none;
  std::filesystem::path git_folder;  // the repository's own `.git` folder, as the record names it
  std::filesystem::path record;      // the record's folder, `<git_folder>/worktrees/<id>`
  Worktree worktree;                 // path and branch as `read_linked_worktrees` gives them
};

// Reads the checkout in `folder` from its `.git` file and the record in its repository the file
// names, without starting git. Never fails: what it cannot read plainly is `unsure`.
Checkout read_checkout(const std::filesystem::path& folder);

}  // namespace morvik::ide
