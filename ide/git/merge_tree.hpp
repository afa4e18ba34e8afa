#pragma once
// Whether two commits would merge cleanly, asked of git's merge-tree without touching any checkout.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ide/git/snapshot_commit.hpp"

namespace morvik::ide {

// The files that would conflict if `theirs` were merged into `ours`, in git's order, worked out by
// git's merge-tree without touching the checkout's index, branches or files; `env` is added to the
// run (where the merged tree's objects go, say). Empty when the merge is clean; git's failure
// otherwise.
std::expected<std::vector<std::string>, std::string> merge_tree_conflicts(const std::filesystem::path& folder,
                                                                          std::string_view ours,
                                                                          std::string_view theirs,
                                                                          const GitEnv& env = {});

}  // namespace morvik::ide
