#pragma once
// The one event-log record about a single agent session that the continuity features write: held,
// released, waiting or working again, overlapping the person's edits.

#include <cstdint>
#include <string>
#include <string_view>

#include "ide/events/event_log.hpp"

namespace morvik::ide {

struct Session;

// A record of `kind` with the summary, the session's id and label, and the payload
// {"state": state, "queued": queued}. An orchestrator with a project names the project; any other
// session names its repository folder instead. Writes nothing: the caller appends it.
Event new_session_state_event(std::string kind, const Session& session, std::string summary, std::string_view state,
                              std::uint64_t queued, const Clock& clock = real_clock());

}  // namespace morvik::ide
