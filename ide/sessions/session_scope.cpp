/*
 * Takes a snapshot of the project list from the context on each call and hands it to the scope
 * rules that work on a plain list.
 */
#include "ide/sessions/session_scope.hpp"

#include "ide/agents/session_record.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

std::vector<Project> session_projects_in_scope(const SessionsContext& context, const Session& session) {
  if (!context.projects) return {};
  auto projects = context.projects->projects_snapshot();
  if (!projects) return {};
  return projects_in_scope(std::move(*projects), session);
}

// Without a project list the rule is still asked, with an empty one, so grounds that need no
// project can hold.
bool sessions_share_scope(const SessionsContext& context, const Session& caller, const Session& target) {
  std::vector<Project> projects;
  if (context.projects) {
    if (auto listed = context.projects->projects_snapshot()) projects = std::move(*listed);
  }
  return sessions_share_scope(projects, caller, target);
}

}  // namespace morvik::ide
