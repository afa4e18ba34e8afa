#pragma once
// Notices for sessions about what the event log records: a helper's end is told to the live session
// that opened it, and a project the person changed by hand to the project's live orchestrators. A
// notice waits among the session's kept words as a message from "the IDE", asking it to read what is
// new, and a "woken" record says it was given.

#include <cstdint>
#include <string_view>

#include "common/clock.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

struct ContinuityReach;

// The record that a session is told something at its next step: kind "woken", summary "{label} is
// told at its next step: {text}", the session's id, label and project. Pure but for the clock.
Event woken_event(const Session& session, std::string_view text, const Clock& clock = real_clock());

// Whether the person typed to the session less than 6 whole seconds before `now`; false without an
// entry or when the table's lock is poisoned.
bool typed_recently(const ContinuityReach& reach, std::string_view id, std::uint64_t now);

// Keeps "{text} Call whats_new for everything that changed in your reach." for the session from
// "the IDE" and answers true, unless its project's waking is off, the person typed to it within 6
// seconds, a message from the IDE already waits for it, or a notice was kept for it less than 180
// seconds before `now` (a poisoned table of those times keeps none).
bool wake_session(const ContinuityReach& reach, const Session& session, std::string_view text, std::uint64_t now);

// Turns the event log's records since the last call into notices, and records a "woken" event for
// each notice kept. The first call only takes its place in the log: what happened before it is
// never told. Safe from one thread at a time (the held-message round).
void wake_sessions_for_new_events(const ContinuityReach& reach);

}  // namespace morvik::ide
