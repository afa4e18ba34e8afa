#include "ide/git/merge_tree.hpp"

#include <algorithm>

#include "ide/git/changed_paths.hpp"
#include "ide/git/git.hpp"

namespace morvik::ide {

std::expected<std::vector<std::string>, std::string> merge_tree_conflicts(const std::filesystem::path& folder,
                                                                          std::string_view ours,
                                                                          std::string_view theirs, const GitEnv& env) {
  const std::vector<std::string> args = {"merge-tree", "--write-tree",    "--name-only",      "--no-messages",
                                         "-z",         std::string(ours), std::string(theirs)};
  auto run = run_git_whole(folder, args, env, k_landing_git_limit);
  if (!run) return std::unexpected(run.error());
  // Exit 0: clean. Exit 1: the tree's id, then each conflicted file once, NUL-separated.
  if (run->status == 0) return std::vector<std::string>{};
  // A merge-tree that could not run at all (an unknown branch) exits 1 too, without a tree.
  if (run->status != 1 || run->out.empty()) return std::unexpected(git_run_answer(*run, args).error());
  std::vector<std::string> files;
  std::string_view text = run->out;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    if (end > 0 && !first && std::ranges::find(files, text.substr(0, end)) == files.end())
      files.emplace_back(text.substr(0, end));
    if (end > 0) first = false;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return files;
}

}  // namespace morvik::ide
