#pragma once
// The session registry: the sessions' list of session records, in the order the launcher added
// them, behind its own lock. The launcher adds a record before its program starts and takes it out
// again when the start fails; the terminal's end watcher marks the end. Every look-up works on a
// copy taken under the lock, which is held for nothing else. A poisoned lock reads as an empty list.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

using SessionRegistry = sync::Poisonable<std::vector<Session>>;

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
