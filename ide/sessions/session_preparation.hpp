#pragma once
// Preparing a Claude Code session before it starts: the connectors of its projects that fit its
// seat (session_connectors.hpp), whether this Claude Code is proven to ask the connector gate
// (proof_status.hpp), that verdict noted on the projects' connections, and, when connectors are
// allowed, three files in the sessions folder named after the session:
//   <id>.mcp.json       the connectors' servers, for "--mcp-config";
//   <id>.gate           the header lines of the hook's request, with the session's key: written
//                       open to the owner alone (0600, in the 0700 folder), never logged, and
//                       removed once the session has ended (`remove_session_key_file`);
//   <id>.settings.json  the tools allowed and asked for, and one hook per connector that asks the
//                       connector gate before any of its tools runs, for "--settings".

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/connection_records/connections_record.hpp"
#include "ide/sessions/agent_command_line.hpp"

namespace morvik::ide {

struct SessionsContext;
struct ToolServerRecord;

// What preparation asks of the computer. Empty members use the real ones: `claude --version` read
// once per run, a bash found by `find_git_bash`, and `record_gate_proof` on a detached thread.
struct PreparationServices {
  std::function<std::optional<std::string>()> claude_version;
  std::function<bool()> bash_found;
  std::function<void(std::filesystem::path data_folder, std::string version)> start_proof;
};

// Makes the sessions folder with its parents, open to the owner alone (mode 0700; "could not
// create {folder} ({error})" stops the launch), then gives the two files to name on the session's
// command line, or none: start without connectors. A write that fails stops the launch with
// "could not write {path} ({error})". Blocks while it reads and writes files; starts at most one
// proof per Claude Code version in a run.
std::expected<std::optional<PreparedSessionFiles>, std::string> prepare_session(
    const SessionsContext& context, const ToolServerRecord& endpoint, const Session& session,
    const PreparationServices& services = {});

// The projects whose connections file (in `connections_folder`) holds a connection with the server
// name and the added time of one of `connectors`, in the folder's listing order.
std::vector<std::string> projects_with_session_connections(const std::filesystem::path& connections_folder,
                                                           const std::vector<Connection>& connectors);

// "http://127.0.0.1:{port}/connector-gate" from the endpoint's "http://127.0.0.1:{port}/mcp".
std::string connector_gate_address(std::string_view endpoint_address);

// The session's key file, `<id>.gate` in the sessions folder.
std::filesystem::path session_key_file(const std::filesystem::path& sessions_folder, std::string_view session_id);

// Removes the session's key file, if any; errors are passed over.
void remove_session_key_file(const std::filesystem::path& sessions_folder, std::string_view session_id);

}  // namespace morvik::ide
