/*
 * Answers questions about the project list held by MainState: the whole list, one project by name,
 * and the projects a session may see. The first two report a failure as text, while the scope
 * query turns it into an empty list.
 */
#include "ide/state/snapshots.hpp"

#include "common/fs/paths.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

std::expected<std::vector<Project>, std::string> projects_snapshot(const MainState& main) {
  if (!main.projects) return std::unexpected(std::string(k_project_list_unavailable));
  return main.projects->projects_snapshot();
}

std::expected<Project, std::string> find_project(const MainState& main, std::string_view name) {
  return find_project(main.projects.get(), name);
}

std::vector<Project> projects_in_scope(const MainState& main, const Session& session) {
  auto projects = projects_snapshot(main);
  // A caller cannot tell an unavailable list from a session with no projects in scope.
  if (!projects) return {};
  std::vector<Project> kept;
  // Only an orchestrator has a seat; without a level it sits at its project's.
  const bool orchestrator = session.role == SessionRole::orchestrator;
  for (Project& project : *projects) {
    bool keep = false;
    if (!orchestrator) {
      // Both sides go through path_key, so paths are compared by key and not by their raw text.
      const std::string key = fs::path_key(session.repo_path);
      for (const Repository& repository : project.repositories) keep = keep || fs::path_key(repository.path) == key;
    } else if (session.level == OrchestratorLevel::main) {
      keep = true;
    } else {
      // Project and repository seats, and a seat without a level, match by exact project name;
      // without a project nothing is kept.
      keep = session.project && *session.project == project.name;
    }
    if (keep) kept.push_back(std::move(project));
  }
  return kept;
}

}  // namespace morvik::ide
