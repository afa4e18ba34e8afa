#pragma once
// The agent program of a session and its base arguments: which program an agent kind runs, the
// arguments that make a reader read-only or take away an orchestrator's means to write, and the
// arguments that make a restarted program continue its last conversation. The launcher adds the
// arguments of a live session on top. All functions keep no state; safe from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "platform/find_program.hpp"

namespace morvik::ide {

// What to run: the program file, and the arguments that go before anything the launcher adds
// (empty for a program started directly, as every agent program is here).
struct AgentCommand {
  std::filesystem::path program;
  std::vector<std::string> args;

  friend bool operator==(const AgentCommand&, const AgentCommand&) = default;
};

// The agent program of `kind`, found on the search path. Refuses with "{Display name} is not
// installed on this machine (no `{name}` on PATH). Install it from its vendor and sign in there;
// the IDE never signs in on its behalf." when it is missing; the shell is always found.
std::expected<AgentCommand, std::string> agent_cli_command(AgentKind kind);
// The same with the search and the person's login shell ($SHELL) given.
std::expected<AgentCommand, std::string> agent_cli_command(AgentKind kind, const platform::ProgramSearch& search,
                                                           const std::optional<std::string>& login_shell);

// Appends the arguments that keep a reader to reading. Gemini CLI and the shell have no such mode
// and are refused; `args` is untouched then.
std::expected<void, std::string> reader_arguments(AgentKind kind, std::vector<std::string>& args);

// Appends the arguments of an orchestrator at `level`: project and repository orchestrators are
// started without any way to write. Gemini CLI cannot be, and is refused below the main level.
std::expected<void, std::string> orchestrator_command_additions(OrchestratorLevel level, AgentKind kind,
                                                                std::vector<std::string>& args);

// The folder where Claude Code keeps the transcripts of `working_folder`: `claude_home` (else
// ".claude" in `user_home`), then "projects", then the working folder's path with every character
// other than an ASCII letter or digit turned into one "-". Nothing when neither home is known.
std::filesystem::path claude_projects_folder(const std::filesystem::path& working_folder,
                                             const std::filesystem::path& claude_home);
std::optional<std::filesystem::path> claude_projects_folder(const std::filesystem::path& working_folder,
                                                            const std::optional<std::filesystem::path>& claude_home,
                                                            const std::optional<std::filesystem::path>& user_home);

// The arguments (possibly none) that make a restarted program continue its last conversation in
// `working_folder`: "--continue" for Claude Code when its transcript folder holds a ".jsonl" file,
// "resume" "--last" for Codex when the folder holds the marker file ".morvik-codex". `claude_home` is
// the session account's Claude Code folder when it has one; the user's home is read from HOME.
std::vector<std::string> continue_arguments(AgentKind kind, const std::filesystem::path& working_folder,
                                            const std::optional<std::filesystem::path>& claude_home);
std::vector<std::string> continue_arguments(AgentKind kind, const std::filesystem::path& working_folder,
                                            const std::optional<std::filesystem::path>& claude_home,
                                            const std::optional<std::filesystem::path>& user_home);

// The marker that tells a Codex orchestrator's folder apart: the launcher writes it, and
// `continue_arguments` looks for it.
inline constexpr std::string_view k_codex_marker_file = ".morvik-codex";
inline constexpr std::string_view k_codex_marker_text =
    "Codex keeps this orchestrator's conversation; the IDE continues it here.\n";

}  // namespace morvik::ide
