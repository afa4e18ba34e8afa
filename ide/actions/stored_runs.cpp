#include "ide/actions/stored_runs.hpp"

#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

std::optional<StoredRun> find_stored_run(const std::filesystem::path&, std::string_view) { return std::nullopt; }

Session recipe_runner_session(const ProjectsStore* projects, const StoredRun& run) {
  Session session{.id = "recipe-" + run.id,
                  .role = SessionRole::orchestrator,
                  .project = run.project,
                  .label = "Recipe \u00b7 " + run.recipe,
                  .started_at = run.started_at,
                  .live = true,
                  .level = OrchestratorLevel::project};
  if (!projects) return session;
  if (auto project = find_project(projects, run.project); project && project->records)
    session.cwd = project->records->folder;
  return session;
}

}  // namespace morvik::ide
