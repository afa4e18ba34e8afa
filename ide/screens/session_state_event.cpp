/*
 * Builds the event in memory from a session and its state; the payload is written key by key, so
 * "state" comes before "queued".
 */
#include "ide/screens/session_state_event.hpp"

#include "common/json/write.hpp"
#include "ide/agents/session_record.hpp"

namespace morvik::ide {

Event new_session_state_event(std::string kind, const Session& session, std::string summary, std::string_view state,
                              std::uint64_t queued, const Clock& clock) {
  Event event = event_with_session(new_event(std::move(kind), std::move(summary), clock), session.id, session.label);
  json::Writer payload;
  payload.begin_object();
  payload.key("state");
  payload.string(state);
  payload.key("queued");
  payload.number(queued);
  payload.end_object();
  event.payload = payload.take();
  // An orchestrator without a project takes the other branch, so exactly one of the two places is
  // filled in here.
  if (session.role == SessionRole::orchestrator && session.project) {
    event.project = *session.project;
  } else {
    event.repository = session.repo_path;
  }
  return event;
}

}  // namespace morvik::ide
