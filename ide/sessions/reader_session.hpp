#pragma once
// A reader: an agent asked about a file or a folder that may only read. It runs Claude Code or
// Codex in that app's own read-only mode in the repository's checkout itself (never a worktree of
// its own), beside whoever writes there.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "ide/accounts/account_env.hpp"
#include "ide/sessions/session_start.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct SessionsContext;

// Starts the reader in the top folder of the repository holding `repo_path` (or in that folder
// itself when it keeps no history), labelled "Reads only · {repository}", and keeps its choices as a
// reader's. Refuses "{repo_path} is not a folder on this computer.", the agent program's sentence
// and "Only Claude Code or Codex can be asked about a file: each has a mode of its own that only
// reads."; the launcher's sentences. Blocks while the program starts.
std::expected<Session, std::string> start_reader_session(SessionsContext& context, const std::string& repo_path,
                                                         AgentKind agent, std::uint16_t cols, std::uint16_t rows,
                                                         std::optional<TerminalChannel> channel, AccountEnv account_env,
                                                         std::optional<std::string> opener,
                                                         const StartOptions& options);

// `session_read`: the reader under the accounts of the agent in that repository (`account` when
// given).
std::expected<Session, std::string> session_read(SessionsContext& context, const std::string& repo_path,
                                                 AgentKind agent, std::uint16_t cols, std::uint16_t rows,
                                                 std::optional<TerminalChannel> channel,
                                                 const std::optional<std::string>& account);

}  // namespace morvik::ide
