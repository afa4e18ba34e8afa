#pragma once
// A door tool call: one of the orchestrator's thirty door tools with its input record. In JSON an
// object with the tool's name under `tool` and its input under `input`, in either order (an input
// met first is held and read as buffered content once the name is known), or the array of the two.
// Reading is pure and safe from any thread; a failure is one error text, as the JSON toolkit words
// it, with no position.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "ide/mv_door/tool_inputs.hpp"

namespace morvik::ide::door {

// The door tools, in the order of the tool table: the order of the names in an unknown-tool
// error, and the position a buffered tool call may give instead of the name.
enum class ToolKind : std::uint8_t {
  whats_new,
  person_focus,
  read_record,
  read_findings,
  query_state,
  ask_person,
  start_agent,
  delegate,
  stop_agent,
  move_agent,
  request_landing,
  record_grant,
  record_decision,
  record_supersession,
  send_to_agent,
  report_panel,
  report_review,
  open_question,
  wait_on_contract,
  send_to_orchestrator,
  report_contract,
  record_observation,
  resource_holds,
  resource_released,
  wait_for_resource,
  break_hold,
  report,
  talk_status,
  add_task,
  helper_prose,
};
inline constexpr std::size_t k_tool_count = 30;

using ToolInput = std::variant<NoInput, ReadRecord, ReadFindings, QueryState, AskPerson, StartAgent, Delegate,
                               StopAgent, MoveAgent, RequestLanding, RecordGrant, RecordDecision, RecordSupersession,
                               SendToAgent, ReportPanel, ReportReview, AskOpen, WaitOnContract, SendToOrchestrator,
                               ReportContract, RecordObservation, ResourceHolds, ResourceReleased, WaitForResource,
                               BreakHold, HelperReport, TalkStatusOf, AddTask, HelperProse>;

// The tool and its input record (`whats_new` and `person_focus` carry NoInput).
struct ToolCall {
  ToolKind kind = ToolKind::whats_new;
  ToolInput payload;
};

// The tool's name as the table spells it ("whats_new" … "helper_prose").
std::string_view tool_name(ToolKind kind);
// The tool whose name is exactly `name` (letter case counts), or none.
std::optional<ToolKind> tool_named(std::string_view name);

// A tool call from a parsed value (the `call` of a host call, parsed keeping the last of a repeated
// key).
std::expected<ToolCall, std::string> read_tool_call(const json::Value& call);

// The input of a tool whose name was matched already: from a parsed value (the door's road, with
// the call's arguments, or an empty object when it has none), or from buffered content, where a
// repeated key is refused and the content's own rules hold.
std::expected<ToolCall, std::string> read_tool_input(ToolKind tool, const json::Value& input);
std::expected<ToolCall, std::string> read_tool_input_from_content(ToolKind tool, const json::Value& input);

const json::Union<ToolCall>& json_codec(json::Tag<ToolCall>);

}  // namespace morvik::ide::door
