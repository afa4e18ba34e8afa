#pragma once
// Bringing an ended agent session back, or taking it away for good. Resuming starts the program
// again in the session's own folder (its worktree, or an orchestrator's folder), continuing the
// conversation its app keeps there, under a new id; the old record is dismissed once the new one
// runs. Dismissing removes an ended session from every table the program kept for it, with its
// session files. A failed relaunch leaves the old record exactly as it was.
//
// Each table is locked only for its own step, never two at once. Resuming blocks while the program
// starts: run it on the blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/accounts/account_env.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct SessionsContext;

// The Claude Code home of the accounts' environment, when it names one.
std::optional<std::filesystem::path> account_claude_home(const AccountEnv& env);

// A copy of the first live orchestrator, in registry order, that sits in the seat: the same level
// (a record without one counts as a project's), the same project (both none, or equal texts) and,
// at the repository level only, the same repository path (slash direction, trailing separators and
// letter case aside).
std::optional<Session> find_running_orchestrator(SessionRegistry& registry, OrchestratorLevel level,
                                                 const std::optional<std::string>& project, std::string_view repo_path);

// Removes the session from the screen list, the model tables, the session list and the session
// files folder, clears the temporary folder of its working folder when no other session works
// there, and tells the interface. An id no table knows is no error. Refuses "session {id} is still
// running; stop it first" while its program runs; "the terminal list is unavailable" or "the
// session list is unavailable" stop it part way, keeping what was removed before.
std::expected<void, std::string> dismiss_session(SessionsContext& context, std::string_view id);

// `session_dismiss`: forgets the transcript readers' caches for the id, then `dismiss_session`.
std::expected<void, std::string> session_dismiss(SessionsContext& context, std::string_view id);

// Whether the session was stopped to be started again (the model restart), or had ended by itself.
enum class StoppedForRestart : std::uint8_t { no, yes };

// The common ending of every relaunch: a failed launch answers "{label} did not start again: {why}
// It is kept as it was, with its conversation; continue it from its tab." ("was stopped to start it
// again, but it did not start" when stopped for the restart) and leaves the old record; a launch
// that ran dismisses the old id and moves the helper's choices to the new one.
std::expected<Session, std::string> finish_relaunch(SessionsContext& context, const Session& old,
                                                    std::optional<SessionChoice> choice,
                                                    std::expected<Session, std::string> launched,
                                                    StoppedForRestart stopped);

// The program a session is started again with: its app's program, with a reader's or an
// orchestrator's own arguments; the refusals of either.
std::expected<AgentCommand, std::string> relaunch_command(const Session& session);

// Starts `old` again under a new id, as it was (label, folders, seat, accounts, app), with `extra`
// after the command and its effective model choice, recorded as "session-resumed", then
// `finish_relaunch`.
std::expected<Session, std::string> launch_again(SessionsContext& context, const Session& old, AgentCommand command,
                                                 std::vector<std::string> extra, std::uint16_t cols, std::uint16_t rows,
                                                 std::optional<TerminalChannel> channel, AccountEnv account_env,
                                                 StoppedForRestart stopped);

// Starts the ended session's program again in its folder under a new id, with a reader's or an
// orchestrator's own arguments, the arguments that continue its app's conversation there, and its
// effective model choice; recorded as "session-resumed".
std::expected<Session, std::string> relaunch_session(SessionsContext& context, const Session& old, std::uint16_t cols,
                                                     std::uint16_t rows, std::optional<TerminalChannel> channel,
                                                     AccountEnv account_env);

// Continues the session: a live one, or a live orchestrator of the same seat, is answered as it is
// (nothing starts, the channel is not attached); an ended orchestrator whose folder is there, or an
// ended agent in a worktree of its own that is still there, is relaunched. Refuses "there is no
// session {id}", "{label}'s folder is gone, so there is nothing to continue; start it again from
// Talk.", "Only an agent's session in its own worktree is resumed." and "{label}'s worktree is
// gone, so there is nothing to resume; start a new session instead.".
std::expected<Session, std::string> resume_agent_session(SessionsContext& context, std::string_view id,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         std::optional<TerminalChannel> channel,
                                                         AccountEnv account_env);

// Why `resume_agent_session` would refuse the session before starting anything (its folder gone,
// not a session that is resumed, no conversation of its app's to continue), or none when it would
// start it again or answer it as it is. Reads the folders; starts nothing.
std::optional<std::string> resume_refusal(SessionsContext& context, const Session& session,
                                          const AccountEnv& account_env);

}  // namespace morvik::ide
