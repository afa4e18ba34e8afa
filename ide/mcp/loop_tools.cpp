// The tools whose work the orchestrator loop does: report (a helper's report up the tiers) and the
// three tools of a seat whose Talk is split from its loop. The loop itself lies outside this program.
#include "common/json/value.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/tool_bodies.hpp"

namespace morvik::ide::tool_bodies {
namespace {

bool loop_attached() {
  const auto slot = process_loop_slot();
  return slot && slot->sender();
}

// The loop's channel carries no tool calls yet, so an attached loop cannot be asked either.
constexpr std::string_view k_no_tool_calls =
    "The orchestrator loop that is attached takes no tool calls from the IDE yet, so nothing was sent.";

}  // namespace

Answer report(const ToolCallContext&) {
  if (!loop_attached())
    return std::unexpected(std::string(
        "The orchestrator loop isn't running, so this report has nowhere to go. Tell your orchestrator with "
        "message_agent instead."));
  return std::unexpected(std::string(k_no_tool_calls));
}

Answer talk_tool(const ToolCallContext&) {
  if (!loop_attached()) return std::unexpected(std::string("The orchestrator loop is not running."));
  return std::unexpected(std::string(k_no_tool_calls));
}

}  // namespace morvik::ide::tool_bodies
