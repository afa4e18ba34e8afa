/*
 * Answers project look-ups on the main state by passing its store, or a copy of the stored list,
 * to overloads that do the matching.
 */
#include "ide/app/snapshots.hpp"

#include "common/fs/paths.hpp"
#include "ide/app/main_state.hpp"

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
  // The error text is dropped here: an unavailable list looks like a session with nothing in
  // scope.
  if (!projects) return {};
  return projects_in_scope(std::move(*projects), session);
}

}  // namespace morvik::ide
