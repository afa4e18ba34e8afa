#include "ide/continuity/event_notices.hpp"

#include <algorithm>
#include <limits>

#include "ide/inbox/delivery.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_the_ide = "the IDE";
constexpr std::uint64_t k_typing_seconds = 6;
constexpr std::uint64_t k_seconds_between_notices = 180;

bool waking_off(MainState& main, const Session& session) {
  if (!session.project || !main.conduct) return false;
  auto quiet = main.conduct->quiet.lock();
  return quiet && (*quiet)->contains(*session.project);
}

bool ide_words_wait(MainState& main, const Session& session) {
  return std::ranges::any_of(pending_session_words(main, session.id),
                             [](const QueuedWords& words) { return words.from == k_the_ide; });
}

// Notes `now` as the session's latest notice, unless one was kept less than 180 seconds before.
bool take_notice_turn(MainState& main, const std::string& id, std::uint64_t now) {
  auto woken = main.woken_at.lock();
  if (!woken) return false;
  const auto it = (*woken)->find(id);
  if (it != (*woken)->end() && (now < it->second || now - it->second < k_seconds_between_notices)) return false;
  (**woken)[id] = now;
  return true;
}

// The log's records since the last pass, or none on the first pass, which only takes its place.
std::vector<Event> new_events(MainState& main) {
  auto position = main.notice_position.lock();
  if (!position || !main.events) return {};
  EventsSince since =
      events_since_position(*main.events, (*position)->value_or(std::numeric_limits<std::uint64_t>::max()));
  if (!**position) since.events.clear();
  **position = since.next;
  return std::move(since.events);
}

void tell(MainState& main, const Session& session, const std::string& text, std::uint64_t now) {
  if (wake_session(main, session, text, now)) record_event(*main.events, woken_event(session, text));
}

}  // namespace

Event woken_event(const Session& session, std::string_view text, const Clock& clock) {
  Event event = new_event("woken", session.label + " is told at its next step: " + std::string(text), clock);
  event.session = session.id;
  event.label = session.label;
  event.project = session.project;
  return event;
}

bool typed_recently(MainState& main, std::string_view id, std::uint64_t now) {
  auto typing = main.session_tables->typing.lock();
  if (!typing) return false;
  const auto it = (*typing)->find(std::string(id));
  return it != (*typing)->end() && (now < it->second || now - it->second < k_typing_seconds);
}

bool wake_session(MainState& main, const Session& session, std::string_view text, std::uint64_t now) {
  if (waking_off(main, session) || typed_recently(main, session.id, now) || ide_words_wait(main, session)) return false;
  if (!take_notice_turn(main, session.id, now)) return false;
  (void)enqueue_session_words(main, session.id, k_the_ide,
                              std::string(text) + " Call whats_new for everything that changed in your reach.");
  return true;
}

void wake_sessions_for_new_events(MainState& main) {
  const std::vector<Event> events = new_events(main);
  if (events.empty()) return;
  const std::vector<Session> sessions = sessions_snapshot(*main.sessions);
  const std::uint64_t now = now_secs();
  for (const Event& event : events) {
    if (event.kind == "session-ended" && event.session) {
      const auto ended = std::ranges::find(sessions, *event.session, &Session::id);
      if (ended == sessions.end() || !ended->opened_by) continue;
      const auto opener =
          std::ranges::find_if(sessions, [&](const Session& s) { return s.id == *ended->opened_by && s.live; });
      if (opener != sessions.end()) tell(main, *opener, actor_label(ended->label) + " ended.", now);
    } else if (event.kind == "project-changed" && event.project && !event.label) {
      for (const Session& s : sessions) {
        if (s.live && s.role == SessionRole::orchestrator && s.project == event.project)
          tell(main, s, "The person changed " + *event.project + " by hand: " + event.summary, now);
      }
    }
  }
}

}  // namespace morvik::ide
