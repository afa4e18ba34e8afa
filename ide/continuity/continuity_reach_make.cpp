/*
 * Builds continuity's reach from the sessions' context and the parts handed in, then fills its
 * roads with lambdas. Each lambda keeps a SessionsHandle and locks it anew at every call, so when
 * the context cannot be had the road answers false, an empty list or an error.
 */
#include "ide/continuity/continuity_reach_make.hpp"

#include "ide/inbox/inbox_reach.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/say.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the program's state is unavailable";

}  // namespace

std::shared_ptr<ContinuityReach> make_continuity_reach(SessionsContext& sessions, ContinuityReachParts parts) {
  auto reach = std::make_shared<ContinuityReach>();
  reach->data_folder = sessions.data_folder;
  reach->events = sessions.events;
  reach->sessions = sessions.sessions;
  // Must be read before parts.inbox_reach is moved from further down: a moved-from shared_ptr is
  // null, and the inbox would be lost.
  reach->inbox = parts.inbox_reach ? parts.inbox_reach->inbox : nullptr;
  reach->projects = sessions.projects;
  reach->set_aside = sessions.set_aside;
  reach->conduct = sessions.conduct;
  reach->away = std::move(parts.away);
  reach->terminals = sessions.terminals;
  reach->screen_watch = sessions.screen_watch;
  reach->session_tables = sessions.session_tables;
  reach->landing = std::move(parts.landing);
  reach->checkpoints_file = std::move(parts.checkpoints_file);
  reach->sessions_changed = sessions.sessions_changed;
  reach->store = std::move(parts.store);
  reach->inbox_reach = std::move(parts.inbox_reach);
  const SessionsHandle handle(sessions);
  if (auto s = handle.lock()) {
    // These pointers share ownership with s but point at a single member of it, so the tables need
    // no copy and changes show on both sides. If the lock fails, both stay null.
    reach->waiting_words = std::shared_ptr<sync::Poisonable<WordsBySession>>(s, &s->waiting_words);
    reach->held_back = std::shared_ptr<sync::Poisonable<std::set<std::string>>>(s, &s->held_back);
  }
  ContinuityRoads& roads = reach->roads;
  // The handle is captured by value here and in the roads below, because they are called long
  // after this function's locals are gone.
  roads.hold = [handle](std::string_view session) {
    auto s = handle.lock();
    return s && hold_helper(*s, session);
  };
  roads.release = [handle](std::string_view session) -> std::expected<std::size_t, std::string> {
    auto s = handle.lock();
    // Differs from the error of release_held_words, which is for a road that was not filled; this
    // one is for a filled road whose context cannot be had.
    if (!s) return std::unexpected(std::string(k_unavailable));
    return deliver_held_messages(*s, session);
  };
  roads.team_paused = [handle](std::string_view project) {
    auto s = handle.lock();
    return s && team_pause_of(*s, project).has_value();
  };
  roads.helper_of_paused_team = [handle](const Session& session) {
    auto s = handle.lock();
    return s && helper_of_paused_team(*s, session);
  };
  roads.held_with_words = [handle] {
    auto s = handle.lock();
    return s ? held_sessions_with_words(*s) : std::vector<HeldEntry>{};
  };
  roads.kept = [handle](std::string_view session) {
    auto s = handle.lock();
    return s ? pending_session_words(*s, session) : std::vector<QueuedWords>{};
  };
  roads.take_kept = [handle](std::string_view session) {
    auto s = handle.lock();
    return s ? take_pending_session_words(*s, session) : std::vector<QueuedWords>{};
  };
  return reach;
}

}  // namespace morvik::ide
