#pragma once
// The orchestrator loop's answer to a host call, and its JSON text. The loop builds the answer; this
// program passes it on, written as {"result": tag, "output": payload} ({"result":"done"} alone for
// `Done`), or, for a door tool's output sent by the built-in tools, as that output alone. The
// answers held here are the loop's small answers and a door tool's output.

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/mv_door/tool_output.hpp"

namespace morvik::ide::loop_host {

// Where the loop routed what it was given, line by line, with the tasks concerned.
struct Routing {
  std::vector<std::string> lines;
  std::vector<std::string> tasks;
};

// An answer the loop took, and the record it kept it in.
struct AnswerOutcome {
  std::string line;
  std::optional<std::string> recorded;
};

// A plan item ticked off, or refused with what is still missing; tagged `outcome`.
struct TickClosed {
  std::string line;
};
struct TickRefused {
  std::vector<std::string> missing;
};
using TickOutcome = std::variant<TickClosed, TickRefused>;

struct LoopDone {};

struct LoopBrief {
  std::string brief;
};

using LoopAnswer = std::variant<Routing, AnswerOutcome, TickOutcome, LoopDone, door::ToolOutput, LoopBrief>;

// The answer whole, as compact JSON; fails with the JSON writer's message.
std::expected<std::string, std::string> write_loop_answer(const LoopAnswer& answer);

const json::Record<Routing>& json_codec(json::Tag<Routing>);
const json::Record<AnswerOutcome>& json_codec(json::Tag<AnswerOutcome>);
const json::Union<TickOutcome>& json_codec(json::Tag<TickOutcome>);
const json::Record<LoopBrief>& json_codec(json::Tag<LoopBrief>);

}  // namespace morvik::ide::loop_host
