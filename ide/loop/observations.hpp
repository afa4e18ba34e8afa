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

// {at, what, found, method, limits, who, on, about (only when there is one)}; also read as the array
// of those values in that order, `about` may be left off (and null counts as absent).
const json::Record<Observation>& json_codec(json::Tag<Observation>);

// The observations in the log, newest first (those recorded at the same second in the log's order),
// at most `most` of them. With a `matching` text that is not blank once trimmed, only those whose
// what, found, method, limits and about, joined by single spaces, hold it, Unicode case ignored.
// Events of kind "observation" whose payload does not read as one are passed over. Safe from any
// thread; a log whose lock is unusable gives none.
std::vector<Observation> read_observations(const EventLog& log, const std::optional<std::string>& matching,
                                           std::size_t most);

// How many `observations_read` gives: `most` when given, never more than 500; 200 when not given.
std::size_t observations_command_most(std::optional<std::uint64_t> most);

}  // namespace morvik::ide
