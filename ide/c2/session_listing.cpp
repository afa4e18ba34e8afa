#include "ide/c2/session_listing.hpp"

#include "common/text/utf8.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

Session listed_session(StructuredSession& session) {
  Session listed;
  listed.id = session.id;
  listed.role = session.listing.role;
  listed.project = session.listing.project;
  listed.repo_path = session.listing.repo_path;
  listed.repo_name = session.listing.repo_name;
  listed.agent = AgentKind::claude;
  listed.label = session.label;
  listed.cwd = text::lossy_utf8(session.path.native());
  listed.branch = session.branch;
  listed.worktree = session.listing.worktree;
  listed.started_at = session.listing.started_at;
  listed.opened_by = session.listing.opened_by;
  // A poisoned route reads as ended, as the route's own summary reads it.
  listed.live = false;
  if (auto route = session.route.lock()) {
    listed.live = !(*route)->ended;
    listed.exit_code = (*route)->exit_code;
    if (!listed.live && (*route)->stop_requested) listed.ended_by = SessionEnd::person;
  }
  return listed;
}

std::vector<Session> listed_sessions(C2Sessions& sessions) {
  std::vector<std::shared_ptr<StructuredSession>> held;
  if (auto registry = sessions.lock()) {
    held.reserve((*registry)->size());
    for (const auto& [id, session] : **registry) held.push_back(session);
  }
  // Each route lock is taken with the registry let go, so that no lock of a session is ever held
  // while the registry's is wanted.
  std::vector<Session> listed;
  listed.reserve(held.size());
  for (const auto& session : held) listed.push_back(listed_session(*session));
  return listed;
}

Event structured_start_event(const Session& listed) {
  return session_event(listed, "session-started", start_summary(listed, StartRecord::started));
}

Event structured_end_event(const Session& listed, std::optional<int> code, bool stopped, bool by_closing) {
  std::string summary = listed.label + " ended.";
  if (by_closing && !stopped)
    summary = "When the IDE closed, " + listed.label + " ended with it.";
  else if (code && *code != 0)
    summary = listed.label + " ended with exit code " + std::to_string(*code) + ".";
  Event event = session_event(listed, "session-ended", std::move(summary));
  // Told as a stop, whatever code the stop ended the program with.
  if (stopped) event.payload = std::string(k_stopped_payload);
  return event;
}

}  // namespace morvik::ide
