#pragma once
// What one line of Claude Code's stream-JSON output says as the structured route's events:
//   system "init"            → ready
//   assistant text           → message (agent, delivered)
//   assistant thinking       → reasoning-summary
//   assistant tool_use       → tool-call (the tool's name, a one-line summary, its input and paths)
//   user tool_result         → tool-result (ok unless is_error, the result's first line)
//   result                   → turn-usage (tokens when usage is given, seconds of the turn), and an
//                              error as well when the turn ended in one
//   control_request, control_response, control_cancel_request, keep_alive, stream_event
//                            → none: the route answers or passes over its own exchanges
//   any other line           → message (system, delivered) carrying the line as it came, so that
//                              nothing Claude Code says is lost unseen

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ide/c2/c2_event.hpp"

namespace morvik::ide {

// The member `key` of `object`, or null when `object` is no object or has no such member; not copied.
const nlohmann::ordered_json& route_member(const nlohmann::ordered_json& object, std::string_view key);
// The member `key` of `object` when it is a string, else the empty string.
std::string route_text(const nlohmann::ordered_json& object, std::string_view key);

// A tool call as the events show it: {"id", "name", "input"} as Claude Code names them.
c2::ToolCall route_tool_call(const nlohmann::ordered_json& block);

// The events of one output line, `text` being the line as read and `line` its JSON value.
std::vector<C2Kind> route_line_events(std::string_view text, const nlohmann::ordered_json& line);

}  // namespace morvik::ide
