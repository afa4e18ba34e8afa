/*
 * Reads observations back out of the event log: events of one kind are parsed, filtered by text,
 * sorted by time and cut to a limit.
 */
#include "ide/loop/observations.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {

const json::Record<Observation>& json_codec(json::Tag<Observation>) {
  using O = Observation;
  static const auto codec = json::Record<O>("Observation")
                                .field("at", &O::at)
                                .field("what", &O::what)
                                .field("found", &O::found)
                                .field("method", &O::method)
                                .field("limits", &O::limits)
                                .field("who", &O::who)
                                .field("on", &O::on)
                                .field("about", &O::about, json::defaulted | json::omit_empty)
                                .array_form();
  return codec;
}

namespace {

// The single spaces let a search run across two neighbouring fields: `what` "Build time" and
// `found` "41 s" match "time 41". `who` and `on` are left out.
std::string searched_text(const Observation& o) {
  return text::to_lower(o.what + " " + o.found + " " + o.method + " " + o.limits + " " + o.about.value_or(""));
}

}  // namespace

std::vector<Observation> read_observations(const EventLog& log, const std::optional<std::string>& matching,
                                           std::size_t most) {
  // An absent or blank text becomes an empty string, which switches the filter below off.
  const std::string wanted = matching ? text::to_lower(text::trim_white_space(*matching)) : std::string();
  std::vector<Observation> found;
  for (const Event& event : events_since(log, 0, [](const Event& e) { return e.kind == "observation"; })) {
    if (!event.payload) continue;
    auto observation = json::read_text<Observation>(*event.payload);
    if (!observation) continue;
    if (!wanted.empty() && !searched_text(*observation).contains(wanted)) continue;
    found.push_back(std::move(*observation));
  }
  // Sorting comes before the cut, so the limit keeps the newest observations and not the first
  // ones in the log; a stable sort keeps ties in log order.
  std::ranges::stable_sort(found, std::ranges::greater{}, &Observation::at);
  if (found.size() > most) found.resize(most);
  return found;
}

std::size_t observations_command_most(std::optional<std::uint64_t> most) {
  constexpr std::uint64_t k_default = 200;
  constexpr std::uint64_t k_ceiling = 500;
  // The limit is applied in 64 bits before narrowing: 1000 gives 500, and an explicit 0 stays 0.
  return static_cast<std::size_t>(std::min(most.value_or(k_default), k_ceiling));
}

}  // namespace morvik::ide
