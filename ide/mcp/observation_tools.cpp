// record_observation and read_observations: measurements kept with how they were made and what they
// do not establish.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "ide/events/event_log.hpp"
#include "ide/loop/observations.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

struct Required {
  std::string_view key;
  std::string_view explanation;
  std::string Observation::*field;
};

const std::array<Required, 4> k_required{{
    {"what", "what was measured \u2014 the question, not the answer", &Observation::what},
    {"found", "what was found", &Observation::found},
    {"method", "how it was measured, so someone can do it again or see why they cannot", &Observation::method},
    {"limits",
     "what this does NOT establish. Required. \"Nothing\" is allowed and is itself a claim \u2014 but a measurement "
     "without its limits is the thing it was measuring standing in for the thing it could not show",
     &Observation::limits},
}};

constexpr std::uint64_t k_default_count = 20;
constexpr std::uint64_t k_most_count = 200;

std::string machine_name() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
    if (const char* value = std::getenv(name)) return value;
  return {};
}

}  // namespace

namespace tool_bodies {

Answer record_observation(const ToolCallContext& call) {
  Observation observation;
  for (const Required& required : k_required) {
    auto value = optional_text_argument(call.arguments, required.key);
    if (!value)
      return std::unexpected("`" + std::string(required.key) + "` is required: " + std::string(required.explanation) +
                             ".");
    observation.*required.field = std::move(*value);
  }
  observation.about = optional_text_argument(call.arguments, "about");
  observation.at = now_secs();
  observation.who = actor_label(call.caller.label);
  observation.on = machine_name();
  if (call.main.events) {
    Event event = new_event("observation", observation.what + " \u2014 " + observation.found);
    event.at = observation.at;
    event.by = observation.who;
    event.payload = json::write_text(observation);
    record_event(*call.main.events, event);
  }
  return json::write_text(observation, json::Layout::pretty);
}

Answer read_observations(const ToolCallContext& call) {
  const std::uint64_t most = std::clamp<std::uint64_t>(
      whole_number_argument(call.arguments, "most").value_or(k_default_count), 1, k_most_count);
  if (!call.main.events) return std::string("[]");
  return json::write_text(
      ide::read_observations(*call.main.events, optional_text_argument(call.arguments, "matching"), most),
      json::Layout::pretty);
}

}  // namespace tool_bodies
}  // namespace morvik::ide
