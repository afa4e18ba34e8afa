/*
 * Tells live sessions about events that concern them: an opener that a session it opened has
 * ended, and an orchestrator that its project was changed by hand. A pass reads the log from the
 * kept place, picks the listeners and sends each notice through wake_session, which may refuse it.
 * An accepted notice is kept among the session's words and recorded as a woken event. The place
 * moves on regardless, so a refused notice is not tried again.
 */
#include "ide/continuity/event_notices.hpp"

#include <algorithm>
#include <limits>

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_store.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"

namespace morvik::ide {
namespace {

// Both the sender wake_session writes and the one ide_words_wait looks for, so the two must stay
// the same or notices would pile up.
constexpr std::string_view k_the_ide = "the IDE";
constexpr std::uint64_t k_typing_seconds = 6;
constexpr std::uint64_t k_seconds_between_notices = 180;

// A session with no project, a missing conduct store and a quiet set that cannot be locked all
// count as waking being on.
bool waking_off(const ContinuityReach& reach, const Session& session) {
  if (!session.project || !reach.conduct) return false;
  auto quiet = reach.conduct->quiet.lock();
  return quiet && (*quiet)->contains(*session.project);
}

bool ide_words_wait(const ContinuityReach& reach, const Session& session) {
  return std::ranges::any_of(kept_words(reach, session.id),
                             [](const QueuedWords& words) { return words.from == k_the_ide; });
}

// Notes `now` as the session's latest notice, unless one was kept less than 180 seconds before.
bool take_notice_turn(const ContinuityReach& reach, const std::string& id, std::uint64_t now) {
  auto woken = reach.store->woken_at.lock();
  if (!woken) return false;
  const auto it = (*woken)->find(id);
  // With a notice at 900, a time of 1000 is refused and 1080 is accepted. A clock that went back
  // is refused too, before the unsigned subtraction could wrap.
  if (it != (*woken)->end() && (now < it->second || now - it->second < k_seconds_between_notices)) return false;
  (**woken)[id] = now;
  return true;
}

// The log's records since the last pass, or none on the first pass, which only takes its place.
std::vector<Event> new_events(const ContinuityReach& reach) {
  auto position = reach.store->notice_position.lock();
  if (!position || !reach.events) return {};
  // The lock is held from reading the place to storing the next one, so two passes cannot take the
  // same events.
  EventsSince since =
      events_since_position(*reach.events, (*position)->value_or(std::numeric_limits<std::uint64_t>::max()));
  if (!**position) since.events.clear();
  **position = since.next;
  return std::move(since.events);
}

void tell(const ContinuityReach& reach, const Session& session, const std::string& text, std::uint64_t now) {
  // The log is not null here, since without one new_events gives no events to tell of. The woken
  // event lands in that same log, but its kind matches neither branch of the next pass.
  if (wake_session(reach, session, text, now)) record_event(*reach.events, woken_event(session, text));
}

}  // namespace

Event woken_event(const Session& session, std::string_view text, const Clock& clock) {
  Event event = new_event("woken", session.label + " is told at its next step: " + std::string(text), clock);
  event.session = session.id;
  event.label = session.label;
  event.project = session.project;
  return event;
}

bool typed_recently(const ContinuityReach& reach, std::string_view id, std::uint64_t now) {
  auto typing = reach.session_tables->typing.lock();
  if (!typing) return false;
  const auto it = (*typing)->find(std::string(id));
  // Typing at 100 counts as recent at 105 and no longer at 106. A time before the last typing
  // counts as recent.
  return it != (*typing)->end() && (now < it->second || now - it->second < k_typing_seconds);
}

bool wake_session(const ContinuityReach& reach, const Session& session, std::string_view text, std::uint64_t now) {
  if (waking_off(reach, session) || typed_recently(reach, session.id, now) || ide_words_wait(reach, session))
    return false;
  // Comes after the other checks because it writes the time: asked earlier, a notice they refuse
  // would still use up the session's turn.
  if (!take_notice_turn(reach, session.id, now)) return false;
  (void)keep_words(reach, session.id, k_the_ide,
                   std::string(text) + " Call whats_new for everything that changed in your reach.");
  return true;
}

void wake_sessions_for_new_events(const ContinuityReach& reach) {
  const std::vector<Event> events = new_events(reach);
  if (events.empty()) return;
  const std::vector<Session> sessions = sessions_snapshot(*reach.sessions);
  // One time serves the whole pass, so a second notice for the same session finds a gap of 0
  // seconds and is refused.
  const std::uint64_t now = now_secs();
  for (const Event& event : events) {
    if (event.kind == "session-ended" && event.session) {
      // The ended session must still be in the snapshot, as its record is what names the opener.
      const auto ended = std::ranges::find(sessions, *event.session, &Session::id);
      if (ended == sessions.end() || !ended->opened_by) continue;
      const auto opener =
          std::ranges::find_if(sessions, [&](const Session& s) { return s.id == *ended->opened_by && s.live; });
      if (opener != sessions.end()) tell(reach, *opener, actor_label(ended->label) + " ended.", now);
    } else if (event.kind == "project-changed" && event.project && !event.label) {
      // An event without a label is taken as the person's own change. Its project is known to be
      // set here, so a session without one cannot match.
      for (const Session& s : sessions) {
        if (s.live && s.role == SessionRole::orchestrator && s.project == event.project)
          tell(reach, s, "The person changed " + *event.project + " by hand: " + event.summary, now);
      }
    }
  }
}

}  // namespace morvik::ide
