/*
 * Finds the program behind an agent kind. The short overload reads the search places and SHELL
 * afresh and passes them to the long one, which decides; agents_detect calls the short one once
 * per kind.
 */
#include "ide/agents/agent_programs.hpp"

#include <cstdlib>

namespace morvik::ide {
namespace {

std::optional<std::string> login_shell_from_environment() {
  const char* shell = std::getenv("SHELL");
  // An empty SHELL counts as unset.
  if (shell == nullptr || *shell == '\0') return std::nullopt;
  return std::string(shell);
}

}  // namespace

std::optional<std::filesystem::path> agent_program_path(AgentKind kind) {
  return agent_program_path(kind, platform::ProgramSearch::from_environment(), login_shell_from_environment());
}

std::optional<std::filesystem::path> agent_program_path(AgentKind kind, const platform::ProgramSearch& search,
                                                        const std::optional<std::string>& login_shell) {
  if (kind != AgentKind::shell) return platform::find_program(std::string(agent_kind_word(kind)), search);
  if (login_shell) {
    if (auto found = platform::find_program(*login_shell, search)) return found;
  }
  if (auto bash = platform::find_program("bash", search)) return bash;
  // Returned without looking whether the file exists.
  return std::filesystem::path("/bin/sh");
}

std::vector<FoundAgent> agents_detect() {
  std::vector<FoundAgent> out;
  // A program that isn't found still gives an entry, with an empty path.
  for (const auto& [kind, label] : {std::pair{AgentKind::claude, "Claude Code"}, std::pair{AgentKind::codex, "Codex"},
                                    std::pair{AgentKind::gemini, "Gemini CLI"}, std::pair{AgentKind::shell, "Shell"}})
    out.push_back({kind, label, agent_program_path(kind)});
  return out;
}

}  // namespace morvik::ide
