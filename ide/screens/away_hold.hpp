#pragma once
// While the person has stepped away, the projects whose agents are held back, and what the
// terminal watch last told of each agent with words waiting for it (working or waiting). The away
// feature fills the held set; until it does, the set stays empty and nothing is measured.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct AgentStep {
  std::uint64_t fingerprint = 0;                // a hash of the last 40 lines of the screen, as last seen
  std::chrono::steady_clock::time_point since;  // when the fingerprint last changed
  std::optional<std::string> state;             // none, "working" or "waiting"
};

struct AwayHold {
  sync::Poisonable<std::set<std::string>> held_projects;  // project names, in order
  sync::Poisonable<std::map<std::string, AgentStep, std::less<>>> agent_steps;
};

}  // namespace morvik::ide
