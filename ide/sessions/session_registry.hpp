#pragma once
// The session registry: the sessions' list of session records, in the order the launcher added
// them, behind its own lock. The launcher adds a record before its program starts and takes it out
// again when the start fails; the terminal's end watcher marks the end. Every look-up works on a
// copy taken under the lock, which is held for nothing else. A poisoned lock reads as an empty list.
//
// Start-up brings the sessions the last run left behind back on a thread of its own, beside the
// rest of the start. Until they are back, every other thread that takes the list waits for them, so
// that no list is answered and no session starts without them.

#include <atomic>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

class SessionRegistry {
 public:
  using List = std::vector<Session>;
  using Guard = sync::Poisonable<List>::Guard;

  SessionRegistry() = default;
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // Waits until the sessions left behind are back, then for the lock. Answers Poisoned (and
  // releases the lock) when an earlier holder left by an exception.
  std::expected<Guard, sync::Poisoned> lock();
  // The same, whether or not the lock is poisoned.
  Guard lock_anyway();
  bool poisoned() const { return list_.poisoned(); }
  void clear_poison() { list_.clear_poison(); }

  // Held while the sessions left behind are brought back: from its making until it is let go (or
  // destroyed), every thread but the one that said `bring_back_here` waits to take the list.
  class RestoreHold {
   public:
    RestoreHold(RestoreHold&& other) noexcept : registry_(std::exchange(other.registry_, nullptr)) {}
    RestoreHold(const RestoreHold&) = delete;
    RestoreHold& operator=(const RestoreHold&) = delete;
    RestoreHold& operator=(RestoreHold&&) = delete;
    ~RestoreHold() { let_go(); }
    // The calling thread is the one that brings the sessions back: it takes the list at once.
    void bring_back_here();
    // They are back: whoever waits takes the list. Once only; later calls do nothing.
    void let_go();

   private:
    friend class SessionRegistry;
    explicit RestoreHold(SessionRegistry& registry) : registry_(&registry) {}
    SessionRegistry* registry_;
  };
  // Holds every taker of the list back until the hold is let go. One hold at a time.
  RestoreHold hold_until_restored();

 private:
  void wait_for_restore();

  std::atomic<bool> held_{false};
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  std::thread::id restorer_;  // guarded by gate_mutex_
  sync::Poisonable<List> list_;
};

// A copy of the record with this id; none when absent or when the registry's lock is poisoned.
std::optional<Session> find_session(SessionRegistry& registry, std::string_view id);

// Copies of every record in order; empty when the registry's lock is poisoned.
std::vector<Session> sessions_snapshot(SessionRegistry& registry);

// Appends a copy of the record. Fails with "the session list is unavailable" when the lock is
// poisoned.
std::expected<void, std::string> register_session(SessionRegistry& registry, const Session& session);

// Takes out every record with this id; does nothing when the lock is poisoned.
void remove_session(SessionRegistry& registry, std::string_view id);

// Marks the first record with this id as no longer live, with the exit code of its program (none
// when the end was seen without one). Does nothing when the lock is poisoned.
void mark_session_ended(SessionRegistry& registry, std::string_view id, std::optional<int> exit_code);

// Says who asks the live record with this id to end, before the stop is asked for: the record keeps
// it once it has ended. Nothing happens when it is not live or the lock is poisoned.
void note_session_end_cause(SessionRegistry& registry, std::string_view id, SessionEnd cause);
// Takes back a cause noted for a stop that did not happen, while the record is still live.
void forget_session_end_cause(SessionRegistry& registry, std::string_view id);

// The first live record, in registry order, of an agent (role "agent") that works in `folder`
// itself rather than in a worktree of its own (same path key); none otherwise. The one-writer rule
// of a checkout asks this.
std::optional<Session> find_session_in_folder(SessionRegistry& registry, std::string_view folder);

// The "session-ended" event the launcher prepares for a session (see `session_event`): the summary
// and the time are filled in when the end is noted.
Event prepare_session_ended_event(const Session& session);

// An event of the project's log about a session: `at` now, the kind and summary, the session's id
// and label, and its project when it is an orchestrator with one, else its repository path.
Event session_event(const Session& session, std::string kind, std::string summary, const Clock& clock = real_clock());

}  // namespace morvik::ide
