#include "ide/sessions/session_scope.hpp"

#include "common/fs/paths.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/state/snapshots.hpp"

namespace morvik::ide {

bool is_main_orchestrator(const Session& session) {
  return session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::main;
}

bool sessions_share_scope(const MainState& main, const Session& caller, const Session& target) {
  if (caller.id == target.id) return true;
  if (is_main_orchestrator(caller) || is_main_orchestrator(target)) return true;
  for (const Project& project : projects_in_scope(main, caller)) {
    if (target.role == SessionRole::orchestrator && target.project == project.name) return true;
    for (const Repository& repository : project.repositories) {
      if (fs::same_path_key(target.repo_path, repository.path)) return true;
    }
  }
  return false;
}

}  // namespace morvik::ide
