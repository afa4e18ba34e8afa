/*
 * Builds a commit of the working tree from git plumbing commands run against a temporary index.
 * The order matters: the repository's index is located first, its copy is written as a tree while
 * still untouched, and only then is everything added, written and committed. The temporary index
 * lives until the function returns, and its destructor removes the file.
 */
#include "ide/git/snapshot_commit.hpp"

#include <system_error>

#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"
#include "ide/git/temporary_index.hpp"

namespace morvik::ide {
namespace {}  // namespace

std::expected<Snapshot, std::string> snapshot_worktree_commit(const std::filesystem::path& folder,
                                                              std::string_view message, Seed seed_from, Dated dated,
                                                              const GitEnv& extra, IndexTree index_tree) {
  Snapshot snapshot;
  // In a repository without commits this fails, head stays empty and the snapshot becomes a root
  // commit.
  if (auto head = landing_git(folder, {"rev-parse", "--verify", "-q", "HEAD"}, extra); head && !head->empty())
    snapshot.head = std::move(*head);
  std::optional<std::filesystem::path> seed;
  if (seed_from == Seed::from_index) {
    // Asked with the caller's environment, before GIT_INDEX_FILE is set below, because git would
    // otherwise answer with the temporary path.
    if (auto index = landing_git(folder, {"rev-parse", "--path-format=absolute", "--git-path", "index"}, extra)) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(*index, ec)) seed = *index;
    }
  }
  auto index = TemporaryIndex::make("index", seed);
  if (!index) return std::unexpected(index.error());
  GitEnv env = extra;
  env.insert(env.end(), {{"GIT_AUTHOR_NAME", std::string(k_snapshot_author)},
                         {"GIT_AUTHOR_EMAIL", std::string(k_snapshot_email)},
                         {"GIT_COMMITTER_NAME", std::string(k_snapshot_author)},
                         {"GIT_COMMITTER_EMAIL", std::string(k_snapshot_email)},
                         {"GIT_INDEX_FILE", index->path().string()}});
  if (dated == Dated::fixed) {
    // A commit's id covers both dates, so both must be fixed for equal snapshots to share one id.
    env.emplace_back("GIT_AUTHOR_DATE", "1000000000 +0000");
    env.emplace_back("GIT_COMMITTER_DATE", "1000000000 +0000");
  }
  // Only a true copy of the index is the person's staged state: an unseeded temporary index is empty.
  // An index with unmerged entries has no tree; the snapshot goes on without one.
  if (index_tree == IndexTree::write && index->seeded()) {
    // This has to run before add -A, which overwrites the staged entries in the copy.
    if (auto staged = landing_git(folder, {"write-tree"}, env); staged && !staged->empty())
      snapshot.index_tree = std::move(*staged);
  }
  // Starting from HEAD's tree keeps tracked files that match an ignore rule; with an empty index,
  // add -A would leave them out.
  if (snapshot.head && !index->seeded()) {
    if (auto read = landing_git(folder, {"read-tree", *snapshot.head}, env); !read)
      return std::unexpected(read.error());
  }
  if (auto added = landing_git(folder, {"add", "-A"}, env); !added) return std::unexpected(added.error());
  auto tree = landing_git(folder, {"write-tree"}, env);
  if (!tree) return std::unexpected(tree.error());
  // commit-tree only writes the object and prints its id, so no branch moves.
  std::vector<std::string> commit{"commit-tree", *tree, "-m", std::string(message)};
  if (snapshot.head) commit.insert(commit.end(), {"-p", *snapshot.head});
  auto made = landing_git(folder, commit, env);
  if (!made) return std::unexpected(made.error());
  snapshot.commit = std::move(*made);
  return snapshot;
}

}  // namespace morvik::ide
