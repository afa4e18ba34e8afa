#pragma once
// Preparing a Claude Code session before it starts: the connectors of its project that fit its
// seat (session_connectors.hpp), and the files that give them to Claude Code behind the connector
// gate. Those files are not written by this build yet: preparation makes the folder only, and Claude
// Code starts without the connector files.

#include <expected>
#include <optional>
#include <string>

#include "ide/sessions/agent_command_line.hpp"
#include "ide/sessions/session_record.hpp"

namespace morvik::ide {

struct ToolServerRecord;

// Makes the sessions folder with its parents, open to the owner alone (mode 0700; "could not
// create {folder} ({error})" stops the launch), then gives the two files to name on the session's command line, or
// none: start without connectors. Blocks while it reads and writes files.
std::expected<std::optional<PreparedSessionFiles>, std::string> prepare_session(const ToolServerRecord& endpoint,
                                                                                const Session& session);

}  // namespace morvik::ide
