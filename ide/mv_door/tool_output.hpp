#pragma once
// What the orchestrator loop answers a door tool call with: the tool and that tool's output. The
// loop fills every value; this program only writes them, as the agent's result of the call. The
// outputs held here are those of the door tools this program sends the loop (the tools that ask it
// to act, a seat's talk status, a helper's prose).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/json/value.hpp"
#include "ide/mv_door/tool_call.hpp"

namespace morvik::ide::door {

// How a tool that asks the loop to act came out, tagged `outcome`: done, put to the person as a
// card, waiting, or refused.
struct OutcomeDone {
  std::optional<std::string> agent;
  std::string line;
};
struct OutcomeProposed {
  std::string card;
  std::string line;
};
struct OutcomeWaiting {
  std::string reason;
};
struct OutcomeRefused {
  std::string reason;
};
using AgentOutcome = std::variant<OutcomeDone, OutcomeProposed, OutcomeWaiting, OutcomeRefused>;

struct HelperCounts {
  std::uint32_t working = 0;
  std::uint32_t waiting = 0;
  std::uint32_t blocked = 0;
  std::uint32_t stalled = 0;
};

// How a seat stands, in one line, with its helpers and what waits for the person.
struct TalkStatus {
  std::string seat;
  std::string line;
  HelperCounts helpers;
  std::uint32_t needs_you = 0;
  std::vector<std::string> limits;
};

struct ProseLine {
  std::uint64_t seq = 0;
  std::string at;
  std::string text;
};

// A helper's own words, line by line, and how many characters they come to.
struct HelperProseView {
  std::string agent;
  std::vector<ProseLine> lines;
  std::uint64_t characters = 0;
};

// One door tool's output. The loop pairs each tool with its own payload; the writer writes what it
// is given without comparing the two.
struct ToolOutput {
  ToolKind tool = ToolKind::report;
  std::variant<AgentOutcome, TalkStatus, HelperProseView> payload;
};

// Appends {"tool": name, "output": payload} to `out`, compact, keys in declared order, absent and
// empty optional members left out. Fails with the JSON writer's message; `out` is then unchanged.
std::expected<void, std::string> serialize_door_output(const ToolOutput& output, std::string& out);

// The first text under a `line` or `reason` key in the value, depth first through lists and
// objects; none when there is none.
std::optional<std::string> first_line_or_reason(const json::Value& value);

const json::Union<AgentOutcome>& json_codec(json::Tag<AgentOutcome>);
const json::Record<HelperCounts>& json_codec(json::Tag<HelperCounts>);
const json::Record<TalkStatus>& json_codec(json::Tag<TalkStatus>);
const json::Record<ProseLine>& json_codec(json::Tag<ProseLine>);
const json::Record<HelperProseView>& json_codec(json::Tag<HelperProseView>);

}  // namespace morvik::ide::door
