#pragma once
// A structured session as the program's session list shows it beside the sessions in terminals
// (`sessions_list`, the sessions kept over a restart), and the event-log records of its start and
// its end, as a terminal session's are.

#include <optional>
#include <string>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/c2/structured_session.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

// An agent of Claude Code working in the session's folder: live until its output has ended, with
// its program's exit code once that was reaped, ended by the person once they stopped it, and by
// the program's closing when that ended it. Reads the route under its lock.
Session listed_session(StructuredSession& session);

// Every session of the route, in the registry's order; none when its lock is poisoned.
std::vector<Session> listed_sessions(C2Sessions& sessions);

// "session-started", its summary as a terminal session's ("Lister started.", "… started in its
// own worktree, on morvik/claude-1.").
Event structured_start_event(const Session& listed);

// "session-ended" for a program that ended with `code`: stopped by the person (told as stopped),
// ended with the program's closing, with a failing code, or else ended.
Event structured_end_event(const Session& listed, std::optional<int> code, bool stopped, bool by_closing);

}  // namespace morvik::ide
