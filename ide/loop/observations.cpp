#include "ide/loop/observations.hpp"

#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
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
                                .field("about", &O::about, json::optional);
  return codec;
}

std::vector<Observation> read_observations(const EventLog& log, const std::optional<std::string>& matching,
                                           std::size_t count) {
  const std::string wanted = matching ? text::ascii_lower(*matching) : std::string();
  std::vector<Observation> found;
  for (const Event& event : events_since(log, 0, [](const Event& e) { return e.kind == "observation"; })) {
    if (!event.payload) continue;
    if (!wanted.empty() && !text::ascii_lower(*event.payload).contains(wanted)) continue;
    if (auto observation = json::read_text<Observation>(*event.payload)) found.push_back(std::move(*observation));
  }
  if (found.size() > count) found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(count));
  return found;
}

}  // namespace morvik::ide
