#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

std::optional<Session> find_session(SessionRegistry& registry, std::string_view id) {
  auto sessions = registry.lock();
  if (!sessions) return std::nullopt;
  for (const Session& s : **sessions) {
    if (s.id == id) return s;
  }
  return std::nullopt;
}

std::vector<Session> sessions_snapshot(SessionRegistry& registry) {
  auto sessions = registry.lock();
  if (!sessions) return {};
  return **sessions;
}

void mark_session_ended(SessionRegistry& registry, std::string_view id, std::optional<int> exit_code) {
  auto sessions = registry.lock();
  if (!sessions) return;
  for (Session& s : **sessions) {
    if (s.id == id) {
      s.live = false;
      s.exit_code = exit_code;
      return;
    }
  }
}

Event prepare_session_ended_event(const Session& session) {
  Event event;
  event.kind = "session-ended";
  event.session = session.id;
  event.label = session.label;
  if (session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::project) {
    event.project = session.project;
  } else {
    event.repository = session.repo_path;
  }
  return event;
}

}  // namespace morvik::ide
