/*
 * Gathers the names of the session's projects, then walks each project's stored connections and
 * moves those that pass every filter into the result.
 */
#include "ide/sessions/session_connectors.hpp"

#include <set>

#include "common/fs/paths.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/connection_records/connector_server_rule.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

bool fits(const Helper& helper, const Session& session) {
  const bool orchestrator = session.role == SessionRole::orchestrator;
  if (helper.role != (orchestrator ? HelperRole::orchestrator : HelperRole::agent)) return false;
  if (!helper.repository) return true;
  // A project's orchestrator has no repository of its own to compare, so a helper bound to one
  // never fits it.
  const bool project_seat = orchestrator && session.level != OrchestratorLevel::repository;
  return !project_seat && fs::same_path_key(*helper.repository, session.repo_path);
}

}  // namespace

std::vector<Connection> session_connectors(const ProjectsStore* projects_store,
                                           const std::filesystem::path& data_folder, const Session& session) {
  std::vector<std::string> projects;
  if (session.role == SessionRole::orchestrator) {
    if (session.level == OrchestratorLevel::main || !session.project) return {};
    projects.push_back(*session.project);
  } else if (auto all = projects_store ? projects_store->projects_snapshot() : ProjectsStore::Content()) {
    for (const Project& project : *all) {
      for (const Repository& repository : project.repositories) {
        if (fs::same_path_key(repository.path, session.repo_path)) {
          // The break below keeps a project that lists the same path twice from being named twice,
          // so its connections are read once.
          projects.push_back(project.name);
          break;
        }
      }
    }
  }
  std::vector<Connection> given;
  std::set<std::string> servers;
  for (const auto& project : projects) {
    for (Connection& connection : read_project_connections(data_folder, project).connections) {
      // check_connector_server answers with something only when it refuses the server, so a filled
      // result skips the connection.
      if (connection.revoked || check_connector_server(connection.config)) continue;
      bool fitting = false;
      for (const Helper& helper : connection.helpers) fitting = fitting || fits(helper, session);
      // The name is claimed only after the fit test: if two connections use the name "a" and only
      // the second fits, the first leaves the name free and the second is given.
      if (!fitting || !servers.insert(connection.config.server_name).second) continue;
      given.push_back(std::move(connection));
    }
  }
  return given;
}

}  // namespace morvik::ide
