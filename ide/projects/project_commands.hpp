#pragma once
// The interface commands of the project views: list, create, archive and remove projects, choose
// where their records live, add, take out and link repositories, list projects by their latest
// activity. Each is a function over typed arguments and the projects context; the command table's
// slots call them (project_command_table.hpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/projects/repository_states.hpp"

namespace morvik::ide {

// The answer of the list: the list looked at afresh, or what stands in its way as `problem`.
ProjectsAnswer projects_list(ProjectsContext& ctx);
// Adds an empty project and marks the act in the event log.
std::expected<ProjectsAnswer, std::string> project_create(ProjectsContext& ctx, std::string_view name);
// Puts the project named exactly `name` away (`away`) or brings it back; a failure is the answer's
// `problem`, never the command's error.
ProjectsAnswer project_archive(ProjectsContext& ctx, std::string_view name, bool away);
// Removes the project, forgets its rooms' saved layouts and deletes its permissions file.
std::expected<ProjectsAnswer, std::string> project_remove(ProjectsContext& ctx, std::string_view name);
std::expected<RecordsLocation, std::string> project_records(ProjectsContext& ctx, std::string_view name);
// Chooses `folder` (an existing folder, used exactly as given) as the project's records folder, or
// clears the choice when it is none.
std::expected<RecordsLocation, std::string> project_records_set(ProjectsContext& ctx, std::string_view name,
                                                                const std::optional<std::string>& folder);

std::expected<ProjectsAnswer, std::string> repository_add(ProjectsContext& ctx, std::string_view project,
                                                          std::string_view path);
std::expected<ProjectsAnswer, std::string> repository_remove(ProjectsContext& ctx, std::string_view project,
                                                             std::string_view path);
std::expected<ProjectsAnswer, std::string> repository_uses(ProjectsContext& ctx, std::string_view project,
                                                           std::string_view path, std::vector<std::string> uses);

struct RecentProject {
  std::string name;
  std::optional<std::uint64_t> last_at;     // `at` of the project's latest event
  std::optional<std::string> last;          // its summary
  std::optional<std::string> last_session;  // the session it is about, by which its sentence names it apart
};

// Every project with its latest event in memory (by its name exactly, or by one of its
// repositories' paths), told as the activity log tells it (an act done by hand once), latest
// first, projects without one last in list order. Never fails.
std::vector<RecentProject> projects_recent(ProjectsContext& ctx);

// The answers as the interface receives them: {folder, chosen} and {name, lastAt, last}.
const json::Record<RecordsLocation>& json_codec(json::Tag<RecordsLocation>);
const json::Record<RecentProject>& json_codec(json::Tag<RecentProject>);

}  // namespace morvik::ide
