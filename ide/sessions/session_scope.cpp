#include "ide/sessions/session_scope.hpp"

#include "common/fs/paths.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

bool is_main_orchestrator(const Session& session) {
  return session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::main;
}

std::vector<Project> session_projects_in_scope(const SessionsContext& context, const Session& session) {
  if (!context.projects) return {};
  auto projects = context.projects->projects_snapshot();
  if (!projects) return {};
  return projects_in_scope(std::move(*projects), session);
}

bool sessions_share_scope(const SessionsContext& context, const Session& caller, const Session& target) {
  if (caller.id == target.id) return true;
  if (is_main_orchestrator(caller) || is_main_orchestrator(target)) return true;
  for (const Project& project : session_projects_in_scope(context, caller)) {
    if (target.role == SessionRole::orchestrator && target.project == project.name) return true;
    for (const Repository& repository : project.repositories) {
      if (fs::same_path_key(target.repo_path, repository.path)) return true;
    }
  }
  return false;
}

}  // namespace morvik::ide
