#pragma once
// Starting a new agent session for a repository: where it works (a worktree and branch of its own,
// or the repository's checkout itself), the starts that are refused (a second writer in one
// checkout, a worktree of a folder without history, the kinds that have start roads of their own),
// the record handed to the launcher, and the helper's choices kept for the new session.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "common/json/fwd.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/models.hpp"
#include "ide/sessions/session_models.hpp"
#include "ide/terminal/terminal_event.hpp"

namespace morvik::ide {

struct SessionsContext;
class AccountsStore;

enum class Isolation : std::uint8_t { worktree, checkout };

// The `request` of `session_start`: all five keys required, unknown keys passed over.
struct SessionRequest {
  std::string repo_path;  // the repository folder, or any folder inside it, as the person chose it
  AgentKind agent = AgentKind::claude;
  Isolation isolation = Isolation::worktree;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// Where an agent asked about `repo_path` works: the repository's top folder, and whether it keeps
// history; a folder without history is used as it is. Refuses "{repo_path} is not a folder on this
// computer.".
struct RepositoryFolder {
  std::string path;
  bool has_history = false;
};
std::expected<RepositoryFolder, std::string> repository_folder(const std::string& repo_path);

// What a caller of `start_session` passes beside the request.
struct StartOptions {
  std::optional<std::string> task;          // the helper's first message
  std::optional<std::string> name;          // its short name
  std::optional<std::string> model_reason;  // why it runs on another model than its kind's usual one
  std::optional<ModelEffort> model;         // none: the launcher's default
  HelperKind kind = HelperKind::build;
};

// Starts the agent and answers the launched record, or the refusal or failure sentence word for
// word: a reader or a misplaced design helper; "{path} is not a folder on this computer."; a
// worktree of a folder without history; the agent program that is not installed; a second agent
// writing in one checkout; the worktree's and the launcher's own sentences. Nothing changes before
// the worktree is made; a failure after that leaves the worktree and its branch in place. On
// success the helper's choices are kept under the new id. Blocks while git and the launch run.
std::expected<Session, std::string> start_session(SessionsContext& context, const SessionRequest& request,
                                                  std::optional<TerminalChannel> channel, AccountEnv account_env,
                                                  std::optional<std::string> opener, const StartOptions& options);

// The `session_start` command: the account environment of the agent in that repository (under
// `account` when given; none when `accounts` is null), `start_session` as an ordinary helper, and,
// after a successful start only, the start marked in the event log as done by hand.
std::expected<Session, std::string> session_start(SessionsContext& context, const AccountsStore* accounts,
                                                  const SessionRequest& request, std::optional<TerminalChannel> channel,
                                                  const std::optional<std::string>& account);

const json::Words<Isolation>& json_codec(json::Tag<Isolation>);
const json::Record<SessionRequest>& json_codec(json::Tag<SessionRequest>);

}  // namespace morvik::ide
