#pragma once
// Observations: what an agent measured, how, and what the measurement does not establish, kept as
// events of kind "observation" in the project's event log, and read back from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

class EventLog;

struct Observation {
  std::uint64_t at = 0;  // whole seconds since 1970
  std::string what;
  std::string found;
  std::string method;
  std::string limits;
  std::string who;
  std::string on;  // the machine's name
  std::optional<std::string> about;
  bool operator==(const Observation&) const = default;
};

// {at, what, found, method, limits, who, on, about (only when there is one)}.
const json::Record<Observation>& json_codec(json::Tag<Observation>);

// The last `count` observations in the log whose JSON text holds `matching` (ASCII case ignored),
// oldest first; events whose payload is not an observation are passed over.
std::vector<Observation> read_observations(const EventLog& log, const std::optional<std::string>& matching,
                                           std::size_t count);

}  // namespace morvik::ide
