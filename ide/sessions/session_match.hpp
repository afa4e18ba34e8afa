#pragma once
// Finding sessions by the name an agent gives them: their label, or the short name kept for a
// helper. Pure but for one look-up of the kept names per candidate; safe from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ide/agents/session_record.hpp"

namespace morvik::ide {

struct SessionModelTables;

// The key a name is matched by: " · " read as ": ", trimmed of white space, ASCII letters in lower
// case.
std::string session_name_key(std::string_view name);

// Whether the key asks for the main orchestrator: "main", "main orchestrator" or "the main
// orchestrator".
bool names_main_orchestrator(std::string_view key);

// The position of the first candidate at or after `from` that answers to `key` (already a
// `session_name_key`): in main mode the main orchestrator's seat; otherwise a candidate whose label,
// or whose kept helper name, gives the same key. None when no later candidate does.
std::optional<std::size_t> next_matching_session(std::span<const Session> candidates, std::size_t from, bool main_mode,
                                                 std::string_view key, SessionModelTables& models);

}  // namespace morvik::ide
