/*
 * Reads door tool calls and translates tool names through one codec table, whose row order doubles
 * as the numbering of ToolKind. A whole call takes its tool from the data, while a call whose tool
 * is already matched picks its row by number.
 */
#include "ide/mv_door/tool_call.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::door {
namespace {

// Makes an input record with no fields, so `{}` is enough for a tool that carries NoInput.
template <class A>
json::Record<A> no_input(std::string_view variant) {
  return json::Record<A>::variant("ToolCall", variant);
}

// Both public input readers end here and differ in the road alone, which decides the rules the
// reader applies.
std::expected<ToolCall, std::string> read_input(ToolKind tool, const json::Value& input, json::Road road) {
  json::Reader r(road);
  ToolCall out;
  // The enumerator is the row number: `read_record` is 2 and so reads with the third row. On
  // failure `out` is dropped, however much of it was filled, and the caller gets the message
  // alone.
  if (!json_codec(json::Tag<ToolCall>{}).read_variant(static_cast<std::size_t>(tool), input, r, out)) {
    return std::unexpected(r.message());
  }
  return out;
}

}  // namespace

// Rows must stand in the order of ToolKind. Swapping two would still compile, but a matched tool
// would then be read with another tool's input record. The first two rows share NoInput, so the
// payload type cannot tell them apart; the kind is needed.
const json::Union<ToolCall>& json_codec(json::Tag<ToolCall>) {
  static const auto codec = json::Union<ToolCall>::adjacent("ToolCall", "tool", "input")
                                .fields("whats_new", no_input<NoInput>("WhatsNew"))
                                .fields("person_focus", no_input<NoInput>("PersonFocus"))
                                .newtype<ReadRecord>("read_record")
                                .newtype<ReadFindings>("read_findings")
                                .newtype<QueryState>("query_state")
                                .newtype<AskPerson>("ask_person")
                                .newtype<StartAgent>("start_agent")
                                .newtype<Delegate>("delegate")
                                .newtype<StopAgent>("stop_agent")
                                .newtype<MoveAgent>("move_agent")
                                .newtype<RequestLanding>("request_landing")
                                .newtype<RecordGrant>("record_grant")
                                .newtype<RecordDecision>("record_decision")
                                .newtype<RecordSupersession>("record_supersession")
                                .newtype<SendToAgent>("send_to_agent")
                                .newtype<ReportPanel>("report_panel")
                                .newtype<ReportReview>("report_review")
                                .newtype<AskOpen>("open_question")
                                .newtype<WaitOnContract>("wait_on_contract")
                                .newtype<SendToOrchestrator>("send_to_orchestrator")
                                .newtype<ReportContract>("report_contract")
                                .newtype<RecordObservation>("record_observation")
                                .newtype<ResourceHolds>("resource_holds")
                                .newtype<ResourceReleased>("resource_released")
                                .newtype<WaitForResource>("wait_for_resource")
                                .newtype<BreakHold>("break_hold")
                                .newtype<HelperReport>("report")
                                .newtype<TalkStatusOf>("talk_status")
                                .newtype<AddTask>("add_task")
                                .newtype<HelperProse>("helper_prose");
  return codec;
}

std::string_view tool_name(ToolKind kind) {
  return json_codec(json::Tag<ToolCall>{}).words()[static_cast<std::size_t>(kind)];
}

// The row index becomes the enumerator, the reverse of tool_name. The comparison covers the whole
// name, so `Report` finds nothing.
std::optional<ToolKind> tool_named(std::string_view name) {
  auto words = json_codec(json::Tag<ToolCall>{}).words();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == name) return static_cast<ToolKind>(i);
  }
  return std::nullopt;
}

std::expected<ToolCall, std::string> read_tool_call(const json::Value& call) {
  return json::read_value<ToolCall>(call);
}

std::expected<ToolCall, std::string> read_tool_input(ToolKind tool, const json::Value& input) {
  return read_input(tool, input, json::Road::value);
}

std::expected<ToolCall, std::string> read_tool_input_from_content(ToolKind tool, const json::Value& input) {
  return read_input(tool, input, json::Road::content);
}

}  // namespace morvik::ide::door
