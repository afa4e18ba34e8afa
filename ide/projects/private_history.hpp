#pragma once
// A private history for a folder that keeps none: a local git repository on `main` with no remote,
// never pushed, whose first commit holds the folder as it was. Folders that tools rebuild stay out
// of it through the repository's own exclude file.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ide/projects/projects_context.hpp"
#include "ide/projects/repository_states.hpp"

namespace morvik::ide {

// The author address of a first commit when git knows no one: a reserved domain that never
// resolves.
inline constexpr std::string_view k_private_history_email = "private-history@morvik.invalid";

// Starts the history in `folder` and answers the first commit's id. Refuses "{folder} is not a
// folder." and, for a folder inside any git work tree, "{folder} already keeps a history in git.";
// a git step that fails answers git's own words, and a failure of the exclude file its os error
// (making its folder) or "could not write {file} ({error})". The commit is made as the configured
// git user, or else as `person` (trimmed; "Morvik IDE" when blank) at `k_private_history_email`.
// Nothing is undone after a failure: a second try stops at the work-tree refusal. Blocks while git
// runs.
std::expected<std::string, std::string> start_private_history(const std::filesystem::path& folder,
                                                              std::string_view person);

// Writes the "history-started" event for `folder` and the first commit `commit`.
void record_history_started(ProjectsContext& ctx, const std::filesystem::path& folder, std::string_view commit);

// The command: starts the history in `path` as the person of the data folder, records it and
// answers the projects answer afresh (an unreadable list shows as its problem).
std::expected<ProjectsAnswer, std::string> history_start(ProjectsContext& ctx, std::string_view path);

}  // namespace morvik::ide
