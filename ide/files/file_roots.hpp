#pragma once
// File roots of a project (each repository's main checkout and its git worktrees) and the path check
// that keeps every relative path inside its folder. Shared by the file commands, the viewer and the
// preview scheme.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/git/worktrees.hpp"

namespace morvik::ide {

class CommandContext;

// One repository of a project, as the project list stores it.
struct RepositoryEntry {
  std::string name;
  std::string path;
};

// The worktree lists of repositories, kept per repository folder so that asking often runs git
// rarely; start-up registers one for the whole program. Two folders are the same key when their "/"-separated parts are
// equal (repeated and trailing "/" make no difference; letter case does). Thread-safe; the lock is
// never held while git runs, so two callers may list one repository at once and the later wins.
class WorktreeListCache {
 public:
  // Lists the worktrees of one repository folder; an empty list when git fails or is missing.
  using Lister = std::function<std::vector<Worktree>(const std::string& folder)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // How old a kept list may be. `recent`: listed less than `k_fresh_for` ago (a clock that went
  // backwards counts as recent), else git runs again. `any`: any kept list, however old; git runs
  // only for a repository never listed.
  enum class Age { recent, any };
  static constexpr std::chrono::seconds k_fresh_for{2};

  // `lister` defaults to running `git worktree list --porcelain`; `clock` to the steady clock.
  explicit WorktreeListCache(Lister lister = {}, Clock clock = {});

  std::vector<Worktree> worktrees(const std::string& repository_folder, Age age);

  // How many times the lister has run (for benchmarks and tests).
  std::size_t listings() const;

 private:
  struct Kept {
    std::chrono::steady_clock::time_point at;
    std::vector<Worktree> list;
  };
  Lister lister_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;
  std::size_t listings_ = 0;
};

// One file root: a repository's main checkout ("checkout") or one of its worktrees ("worktree").
struct FileRoot {
  std::string repository;
  std::string repository_path;
  std::string path;
  std::string kind;
  std::optional<std::string> branch;
  std::vector<std::string> writers;
};

// Who works in a folder (the labels of the running sessions there); may be empty.
using WritersAt = std::function<std::vector<std::string>(const std::string& folder)>;

// The roots of each repository in order, each repository's in git's order (main checkout first).
// A repository whose worktrees cannot be listed gives one root: its own folder, kind "checkout",
// no branch. Never fails.
// The cache start-up registers for the whole program; where none is registered, a fresh one that
// serves this call alone.
std::shared_ptr<WorktreeListCache> worktree_list_cache(const CommandContext& ctx);

std::vector<FileRoot> list_repository_roots(WorktreeListCache& cache, const std::vector<RepositoryEntry>& repositories,
                                            WorktreeListCache::Age age, const WritersAt& writers_at);

// `rel` (leading "/" dropped) inside `folder`: the folder joined with it, not made canonical.
// Refuses with "{rel} is outside the folder" when a part is "..", with "{folder} cannot be read
// ({error})" when the folder cannot be resolved, with "{path} cannot be read ({error})" when
// neither the joined path nor its parent resolves, and with "{rel} leads outside the folder" when
// the resolved path (links followed) is not inside the resolved folder. A missing file in an
// existing folder is accepted, so a file about to be written can be named.
std::expected<std::filesystem::path, std::string> resolve_inside_folder(std::string_view folder, std::string_view rel);

// A folder as a comparison key: `path_key`, except that the root folder keeps its "/" (so "/" and
// "" stay apart). Two folders name the same place when their keys are equal.
std::string folder_key(std::string_view folder);

}  // namespace morvik::ide
