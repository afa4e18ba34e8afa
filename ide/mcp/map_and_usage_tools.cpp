// The two reading tools every agent has around its projects and accounts: the map of the projects
// in its scope, and how much of each plan is used.

#include "common/json/read.hpp"
#include "ide/accounts/account_usage.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/permissions/project_map.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_scope.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide::tool_bodies {

// Builds one map per project in the caller's scope and writes them as a JSON array, even for a
// single project. A caller in no project gets a plain sentence as a normal answer, not an error.
Answer project_map(const ToolCallContext& call) {
  const std::vector<Project> projects = call.scope();
  if (projects.empty())
    return call.caller.label + " works in " + call.caller.repo_path +
           ", which is not part of any project yet. The person can add it to one in the IDE.";
  SessionsContext& context = call.sessions();
  // One snapshot serves all the maps, so they agree on which sessions exist even if some start or
  // end meanwhile.
  const std::vector<Session> sessions = sessions_snapshot(*context.sessions);
  // May be null; the maps are then built without recent changes.
  const auto projects_context = call.state<ProjectsContext>();
  const ProjectMapReach reach{
      call.data_folder(), call.state<InboxStore>(), &context.models,
      projects_context ? projects_context->recent_changes : nullptr,
      [&context](const Session& caller, const Session& other) { return sessions_share_scope(context, caller, other); }};
  std::vector<ProjectMap> maps;
  for (const Project& project : projects) maps.push_back(build_project_map(project, sessions, reach, call.caller));
  return json::write_text(maps, json::Layout::pretty);
}

Answer account_usage(const ToolCallContext& call) {
  const auto accounts = call.state<AccountsStore>();
  // With no accounts store the readings are an empty list, so the tool still answers with text
  // rather than an error.
  return plan_usage_text(accounts ? accounts_usage_readings(*accounts) : std::vector<UsageReading>{});
}

}  // namespace morvik::ide::tool_bodies
