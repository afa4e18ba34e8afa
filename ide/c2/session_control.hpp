#pragma once
// Looking at and ending the structured route's sessions: the summary of one session, the listing of
// all of them (`c2_list`), `c2_pause`, which this route does not carry out, `c2_stop`, and the
// capability report (`c2_capabilities`).

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "common/json/write.hpp"
#include "ide/c2/structured_session.hpp"

namespace morvik::ide {

class CommandRegistry;

// Writes the session's summary: {id, vendor, route {vendor, kind, cliVersion}, label, path (bytes
// that are not UTF-8 replaced), branch (or null), profile (left out without one), ended, confined}.
// A poisoned route lock counts the session as ended.
void summarize_c2_session(StructuredSession& session, json::Writer& w);

// The summaries of every session as a JSON array, ordered by id byte for byte (a shorter id first
// on a common prefix); [] when the registry is poisoned.
std::string c2_list(C2Sessions& sessions);

// "notSupported" for a known session: the structured route has no pause.
std::expected<std::string, RouteError> c2_pause(C2Sessions& sessions, std::string_view id);

// Asks the session to end and answers at once: the stop is noted, Claude Code's input is closed so
// that it reads the end of its input, and a thread of its own gives it `grace` to end; a session
// that has not ended by then has its process group killed (Claude Code and what it started that
// stayed in its group). The process is reaped either way. Stopping twice is harmless.
std::expected<void, RouteError> c2_stop(std::shared_ptr<StructuredSession> session,
                                        std::chrono::milliseconds grace = std::chrono::seconds(3));

// Fills c2_list, c2_pause, c2_stop (id, reason: the reason is not kept) and c2_capabilities
// ({"engines": [Claude Code's description]}); failures are the route error as JSON text.
void register_session_control_commands(CommandRegistry& commands);

}  // namespace morvik::ide
