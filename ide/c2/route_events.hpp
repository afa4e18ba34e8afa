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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.hpp"
#include "ide/c2/c2_event.hpp"

namespace morvik::ide {

// The member `key` of `object`, or null when `object` is no object or has no such member; not copied.
const json::Value& route_member(const json::Value& object, std::string_view key);
// The member `key` of `object` when it is a string, else the empty string; a view into the line.
std::string_view route_text(const json::Value& object, std::string_view key);
// The member `key` of `object` as a free value (an empty object when it has none).
nlohmann::ordered_json route_free_value(const json::Value& object, std::string_view key);

// The member `key` of `object` as its compact text (`{}` when it has none), `text` being the line
// the object was read from.
json::Raw route_raw_value(const json::Value& object, std::string_view key, std::string_view text);

// A tool call as the events show it, from the tool's id, name and input (its summary and paths read
// from `input`, the input kept as `input_text`).
c2::ToolCall route_tool_call(std::string id, std::string tool, const json::Value& input, json::Raw input_text);

// A tool call from the tool's id and name and the JSON text of its input (empty when it gave none).
c2::ToolCall route_tool_call(std::string id, std::string tool, std::string_view input_text);

// A request to use the tool as the person is asked it (its tool, summary, paths and why): the
// summary says what the call would do (the command, else the paths, pattern or address it names),
// and `why` is what the agent says the call is for (empty when that is the summary itself).
c2::PermissionRequest route_tool_request(std::string tool, const json::Value& input);

// One output line read by the program's own reader (a repeated key keeping its last value): none
// when it is not JSON. The text must outlive the document.
std::optional<json::Document> read_route_line(std::string_view text);

// What an output line is to the route besides its events.
enum class RouteLine : std::uint8_t {
  not_json,
  turn_end,         // a "result": the turn has ended
  control_request,  // the agent asks the route: read the line whole (permission_answers.hpp)
  other,
};

// Appends the events of one output line to `events`, read straight from its text with the line's
// repeated keys keeping their last values, and says what the line is. A line that is not JSON gives
// no events.
RouteLine route_line_events(std::string_view text, std::vector<C2Kind>& events);

}  // namespace morvik::ide
