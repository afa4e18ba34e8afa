#pragma once
// Launching a session: the one road by which every program the desktop program runs in a
// pseudo-terminal starts (agents in their seats, plain terminals, service programs, sign-in and
// install terminals). A launch gives the session its id and its key at the tool server, composes
// the program's arguments and environment, registers the record, starts the program in a
// pseudo-terminal as a process tree of its own, registers its terminal, records the start in the
// event log and tells the interface that the session list changed.
//
// A launch blocks its caller for the whole start (file writes, starting the program); several may
// run at once. It takes the sessions' locks one at a time and never holds one while the program
// starts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/models.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct SessionsContext;

// Which record the event log gets for a successful start.
enum class StartRecord : std::uint8_t { started, resumed };

// "session-started" or "session-resumed".
std::string_view start_record_kind(StartRecord kind);

// What a caller asks a launch for.
struct LaunchRequest {
  Session record;                     // filled by the caller; the launch replaces its id, key and accounts
  AgentCommand command;               // the program and its own arguments
  std::vector<std::string> extra;     // arguments beyond the command's own (a first message, a resume…)
  std::optional<ModelEffort> choice;  // the caller's model choice; none: the saved one
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  std::optional<TerminalChannel> channel;                // the interface's channel for the terminal stream
  std::vector<std::pair<std::string, std::string>> env;  // the caller's own variables, in order
  AccountEnv account_env;                                // the session's accounts, possibly none
  StartRecord start_record = StartRecord::started;
};

// Starts the program and answers the record as registered (with its new id, key and accounts), or
// the sentence that says why nothing runs: the session preparation's, the command line's, "the
// session list is unavailable", "could not start {program}: {error}" or "the terminal list is
// unavailable". After a failure the session is not in the registry, no event was recorded and
// `sessions-changed` was not sent; what the launch stored per session before it failed (the model
// choice, the remembered conversation) stays. A terminal of fewer than 2 rows or columns gets 2.
std::expected<Session, std::string> launch_session(SessionsContext& context, LaunchRequest request);

// The summary of a start record: the label, " started" (or " resumed"), " in its own worktree, on
// {branch}" when the session has a worktree of its own, and a full stop.
std::string start_summary(const Session& session, StartRecord kind);

// The branch a start record's summary names, for the session labelled `label`; none for a start
// outside a worktree of its own, or for another sentence.
std::optional<std::string> start_summary_branch(std::string_view summary, std::string_view label);

// Starts a service program (a development server, a static build, a look check) in a repository or
// one of its worktrees: a "service" record for `folder`, labelled `label`, whose branch is the
// folder's current one, in a 120 × 30 terminal with no channel, no accounts and `env`. No event is
// recorded for a service.
std::expected<Session, std::string> start_session_in_folder(SessionsContext& context,
                                                            const std::filesystem::path& repository,
                                                            const std::filesystem::path& folder, std::string label,
                                                            AgentCommand command,
                                                            std::vector<std::pair<std::string, std::string>> env);

// Starts a program that serves the person directly (a sign-in, an installer) in `folder`, made
// first with its parents ("could not create {folder} ({error})"): a "service" record named `name`
// and labelled `label`, in a 110 × 30 terminal, under `account_env`.
std::expected<Session, std::string> start_program_session(SessionsContext& context, std::string name, std::string label,
                                                          const std::filesystem::path& folder, AgentCommand command,
                                                          AccountEnv account_env);

// The folder's current branch (git "symbolic-ref --short -q HEAD"), or none when git fails or
// prints nothing (no history, a detached head).
std::optional<std::string> folder_branch(const std::filesystem::path& folder);

}  // namespace morvik::ide
