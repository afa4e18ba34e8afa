#pragma once
// Where the agent programs live on this machine. Reads the file system and the environment at the
// moment of the call; keeps no state; safe from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

// The program of `kind`, or nothing. Claude Code, Codex and Gemini CLI are found on the search path
// as "claude", "codex" and "gemini". The shell is the person's login shell ($SHELL) when that names
// a program, else "bash" on the search path, else /bin/sh, so the shell kind always has a path.
std::optional<std::filesystem::path> agent_program_path(AgentKind kind);
std::optional<std::filesystem::path> agent_program_path(AgentKind kind, const platform::ProgramSearch& search,
                                                        const std::optional<std::string>& login_shell);

// The four kinds with their labels and programs, in the order claude, codex, gemini, shell.
struct FoundAgent {
  AgentKind kind;
  std::string label;  // "Claude Code", "Codex", "Gemini CLI", "Shell"
  std::optional<std::filesystem::path> path;
};
std::vector<FoundAgent> agents_detect();

}  // namespace morvik::ide
