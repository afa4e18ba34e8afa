#include "ide/continuity/project_release.hpp"

#include "ide/continuity/held_release.hpp"
#include "ide/sessions/team_pause.hpp"
#include "ide/state/main_state.hpp"
#include "ide/state/snapshots.hpp"

namespace morvik::ide {

std::expected<std::vector<std::string>, std::string> release_project_held_sessions(MainState& main,
                                                                                   std::string_view project) {
  if (!team_pause_of(main, project)) return release_held_sessions(main, project);
  auto found = find_project(main, project);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<std::string> lines;
  for (const Session& session : sessions_of_project(*main.sessions, *found)) {
    if (session.role == SessionRole::orchestrator && is_helper_held(main, session.id))
      lines.push_back(release_held_session(main, session));
  }
  forget_told_agent_states(main);
  return lines;
}

}  // namespace morvik::ide
