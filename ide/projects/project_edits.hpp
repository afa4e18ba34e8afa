#pragma once
// The five edits of the project list: add and remove a project, add a repository folder to a
// project, take one out, and set which other repositories a repository uses. Each is one change of
// the projects store (its lock, its load error, the written file, `projects-changed` once the lock
// is released); slow work (examining a folder, asking for live sessions) runs before the lock and
// the notes after it. Every failure is one plain sentence and leaves the list and file as they were.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/projects/arrival.hpp"
#include "ide/projects/projects_context.hpp"

namespace morvik::ide {

using ProjectList = std::vector<Project>;

// Who made a repository change: the person by hand, or the person approving an agent's proposal.
struct ChangeOrigin {
  bool approved = false;
  std::optional<std::string> agent;  // the proposing agent's label
};

// A project name is one short line: the longest one taken, in characters.
inline constexpr std::size_t k_project_name_limit = 200;

// Why `trimmed` cannot be a project's name: "A project needs a name." or, past the limit, "A
// project name is at most 200 characters long."; none when it can.
std::optional<std::string> project_name_refusal(std::string_view trimmed);

// Appends a project named `name` trimmed of white space. Refuses what `project_name_refusal` refuses
// and "There is already a project called "{name}"." (names compared with ASCII letter case folded).
// Writes no event.
std::expected<ProjectList, std::string> add_project_to_list(ProjectsContext& ctx, std::string_view name);

// Removes every project named exactly `name`; "There is no project called "{name}"." when none.
// Nothing else of the project is touched.
std::expected<ProjectList, std::string> remove_project_from_list(ProjectsContext& ctx, std::string_view name);

// Examines `folder` (its refusal is this edit's), refuses a folder the project already holds,
// names the repository (folder name, then "{owner}/{name}" from its origin, then
// "{parent}/{name}", the first free one ignoring ASCII case) and appends it. Then notes the change
// ("added {name}"), has the worktree scan look at it and refreshes the orchestrator's brief.
// Answers the new list and the arrival carrying the name the repository got.
std::expected<std::pair<ProjectList, Arrival>, std::string> add_repository_to_project(ProjectsContext& ctx,
                                                                                      std::string_view project,
                                                                                      std::string_view folder,
                                                                                      const ChangeOrigin& origin = {});

// Takes out the repository whose path is exactly `folder` by path key (no other), unless agents
// are working in it. Then notes the change ("took {name} out") and refreshes the brief.
std::expected<ProjectList, std::string> remove_repository_from_project(ProjectsContext& ctx, std::string_view project,
                                                                       std::string_view folder,
                                                                       const ChangeOrigin& origin = {});

// Replaces what the repository at `folder` uses; every entry must be exactly the name of another
// repository of the project. Writes no event.
std::expected<ProjectList, std::string> set_repository_uses(ProjectsContext& ctx, std::string_view project,
                                                            std::string_view folder, std::vector<std::string> uses);

// Writes the "project-changed" event ("{who} {summary} in {project}, by hand." or ", approving
// {agent}'s proposal.") and appends to the recent project changes. Never fails.
void note_project_change(ProjectsContext& ctx, std::string_view project, std::string_view summary,
                         const ChangeOrigin& origin);

// The owner part of a git address ("acme" of github.com/acme/api, git@host:acme/api.git or
// acme/api); none when the piece before the name is missing, empty or holds a dot.
std::optional<std::string> owner_of_git_address(std::string_view address);

}  // namespace morvik::ide
