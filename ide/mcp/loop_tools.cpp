// The tools whose work the orchestrator loop does: report (a helper's report up the tiers) and the
// three tools of a seat whose Talk is split from its loop. The loop itself lies outside this program:
// each call goes through the door, is put to the loop as a host call, and the loop's answer is
// written back as JSON.
#include "ide/loop/ask_loop.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/loop_road.hpp"
#include "ide/mcp/message_task.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/mv_door/door.hpp"
#include "ide/talk_split/talk_split.hpp"

namespace morvik::ide {

loop_host::HostCall call_tool(door::ToolCall call, loop_host::Caller caller) {
  return {.kind = loop_host::HostCallKind::call_tool,
          .payload = loop_host::CallTool{.caller = std::move(caller), .call = std::move(call)}};
}

std::expected<std::string, std::string> loop_answer_text(const LoopReply& reply) {
  if (!reply) return std::unexpected(reply.error());
  if (const auto* output = std::get_if<door::ToolOutput>(&*reply)) {
    std::string text;
    text.reserve(128);
    if (auto written = door::serialize_door_output(*output, text); !written) return std::unexpected(written.error());
    return text;
  }
  return loop_host::write_loop_answer(*reply);
}

namespace tool_bodies {
namespace {

// Whether the loop took the helper's report, and so whether it is noted: any outcome of the report
// tool itself but a refusal.
std::optional<bool> report_taken(const LoopReply& reply) {
  const auto* output = reply ? std::get_if<door::ToolOutput>(&*reply) : nullptr;
  if (!output || output->tool != door::ToolKind::report) return std::nullopt;
  const auto* outcome = std::get_if<door::AgentOutcome>(&output->payload);
  if (!outcome || std::holds_alternative<door::OutcomeRefused>(*outcome)) return std::nullopt;
  return std::holds_alternative<door::OutcomeDone>(*outcome);
}

}  // namespace

Answer report(const ToolCallContext& call) {
  const auto loop = process_loop_sender();
  if (!loop)
    return std::unexpected(std::string(
        "The orchestrator loop isn't running, so this report has nowhere to go. Tell your orchestrator with "
        "message_agent instead."));
  if (auto refusal = arguments_past_limits(call.arguments)) return std::unexpected(std::move(*refusal));
  auto typed = door::door(call.name, &call.arguments);
  if (!typed) return std::unexpected(std::move(typed.error()));
  const auto* report = std::get_if<door::HelperReport>(&typed->payload);
  const bool says_done = report && report->state == door::HelperState::done;
  const auto reply = ask_loop(*loop, call_tool(std::move(*typed), {.session = call.caller.id}));
  if (const auto taken = report_taken(reply))
    mark_last_report(*call.reach<sync::Poisonable<DoingNowTable>>(), call.caller.id, *taken && says_done);
  return loop_answer_text(reply);
}

// The dispatcher has checked the seat already: these run only for a seat whose Talk is split.
Answer talk_tool(const ToolCallContext& call) {
  const auto loop = process_loop_sender();
  if (!loop) return std::unexpected(std::string("The orchestrator loop is not running."));
  if (auto refusal = arguments_past_limits(call.arguments)) return std::unexpected(std::move(*refusal));
  auto typed = door::door(call.name, &call.arguments);
  if (!typed) return std::unexpected(std::move(typed.error()));
  const auto reply = ask_loop(
      *loop, call_tool(std::move(*typed), {.session = call.caller.id, .orchestrator = talk_seat_key(call.caller)}));
  return loop_answer_text(reply);
}

}  // namespace tool_bodies
}  // namespace morvik::ide
