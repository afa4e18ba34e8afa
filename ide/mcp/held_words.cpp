/*
 * Finds the team pause that applies to a session, by project for orchestrators and by repository
 * path for other roles, and words the place of a set-aside record.
 */
#include "ide/mcp/held_words.hpp"

#include "ide/agents/session_record.hpp"
#include "ide/inbox/set_aside_record.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {

std::optional<SessionPause> pause_for_session(SessionsContext& sessions, const Session& session) {
  if (session.role == SessionRole::orchestrator) {
    // Without a project there is no pause to look up; repo_path is not tried instead.
    if (!session.project) return std::nullopt;
    const auto pause = team_pause_of(sessions, *session.project);
    if (!pause) return std::nullopt;
    return SessionPause{pause->by, *session.project};
  }
  const auto pause = team_pause_for_repository(sessions, session.repo_path);
  if (!pause) return std::nullopt;
  return SessionPause{pause->second.by, pause->first};
}

std::string set_aside_place_text(const SetAsideRecord& record) { return " in " + record.project; }

}  // namespace morvik::ide
