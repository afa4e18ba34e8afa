/*
 * Finds the set-aside project that a session's held words wait on, by project name for an
 * orchestrator and by repository for other sessions.
 */
#include "ide/inbox/set_aside_record.hpp"

#include "common/fs/paths.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

// Only a set-aside that lasts: a project brought back keeps its last marker, but holds nobody.
std::optional<SetAsideRecord> record_of(SetAsideState& set_aside, const std::string& project) {
  // A lock that cannot be had counts as no record, as does a project not set aside.
  auto plain = set_aside.plain.lock();
  if (!plain) return std::nullopt;
  auto found = (**plain).find(project);
  if (found == (**plain).end()) return std::nullopt;
  return SetAsideRecord{project, found->second.marker};
}

}  // namespace

std::optional<SetAsideRecord> set_aside_of_session(SetAsideState* set_aside, const ProjectsStore* projects_store,
                                                   const Session& session) {
  if (!set_aside) return std::nullopt;
  // An orchestrator without a project gets none; its repository is not tried.
  if (session.role == SessionRole::orchestrator)
    return session.project ? record_of(*set_aside, *session.project) : std::nullopt;
  if (!projects_store) return std::nullopt;
  const auto projects = projects_store->projects_snapshot();
  if (!projects) return std::nullopt;
  // If two projects share the repository and only the second is set aside, the search passes the
  // first and returns the second.
  for (const Project& p : *projects)
    for (const Repository& r : p.repositories)
      if (fs::same_path_key(r.path, session.repo_path))
        if (auto record = record_of(*set_aside, p.name)) return record;
  return std::nullopt;
}

}  // namespace morvik::ide
