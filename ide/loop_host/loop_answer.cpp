/*
 * Turns a loop answer into its JSON envelope or into one line of diagnostic text. Both forms look
 * the tag up by the variant's index, then visit the payload to pick a writer for it, so the tag
 * table and the variant must keep the same order.
 */
#include "ide/loop_host/loop_answer.hpp"

namespace morvik::ide::loop_host {

std::span<const std::string_view> loop_answer_tags() {
  static constexpr std::string_view tags[] = {
      "routing",      "answered",    "plan",           "ticked",    "done",          "briefing",
      "tool",         "compacted",   "compactPreview", "captured",  "commandCentre", "cards",
      "plans",        "buildRoom",   "whatIKnow",      "teamRoom",  "changedForYou", "contextView",
      "explorations", "stageEvents", "intakeSteps",    "liveMap",   "routingMenu",   "loopDecisions",
      "received",     "brief",       "imported",       "takenOver", "detail"};
  // Checks the count alone: two tags swapped by mistake would still compile and label both
  // payloads wrongly.
  static_assert(std::size(tags) == std::variant_size_v<LoopAnswer>);
  return tags;
}

std::expected<std::string, std::string> write_loop_answer(const LoopAnswer& answer) {
  json::Writer w;
  w.begin_object();
  w.key("result");
  w.string(loop_answer_tags()[answer.index()]);
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, LoopDone>) {
          return;
        } else if constexpr (std::is_same_v<P, door::ToolOutput>) {
          // A tool's output goes through the door's own writer, which adds an inner envelope
          // naming the tool.
          w.key("output");
          door::write_door_output(w, payload);
        } else {
          w.key("output");
          view::write_json(w, payload);
        }
      },
      answer);
  w.end_object();
  // The writer holds its failure until asked, so this check comes before the text is taken.
  if (w.failure()) return std::unexpected(*w.failure());
  return w.take();
}

std::string render_loop_answer(const LoopAnswer& answer) {
  std::string out;
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        const std::string name = view::variant_name(loop_answer_tags()[answer.index()]);
        if constexpr (std::is_same_v<P, LoopDone>) {
          out += name;
        } else if constexpr (std::is_same_v<P, LoopBrief>) {
          // The brief's record is itself named "Brief"; wrapping it like the others would give
          // "Brief(Brief { … })".
          view::render_into(out, payload);
        } else {
          out += name;
          out += '(';
          if constexpr (std::is_same_v<P, door::ToolOutput>)
            door::render_door_output(out, payload);
          else
            view::render_into(out, payload);
          out += ')';
        }
      },
      answer);
  return out;
}

std::string write_taken_over(const loop_views::TakenOver& taken) { return view::json_text(taken); }

}  // namespace morvik::ide::loop_host
