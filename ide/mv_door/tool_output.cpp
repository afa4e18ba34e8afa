#include "ide/mv_door/tool_output.hpp"

#include "common/json/read.hpp"

namespace morvik::ide::door {

using json::omit_empty;
using json::optional;

const json::Union<AgentOutcome>& json_codec(json::Tag<AgentOutcome>) {
  static const auto codec =
      json::Union<AgentOutcome>::internal("AgentOutcome", "outcome")
          .fields("done", json::Record<OutcomeDone>::variant("AgentOutcome", "Done")
                              .field("agent", &OutcomeDone::agent, optional | omit_empty)
                              .field("line", &OutcomeDone::line))
          .fields("proposed", json::Record<OutcomeProposed>::variant("AgentOutcome", "Proposed")
                                  .field("card", &OutcomeProposed::card)
                                  .field("line", &OutcomeProposed::line))
          .fields(
              "waiting",
              json::Record<OutcomeWaiting>::variant("AgentOutcome", "Waiting").field("reason", &OutcomeWaiting::reason))
          .fields("refused", json::Record<OutcomeRefused>::variant("AgentOutcome", "Refused")
                                 .field("reason", &OutcomeRefused::reason));
  return codec;
}

const json::Record<HelperCounts>& json_codec(json::Tag<HelperCounts>) {
  static const auto codec = json::record<HelperCounts>("HelperCounts")
                                .field("working", &HelperCounts::working)
                                .field("waiting", &HelperCounts::waiting)
                                .field("blocked", &HelperCounts::blocked)
                                .field("stalled", &HelperCounts::stalled);
  return codec;
}

const json::Record<TalkStatus>& json_codec(json::Tag<TalkStatus>) {
  static const auto codec = json::record<TalkStatus>("TalkStatus")
                                .field("seat", &TalkStatus::seat)
                                .field("line", &TalkStatus::line)
                                .field("helpers", &TalkStatus::helpers)
                                .field("needsYou", &TalkStatus::needs_you)
                                .field("limits", &TalkStatus::limits, json::defaulted | omit_empty);
  return codec;
}

const json::Record<ProseLine>& json_codec(json::Tag<ProseLine>) {
  static const auto codec = json::record<ProseLine>("ProseLine")
                                .field("seq", &ProseLine::seq)
                                .field("at", &ProseLine::at)
                                .field("text", &ProseLine::text);
  return codec;
}

const json::Record<HelperProseView>& json_codec(json::Tag<HelperProseView>) {
  static const auto codec = json::record<HelperProseView>("HelperProseView")
                                .field("agent", &HelperProseView::agent)
                                .field("lines", &HelperProseView::lines)
                                .field("characters", &HelperProseView::characters);
  return codec;
}

std::expected<void, std::string> serialize_door_output(const ToolOutput& output, std::string& out) {
  json::Writer w;
  w.begin_object();
  w.key("tool");
  w.string(tool_name(output.tool));
  w.key("output");
  std::visit([&](const auto& payload) { json::write(w, payload); }, output.payload);
  w.end_object();
  if (w.failure()) return std::unexpected(*w.failure());
  out += w.text();
  return {};
}

std::optional<std::string> first_line_or_reason(const json::Value& value) {
  if (value.is_array()) {
    for (const json::Value& item : value.elements())
      if (auto found = first_line_or_reason(item)) return found;
  } else if (value.is_object()) {
    for (const json::Member& m : value.object_members()) {
      if ((m.key == "line" || m.key == "reason") && m.value.is_string()) return std::string(m.value.string());
      if (auto found = first_line_or_reason(m.value)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace morvik::ide::door
