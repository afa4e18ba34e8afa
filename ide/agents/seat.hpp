#pragma once
// Where a board sits: the seat of the main, a project's or a repository's orchestrator.

#include <optional>
#include <string>

#include "common/json/fwd.hpp"
#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

// The seat's level is the orchestrator level sessions carry; the older name stays for the code that
// still spells it so.
using SeatLevel = OrchestratorLevel;

struct Seat {
  OrchestratorLevel level = OrchestratorLevel::main;
  std::optional<std::string> project;     // the project's name; none for the main seat
  std::optional<std::string> repository;  // the repository's path; none unless a repository's seat
  bool operator==(const Seat&) const = default;
};

// `level` required; `project` and `repository` missing or null for none, always written (null).
const json::Record<Seat>& json_codec(json::Tag<Seat>);

}  // namespace morvik::ide
