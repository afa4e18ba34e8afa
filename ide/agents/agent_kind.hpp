#pragma once
// The agent program a session runs, the role a session plays and the seat level of an orchestrator:
// the small vocabularies every part of a launch decides on. Pure, safe from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// Stored as the numbers 0 to 3 in this order.
enum class AgentKind : std::uint8_t { claude = 0, codex = 1, gemini = 2, shell = 3 };

// "claude", "codex", "gemini", "shell": the JSON word, which is also the program's lower-case name.
std::string_view agent_kind_word(AgentKind kind);
// "Claude Code", "Codex", "Gemini CLI", "Shell".
std::string_view agent_kind_display_name(AgentKind kind);
// The kind a JSON word names, or nothing for any other text (letter case matters).
std::optional<AgentKind> agent_kind_from_word(std::string_view word);

enum class SessionRole : std::uint8_t { agent, orchestrator, service, terminal, reader };

// "agent", "orchestrator", "service", "terminal", "reader".
std::string_view session_role_word(SessionRole role);

// Service programs and plain terminals get no model, no conversation handling and no temporary
// folder of their own.
inline bool is_service_or_terminal(SessionRole role) {
  return role == SessionRole::service || role == SessionRole::terminal;
}

// An orchestrator's seat level, numbered as the command additions count them: the one vocabulary
// of seats, shared by sessions and the board.
enum class OrchestratorLevel : std::uint8_t { main = 0, project = 1, repository = 2 };
// "main", "project", "repository".
const json::Words<OrchestratorLevel>& json_codec(json::Tag<OrchestratorLevel>);

}  // namespace morvik::ide
