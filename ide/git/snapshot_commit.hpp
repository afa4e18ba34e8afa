#pragma once
// A snapshot commit of a working tree: HEAD as its parent and the whole working tree (tracked,
// changed and untracked files, as `git add -A` takes them) as its tree, made through a temporary
// index so that the repository's own index, branches and files stay exactly as they were.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::ide {

using GitEnv = std::vector<std::pair<std::string, std::string>>;

// The author and committer of every snapshot commit.
inline constexpr std::string_view k_snapshot_author = "Morvik IDE";
inline constexpr std::string_view k_snapshot_email = "checkpoints@morvik.invalid";

struct Snapshot {
  std::optional<std::string> head;  // the folder's HEAD commit, none without commits
  std::string commit;               // the snapshot commit: HEAD as parent, the whole working tree as tree
  // A tree of the repository's own index as the snapshot copied it (what was staged), when asked
  // for and it could be written: none without an index file, or with unmerged entries in it.
  std::optional<std::string> index_tree;
};

// Where a snapshot's temporary index starts: from a copy of the repository's own, so git hashes
// only the files that changed since it last looked, or (for measuring that) from HEAD's tree alone.
enum class Seed : std::uint8_t { from_index, from_head };

// When a snapshot commit says it was made: now, or at one fixed moment, so that snapshots of an
// unchanged working tree on the same HEAD are one and the same commit and add no object.
enum class Dated : std::uint8_t { now, fixed };

// Whether a snapshot also writes a tree of the index it copied, so that what was staged can be
// given back later (a tree object only; no ref keeps it).
enum class IndexTree : std::uint8_t { skip, write };

// Makes one snapshot commit of `folder` with `message`, through a private temporary index. Writes
// no ref. `env` is added to every git run of it (where the new objects go, say). With
// `IndexTree::write` (and `Seed::from_index`) the same copy of the index that seeds the snapshot is
// written as a tree first, so the staged state and the working tree are of one moment; the
// person's index and its lock are never touched. Fails with the failing git run's text.
std::expected<Snapshot, std::string> snapshot_worktree_commit(const std::filesystem::path& folder,
                                                              std::string_view message, Seed seed = Seed::from_index,
                                                              Dated dated = Dated::now, const GitEnv& env = {},
                                                              IndexTree index_tree = IndexTree::skip);

}  // namespace morvik::ide
