#pragma once
// The JSON-RPC side of the tool server: every message a session posts to /mcp, or each element of
// a batch, answered on behalf of that session. No tool runs here: `tools/call` always answers that
// there is no such tool. Every message is noted in the recent tool-call log. It sits with the
// sessions, whose conversations carry on only while the tools offered here stay the same.
//
// This header includes nlohmann/json.hpp: include it only where messages are handled.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ide/agents/session_record.hpp"
#include "ide/events/tool_call_log.hpp"

namespace morvik::ide {

// What the answers read besides the message. Every function may be empty (then: no projects, no
// talk tools).
struct JsonRpcContext {
  ToolCallLog* log = nullptr;
  // The names of the projects the session may see, in list order.
  std::function<std::vector<std::string>(const Session&)> projects_in_scope;
  // Whether the session's seat has its Talk split while the loop is attached.
  std::function<bool(const Session&)> talk_seat_split;
};

// The outcome of every tool call that is not run: "There is no tool called {name}.".
std::string tool_not_found_error(std::string_view name);

inline constexpr std::string_view k_default_protocol_version = "2025-11-25";

// Every tool the server can list, in order, each with its name, description and input schema (the
// tool's entry in the orchestrator's tool list).
nlohmann::ordered_json offered_tools(const JsonRpcContext& context);

// {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}.
nlohmann::ordered_json json_rpc_error(const nlohmann::ordered_json& id, int code, std::string_view message);

// The answer to one message, or none for a notification (a message without `id`, or one that is
// not an object).
std::optional<nlohmann::ordered_json> answer_json_rpc(const Session& session, const nlohmann::ordered_json& message,
                                                      const JsonRpcContext& context);

// The answer to a whole body: one message, or a batch (an array) answered element by element,
// keeping the answers that exist; none when nothing is to be answered.
std::optional<nlohmann::ordered_json> answer_json_rpc_body(const Session& session, const nlohmann::ordered_json& body,
                                                           const JsonRpcContext& context);

}  // namespace morvik::ide
