/*
 * Lets one project's held sessions go and gathers a line for each. The choice rests on whether the
 * project's team is paused: unpaused, the request passes whole to release_held_sessions; paused,
 * the project's sessions are walked here and each held orchestrator is released singly.
 */
#include "ide/continuity/project_release.hpp"

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/held_release.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {

std::expected<std::vector<std::string>, std::string> release_project_held_sessions(const ContinuityReach& reach,
                                                                                   std::string_view project) {
  if (!team_paused(reach, project)) return release_held_sessions(reach, project);
  // An unknown project ends the call here, before any session has been touched.
  auto found = find_project(reach.projects.get(), project);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<std::string> lines;
  for (const Session& session : sessions_of_project(*reach.sessions, *found)) {
    if (session.role == SessionRole::orchestrator && is_held_back(reach, session.id))
      lines.push_back(release_held_session(reach, session));
  }
  // Runs once after the loop, even when no session was released.
  forget_told_agent_states(reach);
  return lines;
}

}  // namespace morvik::ide
