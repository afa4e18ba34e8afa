#pragma once
// How the orchestrator loop's records name a session's agent program.

#include <string_view>

#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

// "claude", "codex", "gemini" or "shell".
inline std::string_view vendor_to_json(AgentKind kind) { return agent_kind_word(kind); }

}  // namespace morvik::ide
