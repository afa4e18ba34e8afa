#include "ide/sessions/session_registry.hpp"

#include <algorithm>

#include "common/fs/paths.hpp"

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

std::expected<void, std::string> register_session(SessionRegistry& registry, const Session& session) {
  auto sessions = registry.lock();
  if (!sessions) return std::unexpected(std::string("the session list is unavailable"));
  (*sessions)->push_back(session);
  return {};
}

void remove_session(SessionRegistry& registry, std::string_view id) {
  auto sessions = registry.lock();
  if (!sessions) return;
  std::erase_if(**sessions, [&](const Session& s) { return s.id == id; });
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

void note_session_end_cause(SessionRegistry& registry, std::string_view id, SessionEnd cause) {
  auto sessions = registry.lock();
  if (!sessions) return;
  for (Session& s : **sessions) {
    if (s.id == id) {
      if (s.live) s.ended_by = cause;
      return;
    }
  }
}

void forget_session_end_cause(SessionRegistry& registry, std::string_view id) {
  auto sessions = registry.lock();
  if (!sessions) return;
  for (Session& s : **sessions) {
    if (s.id == id) {
      if (s.live) s.ended_by.reset();
      return;
    }
  }
}

std::optional<Session> find_session_in_folder(SessionRegistry& registry, std::string_view folder) {
  for (Session& s : sessions_snapshot(registry)) {
    if (s.live && s.role == SessionRole::agent && !s.worktree && fs::same_path_key(s.cwd, folder)) return std::move(s);
  }
  return std::nullopt;
}

Event prepare_session_ended_event(const Session& session) { return session_event(session, "session-ended", ""); }

Event session_event(const Session& session, std::string kind, std::string summary, const Clock& clock) {
  Event event = new_event(std::move(kind), std::move(summary), clock);
  event.session = session.id;
  event.label = session.label;
  if (session.role == SessionRole::orchestrator && session.project) {
    event.project = session.project;
  } else {
    event.repository = session.repo_path;
  }
  return event;
}

}  // namespace morvik::ide
