#pragma once
// The door: an orchestrator tool's name and arguments checked and typed as a door tool call. It
// neither sends nor records anything; it is pure and safe from any thread.

#include <expected>
#include <string>
#include <string_view>

#include "common/json/value.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace morvik::ide::door {

// The typed call, or one sentence: "There is no orchestrator tool `{name}`." for a name outside the
// table (compared exactly), "`{name}` was given arguments it does not take ({error})." when the
// arguments do not read as that tool's input. Absent (null) arguments read as an empty object.
std::expected<ToolCall, std::string> door(std::string_view name, const json::Value* arguments);

}  // namespace morvik::ide::door
