#pragma once
// The road of an approved tool request: the person approved an inbox card that holds one of the
// program's own tool requests, and the tool now runs on behalf of the session that asked. The
// change cards the tool itself raises for that session on that request are approved with it, and
// the agent reads those approvals in place of the proposals, with whatever the request could not
// propose (a refused source) beside them.

#include <expected>
#include <string>
#include <string_view>

namespace morvik::json {
struct Value;
}

namespace morvik::ide {

class StateRegistry;

inline constexpr std::string_view k_asker_ended =
    "The agent that asked has ended, so it was not done; start it again and ask.";

// Runs `tool` with `arguments` for the session `asking_session_id` (a live session, a recipe run the
// person started, or the restart recovery) and gives the one text the agent reads, or the refusal.
// The tool reaches what `states` holds. Blocks while the tool runs; call it on a blocking worker.
// Holds no lock of its own.
std::expected<std::string, std::string> route_mcp_tool(const StateRegistry& states, std::string_view asking_session_id,
                                                       std::string_view tool, const json::Value& arguments);

}  // namespace morvik::ide
