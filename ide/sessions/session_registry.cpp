/*
 * Keeps the session list behind a poisonable lock, with a gate in front of it that start-up can
 * close while it brings old sessions back. Both ways of taking the list pass the gate first and
 * take the list's own lock second. The free functions below go through lock(), so a poisoned list
 * reaches them as an absent guard and they read or change nothing.
 */
#include "ide/sessions/session_registry.hpp"

#include <algorithm>
#include <utility>

#include "common/fs/paths.hpp"

namespace morvik::ide {

std::expected<SessionRegistry::Guard, sync::Poisoned> SessionRegistry::lock() {
  wait_for_restore();
  return list_.lock();
}

SessionRegistry::Guard SessionRegistry::lock_anyway() {
  wait_for_restore();
  return list_.lock_anyway();
}

SessionRegistry::RestoreHold SessionRegistry::hold_until_restored() {
  const std::lock_guard lock(gate_mutex_);
  // A default thread id matches no running thread, so until bring_back_here is called even the
  // thread that made the hold would wait at the gate.
  restorer_ = {};
  held_.store(true, std::memory_order_release);
  return RestoreHold(*this);
}

void SessionRegistry::wait_for_restore() {
  // Once the gate is open, takers skip the mutex. The acquire pairs with the release store in
  // let_go, so a thread that reads false also sees what was written before the gate opened.
  if (!held_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(gate_mutex_);
  if (restorer_ == std::this_thread::get_id()) return;
  // Relaxed is enough here because the flag only changes under gate_mutex_, which is held whenever
  // the test runs.
  gate_.wait(lock, [&] { return !held_.load(std::memory_order_relaxed); });
}

void SessionRegistry::RestoreHold::bring_back_here() {
  if (registry_ == nullptr) return;
  const std::lock_guard lock(registry_->gate_mutex_);
  registry_->restorer_ = std::this_thread::get_id();
}

void SessionRegistry::RestoreHold::let_go() {
  // Emptying the pointer first makes a second call, the destructor after an explicit let_go, and a
  // moved-from hold all do nothing.
  SessionRegistry* registry = std::exchange(registry_, nullptr);
  if (registry == nullptr) return;
  {
    // The flag changes under the mutex so that no waiter can test it, find it still set, and then
    // miss the wake-up before it sleeps.
    const std::lock_guard lock(registry->gate_mutex_);
    registry->restorer_ = {};
    registry->held_.store(false, std::memory_order_release);
  }
  registry->gate_.notify_all();
}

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
      // A record that has already ended keeps the cause it has; a late note cannot change it.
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
  // The snapshot is this loop's own copy, so a match can be moved out, and paths are compared with
  // no lock held.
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
