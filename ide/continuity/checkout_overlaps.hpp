#pragma once
// Where agents' work overlaps the person's own edits made since a project's orchestrator was set
// aside, and what a repository folder is called.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/git/snapshot_commit.hpp"
#include "ide/inbox/overlap.hpp"
#include "ide/projects/projects_file.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

// The name of the first of `repositories` whose folder is `path` (same path key), else the path's
// last component, else the path itself.
std::string repository_label(const std::vector<Repository>& repositories, std::string_view path);

// The ranges of old lines a zero-context diff of `path` from `from` to `to` changes, in the diff's
// order; a hunk header whose numbers do not read is passed over. Fails with git's text.
std::expected<std::vector<Lines>, std::string> changed_lines(const std::filesystem::path& folder, std::string_view from,
                                                             std::string_view to, std::string_view path,
                                                             const GitEnv& env = {});

// Whether a range the person changed and one the agent changed share a line; a range of no lines
// (an insertion) covers the line it follows.
bool lines_overlap(const std::vector<Lines>& person, const std::vector<Lines>& agent);

// Each agent of `sessions` whose work in its own worktree changes files the person changed in a
// checkout since the checkpoint `checkpoint` of the project (kept in `checkpoints_file`), with where
// the two overlap, checkouts in the checkpoint's order and agents in session order. Empty without a
// checkpoint. Never fails: what git cannot answer is left out. The snapshots and merged trees it
// makes go to a private object folder that is removed afterwards, so the person's repositories gain
// no objects however often it is asked. Blocks while git runs.
std::vector<std::pair<Session, Overlap>> overlaps_with_checkout(SessionRegistry& sessions,
                                                                const std::filesystem::path& checkpoints_file,
                                                                const Project& project,
                                                                const std::optional<std::string>& checkpoint);

}  // namespace morvik::ide
