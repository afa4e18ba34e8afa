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

namespace morvik::ide {
namespace {

// Used when `most` is absent or can't be read as a number.
constexpr std::uint64_t k_default_observations = 20;
constexpr std::uint64_t k_most_count = 200;

// Tries the Windows variable first, then the one common in Unix shells. With neither set the name
// is empty and the observation is still recorded.
std::string machine_name() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"})
    if (const char* value = std::getenv(name)) return value;
  return {};
}

}  // namespace

namespace tool_bodies {
namespace {

// Everything but `about` has to be given, so a measurement can't be recorded without its method
// and its limits.
struct ObservationArgs {
  std::string what;
  std::string found;
  std::string method;
  std::string limits;
  std::optional<std::string> about;
};
const json::Record<ObservationArgs>& json_codec(json::Tag<ObservationArgs>) {
  using A = ObservationArgs;
  // Each refusal belongs to the field just above it and answers for a value that is missing, blank
  // or of the wrong type. The first field that fails decides the answer.
  static const auto codec =
      tool_arguments<A>("ObservationArgs")
          .field("what", &A::what, k_text)
          .refusal("`what` is required: what was measured \u2014 the question, not the answer.")
          .field("found", &A::found, k_text)
          .refusal("`found` is required: what was found.")
          .field("method", &A::method, k_text)
          .refusal("`method` is required: how it was measured, so someone can do it again or see why they cannot.")
          .field("limits", &A::limits, k_text)
          .refusal(
              "`limits` is required: what this does NOT establish. Required. \"Nothing\" is allowed and is itself a "
              "claim \u2014 but a measurement without its limits is the thing it was measuring standing in for the "
              "thing it could not show.")
          .field("about", &A::about, k_text | json::optional);
  return codec;
}

struct ReadObservationsArgs {
  // Read leniently: the string "2" is not taken as 2 but leaves this default in place.
  std::uint64_t most = k_default_observations;
  std::optional<std::string> matching;
};
const json::Record<ReadObservationsArgs>& json_codec(json::Tag<ReadObservationsArgs>) {
  static const auto codec = tool_arguments<ReadObservationsArgs>("ReadObservationsArgs")
                                .field("most", &ReadObservationsArgs::most, json::lenient | json::defaulted)
                                .field("matching", &ReadObservationsArgs::matching, k_text | json::optional);
  return codec;
}

Answer record_observation(const ObservationArgs& a, const ToolCallContext& call) {
  Observation observation{.what = a.what, .found = a.found, .method = a.method, .limits = a.limits, .about = a.about};
  // The clock is read once and the event reuses the value, so both carry the same time.
  observation.at = now_secs();
  observation.who = actor_label(call.caller.label);
  observation.on = machine_name();
  // Storing needs an event log; the answer is built from the observation itself either way.
  if (const auto events = call.state<EventLog>()) {
    Event event = new_event("observation", observation.what + " \u2014 " + observation.found);
    event.at = observation.at;
    event.by = observation.who;
    // The summary holds only the question and the finding, so the whole observation goes along as
    // JSON.
    event.payload = json::write_text(observation);
    record_event(*events, event);
  }
  return json::write_text(observation, json::Layout::pretty);
}

Answer read_observations(const ReadObservationsArgs& a, const ToolCallContext& call) {
  // Out-of-range counts are pulled in, not refused: 0 becomes 1 and 500 becomes 200.
  const std::uint64_t most = std::clamp<std::uint64_t>(a.most, 1, k_most_count);
  const auto events = call.state<EventLog>();
  // Reads the same as a search that found nothing.
  if (!events) return std::string("[]");
  // The `ide::` picks the reader of the log over this function of the same name.
  return json::write_text(ide::read_observations(*events, a.matching, most), json::Layout::pretty);
}

}  // namespace

Answer record_observation(const ToolCallContext& call) { return with_arguments(call, record_observation); }
Answer read_observations(const ToolCallContext& call) { return with_arguments(call, read_observations); }

}  // namespace tool_bodies
}  // namespace morvik::ide
