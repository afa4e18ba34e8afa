#pragma once
// Starting the orchestrators in their seats: the main orchestrator, a project's and a repository's.
// Each works in the orchestrator folder the program writes for it (its brief in `CLAUDE.md` and
// `AGENTS.md`), never in a checkout, and continues the seat's last conversation there. A seat holds
// at most one running orchestrator: asking again answers the running one and moves the caller's
// terminal channel to it. Starts of seats are serialised, so two asks at once cannot both start one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

class CommandRegistry;
struct SessionsContext;

// Where the seat is: its level, its project's name (none for the main seat) and, for a repository's
// seat, the repository's path and name.
struct OrchestratorSeat {
  OrchestratorLevel level = OrchestratorLevel::main;
  std::optional<std::string> project;
  std::optional<std::string> repository_path;
  std::optional<std::string> repository_name;
};

// The record of the seat's orchestrator before its launch, running and started now, or the refusal
// "A repository's orchestrator needs its project and its repository." of a seat that lacks them.
std::expected<Session, std::string> orchestrator_record(const OrchestratorSeat& seat,
                                                        const std::filesystem::path& folder, AgentKind agent);

// Starts the seat's orchestrator in `folder`, or answers the one running there. With `fresh` (a new
// conversation with a hand-over) a running one is refused, and so is any app but Claude Code.
// Refuses with the agent program's and the orchestrator arguments' sentences, "could not create
// {folder} ({error})", "A repository's orchestrator needs its project and its repository." and the
// launcher's sentences. Blocks while the program starts.
std::expected<Session, std::string> start_orchestrator_session(SessionsContext& context, const OrchestratorSeat& seat,
                                                               const std::filesystem::path& folder, AgentKind agent,
                                                               std::uint16_t cols, std::uint16_t rows,
                                                               std::optional<TerminalChannel> channel,
                                                               AccountEnv account_env,
                                                               std::optional<NewConversationReason> fresh);

// `orchestrator_start`: the project's orchestrator, or with `repository` that repository's, after
// writing its folder and brief. Refuses "There is no project called "{project}".", ""{project}" has
// no repositories yet; add one before starting its orchestrator.", "{repository} is not part of
// "{project}".", "could not write the orchestrator's folder for "{project}"" and the start's own.
std::expected<Session, std::string> orchestrator_start(SessionsContext& context, const std::string& project,
                                                       AgentKind agent, std::uint16_t cols, std::uint16_t rows,
                                                       std::optional<TerminalChannel> channel,
                                                       const std::optional<std::string>& repository,
                                                       const std::optional<std::string>& account);

// `main_orchestrator_start`: refuses "Make a project first; the main orchestrator goes between your
// projects." and "could not write the main orchestrator's folder", then starts the main seat.
std::expected<Session, std::string> main_orchestrator_start(SessionsContext& context, AgentKind agent,
                                                            std::uint16_t cols, std::uint16_t rows,
                                                            std::optional<TerminalChannel> channel,
                                                            const std::optional<std::string>& account);

}  // namespace morvik::ide
