/*
 * Turns agent kinds and session roles into fixed words through switches, and reads a kind back by
 * comparing against those same words, so both directions share one spelling.
 */
#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

std::string_view agent_kind_word(AgentKind kind) {
  switch (kind) {
    case AgentKind::claude:
      return "claude";
    case AgentKind::codex:
      return "codex";
    case AgentKind::gemini:
      return "gemini";
    case AgentKind::shell:
      return "shell";
  }
  // Reached only by a value outside the enumerators, such as a cast 7, which then counts as a
  // shell.
  return "shell";
}

std::string_view agent_kind_display_name(AgentKind kind) {
  switch (kind) {
    case AgentKind::claude:
      return "Claude Code";
    case AgentKind::codex:
      return "Codex";
    case AgentKind::gemini:
      return "Gemini CLI";
    case AgentKind::shell:
      return "Shell";
  }
  return "Shell";
}

std::optional<AgentKind> agent_kind_from_word(std::string_view word) {
  // A kind missing from this list would still be written but never read back.
  for (AgentKind kind : {AgentKind::claude, AgentKind::codex, AgentKind::gemini, AgentKind::shell}) {
    if (agent_kind_word(kind) == word) return kind;
  }
  return std::nullopt;
}

std::string_view session_role_word(SessionRole role) {
  switch (role) {
    case SessionRole::agent:
      return "agent";
    case SessionRole::orchestrator:
      return "orchestrator";
    case SessionRole::service:
      return "service";
    case SessionRole::terminal:
      return "terminal";
    case SessionRole::reader:
      return "reader";
  }
  return "agent";
}

}  // namespace morvik::ide
