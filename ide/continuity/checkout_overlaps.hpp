#pragma once
// Where agents' work overlaps the person's own edits made since a project's orchestrator was set
// aside, and what a repository folder is called.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/inbox/overlap.hpp"
#include "ide/projects/projects_file.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

// The name of the first of `repositories` whose folder is `path` (same path key), else the path's
// last component, else the path itself.
std::string repository_label(const std::vector<Repository>& repositories, std::string_view path);

// Each agent of `sessions` whose work in its own worktree changes files the person changed in a
// checkout since the checkpoint `checkpoint` of the project (kept in `checkpoints_file`), with where
// the two overlap, checkouts in the checkpoint's order and agents in session order. Empty without a
// checkpoint. Never fails.
// Stand-in until the comparison with the person's checkout is built: it finds no overlap.
std::vector<std::pair<Session, Overlap>> overlaps_with_checkout(const SessionRegistry& sessions,
                                                                const std::filesystem::path& checkpoints_file,
                                                                const Project& project,
                                                                const std::optional<std::string>& checkpoint);

}  // namespace morvik::ide
