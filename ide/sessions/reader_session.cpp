/*
 * Starts an agent that may only read, in a repository's own checkout. session_read works out the
 * account environment and hands over to start_reader_session, which settles folder, program and
 * read-only arguments before it fills in a launch request. A refusal at one of those steps comes
 * back as its sentence with nothing launched.
 */
#include "ide/sessions/reader_session.hpp"

#include "common/clock.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

std::expected<Session, std::string> start_reader_session(SessionsContext& context, const std::string& repo_path,
                                                         AgentKind agent, std::uint16_t cols, std::uint16_t rows,
                                                         std::optional<TerminalChannel> channel, AccountEnv account_env,
                                                         std::optional<std::string> opener,
                                                         const StartOptions& options) {
  auto folder = repository_folder(repo_path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto command = agent_cli_command(agent);
  if (!command) return std::unexpected(std::move(command.error()));
  // A refusal has to end the start here: going on would launch the agent without its read-only
  // arguments.
  if (auto read_only = reader_arguments(agent, command->args); !read_only)
    return std::unexpected(std::move(read_only.error()));

  LaunchRequest launch;
  Session& record = launch.record;
  // The record is filled from the folder found, not from `repo_path`: asked about /work/shop/src
  // in a repository at /work/shop, the reader runs in /work/shop.
  record.repo_path = folder->path;
  record.repo_name = repository_name_of_path(folder->path);
  record.label = "Reads only \u00b7 " + record.repo_name;
  record.cwd = folder->path;
  record.branch = folder_branch(folder->path);
  record.opened_by = std::move(opener);
  record.started_at = now_secs();
  record.worktree = false;
  record.live = true;
  record.agent = agent;
  record.role = SessionRole::reader;
  launch.command = std::move(*command);
  if (options.task) launch.extra.push_back(*options.task);
  launch.choice = options.model;
  launch.cols = cols;
  launch.rows = rows;
  launch.channel = std::move(channel);
  launch.account_env = std::move(account_env);
  // `record` refers into `launch`, which is moved away here, so what follows reads the launched
  // session instead.
  auto launched = launch_session(context, std::move(launch));
  // The choices are kept under the launched session's id, so a failed launch leaves none behind.
  // The kind is reader whatever `options.kind` says.
  if (launched)
    remember_session_choice(context.models, launched->id,
                            SessionChoice{options.name, options.model_reason, HelperKind::reader});
  return launched;
}

std::expected<Session, std::string> session_read(SessionsContext& context, const std::string& repo_path,
                                                 AgentKind agent, std::uint16_t cols, std::uint16_t rows,
                                                 std::optional<TerminalChannel> channel,
                                                 const std::optional<std::string>& account) {
  // Stays as default-constructed when the context has no accounts store; the reader is started all
  // the same.
  AccountEnv env;
  if (context.accounts)
    env = agent_account_env(*context.accounts, context.projects.get(), agent,
                            AccountPlace{std::nullopt, repo_path, account});
  return start_reader_session(context, repo_path, agent, cols, rows, std::move(channel), std::move(env), std::nullopt,
                              StartOptions{.kind = HelperKind::reader});
}

}  // namespace morvik::ide
