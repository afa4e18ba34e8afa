#pragma once
// The session registry: the main state's list of session records, in the order the launcher added
// them, behind its own lock. A stand-in holding what the terminals need until the registry is
// built; its names are the ones the registry will keep.

#include <optional>
#include <string_view>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/events/event_log.hpp"
#include "ide/sessions/session_record.hpp"

namespace morvik::ide {

using SessionRegistry = sync::Poisonable<std::vector<Session>>;

// A copy of the record with this id; none when absent or when the registry's lock is poisoned.
std::optional<Session> find_session(SessionRegistry& registry, std::string_view id);

// Copies of every record in order; empty when the registry's lock is poisoned.
std::vector<Session> sessions_snapshot(SessionRegistry& registry);

// Marks the first record with this id as no longer live, with the exit code of its program (none
// when the end was seen without one). Does nothing when the lock is poisoned.
void mark_session_ended(SessionRegistry& registry, std::string_view id, std::optional<int> exit_code);

// The "session-ended" event the launcher prepares for a session: its id and label, and its
// repository path, or its project for a project's orchestrator. The summary and time are filled in
// when the end is noted.
Event prepare_session_ended_event(const Session& session);

}  // namespace morvik::ide
