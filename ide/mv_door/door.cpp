/*
 * Looks the name up before it reads the arguments, so an unknown name is reported even when the
 * arguments are wrong too.
 */
#include "ide/mv_door/door.hpp"

namespace morvik::ide::door {

std::expected<ToolCall, std::string> door(std::string_view name, const json::Value* arguments) {
  const auto kind = tool_named(name);
  if (!kind) return std::unexpected("There is no orchestrator tool `" + std::string(name) + "`.");
  // Declared at function scope because `input` may refer to it until the read is done.
  json::Value empty;
  empty.kind = json::Kind::object;
  const json::Value& input = arguments && !arguments->is_null() ? *arguments : empty;
  auto call = read_tool_input(*kind, input);
  if (!call)
    return std::unexpected("`" + std::string(name) + "` was given arguments it does not take (" + call.error() + ").");
  return call;
}

}  // namespace morvik::ide::door
