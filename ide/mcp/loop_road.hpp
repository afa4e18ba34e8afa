#pragma once
// The built-in tools' road to the orchestrator loop: the host call that carries a door tool call, and
// the loop's answer written as the tool's result.

#include <expected>
#include <memory>
#include <string>

#include "ide/loop/loop_message.hpp"

namespace morvik::ide {

// The host call that puts a door tool call to the loop on behalf of `caller`.
loop_host::HostCall call_tool(door::ToolCall call, loop_host::Caller caller);

// The loop's reply as the agent reads it: its error text unchanged; a door tool's output alone as
// JSON; any other answer whole as JSON. A writer failure is the writer's message.
std::expected<std::string, std::string> loop_answer_text(const LoopReply& reply);

}  // namespace morvik::ide
