#include "ide/loop_host/loop_answer.hpp"

#include <string_view>

#include "common/json/read.hpp"

namespace morvik::ide::loop_host {

const json::Record<Routing>& json_codec(json::Tag<Routing>) {
  static const auto codec =
      json::record<Routing>("Routing").field("lines", &Routing::lines).field("tasks", &Routing::tasks);
  return codec;
}

const json::Record<AnswerOutcome>& json_codec(json::Tag<AnswerOutcome>) {
  static const auto codec = json::record<AnswerOutcome>("AnswerOutcome")
                                .field("line", &AnswerOutcome::line)
                                .field("recorded", &AnswerOutcome::recorded, json::optional | json::omit_empty);
  return codec;
}

const json::Union<TickOutcome>& json_codec(json::Tag<TickOutcome>) {
  static const auto codec =
      json::Union<TickOutcome>::internal("TickOutcome", "outcome")
          .fields("closed", json::Record<TickClosed>::variant("TickOutcome", "Closed").field("line", &TickClosed::line))
          .fields("refused",
                  json::Record<TickRefused>::variant("TickOutcome", "Refused").field("missing", &TickRefused::missing));
  return codec;
}

const json::Record<LoopBrief>& json_codec(json::Tag<LoopBrief>) {
  static const auto codec = json::record<LoopBrief>("Brief").field("brief", &LoopBrief::brief);
  return codec;
}

namespace {

// Every answer but a door tool's output, whose own writer puts it inside the envelope.
struct Envelope {
  json::Writer& w;

  void result(std::string_view tag) {
    w.key("result");
    w.string(tag);
  }
  template <class T>
  void with_output(std::string_view tag, const T& payload) {
    result(tag);
    w.key("output");
    json::write(w, payload);
  }

  void operator()(const Routing& x) { with_output("routing", x); }
  void operator()(const AnswerOutcome& x) { with_output("answered", x); }
  void operator()(const TickOutcome& x) { with_output("ticked", x); }
  void operator()(const LoopDone&) { result("done"); }
  void operator()(const LoopBrief& x) { with_output("brief", x); }
  void operator()(const door::ToolOutput&) {}
};

}  // namespace

std::expected<std::string, std::string> write_loop_answer(const LoopAnswer& answer) {
  if (const auto* tool = std::get_if<door::ToolOutput>(&answer)) {
    std::string text = R"({"result":"tool","output":)";
    if (auto written = door::serialize_door_output(*tool, text); !written) return std::unexpected(written.error());
    return text + "}";
  }
  json::Writer w;
  w.begin_object();
  std::visit(Envelope{w}, answer);
  w.end_object();
  if (w.failure()) return std::unexpected(*w.failure());
  return w.take();
}

}  // namespace morvik::ide::loop_host
