/*
 * Turns a request for an agent into a running session: it settles which folder is meant, turns
 * away what may not start, picks or makes the working folder, fills a record and hands that to the
 * launcher. session_start wraps start_session, building the account environment before it and
 * logging the start after it. The order inside start_session matters: its own checks come before
 * the worktree is made, so a refusal from them leaves nothing to undo. The two codecs tie the
 * request and its isolation to their JSON form.
 */
#include "ide/sessions/session_start.hpp"

#include <system_error>

#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/actions/done_by_hand.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/agent_worktree.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/vendor_words.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

std::string label_of(HelperKind kind, AgentKind agent, const std::string& repo_name) {
  // Build and reader leave the switch for the label with the agent's name. With no default case, a
  // compiler that checks enum switches can point out a kind added later.
  switch (kind) {
    case HelperKind::design:
      return "Design \u00b7 " + repo_name;
    case HelperKind::operations:
      return "Operations \u00b7 " + repo_name;
    case HelperKind::build:
    case HelperKind::reader:
      break;
  }
  return std::string(agent_kind_display_name(agent)) + " \u00b7 " + repo_name;
}

std::string second_writer_refusal(const Session& found, const std::string& repo_name, bool has_history) {
  // The advice has to match what start_session accepts next: it refuses a worktree without
  // history, so that way out is offered only here.
  if (has_history) {
    return found.label + " is already working in " + repo_name +
           "'s checkout; one writer at a time there. Give the new agent its own worktree instead.";
  }
  return found.label + " is already working in " + repo_name +
         "; with no history there is no safe copy, so one agent works at a time. Wait for it to finish, or start "
         "a private history so agents can work side by side.";
}

std::string done_by_hand_details(const SessionRequest& request) {
  json::Writer details;
  details.begin_object();
  // This is the path as it was asked for, not the top folder the session gets: a start from /r/src
  // in a repository at /r is logged as /r/src.
  details.key("repository");
  details.string(request.repo_path);
  details.key("agent");
  details.string(vendor_to_json(request.agent));
  details.end_object();
  return details.take();
}

}  // namespace

std::expected<RepositoryFolder, std::string> repository_folder(const std::string& repo_path) {
  // Any failure of git falls through to the plain folder check, so has_history is true exactly
  // when git named a top folder. For /r/src in a repository at /r the path given back is /r.
  if (auto top = run_git(repo_path, {"rev-parse", "--show-toplevel"})) return RepositoryFolder{std::move(*top), true};
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as no folder instead of
  // throwing.
  if (!stdfs::is_directory(repo_path, ec)) return std::unexpected(repo_path + " is not a folder on this computer.");
  return RepositoryFolder{repo_path, false};
}

const json::Words<Isolation>& json_codec(json::Tag<Isolation>) {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers.
  static const json::Words<Isolation> codec("Isolation",
                                            {{"worktree", Isolation::worktree}, {"checkout", Isolation::checkout}});
  return codec;
}

const json::Record<SessionRequest>& json_codec(json::Tag<SessionRequest>) {
  static const auto codec = json::Record<SessionRequest>("SessionRequest")
                                .field("repoPath", &SessionRequest::repo_path)
                                .field("agent", &SessionRequest::agent)
                                .field("isolation", &SessionRequest::isolation)
                                .field("cols", &SessionRequest::cols)
                                .field("rows", &SessionRequest::rows);
  return codec;
}

std::expected<Session, std::string> start_session(SessionsContext& context, const SessionRequest& request,
                                                  std::optional<TerminalChannel> channel, AccountEnv account_env,
                                                  std::optional<std::string> opener, const StartOptions& options) {
  // This check and the next need nothing but the arguments, so they come before git is run.
  if (options.kind == HelperKind::reader) {
    return std::unexpected(
        std::string("A reader is started with start_reader_asked: it reads in the checkout and gets no worktree."));
  }
  if (options.kind == HelperKind::design &&
      (request.isolation != Isolation::worktree || request.agent != AgentKind::claude)) {
    return std::unexpected(std::string("A design helper is a Claude Code agent in a design worktree of its own."));
  }
  // From here on the resolved top folder counts, not the requested path. Requests for /r/src and
  // /r/docs both become /r, which lets the one-writer check below see that they meet in the same
  // checkout.
  auto folder = repository_folder(request.repo_path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const std::string repo_name = repository_name_of_path(folder->path);
  if (!folder->has_history && request.isolation == Isolation::worktree) {
    return std::unexpected(repo_name +
                           " keeps no history, so there is no safe copy to give an agent: it works in "
                           "the folder itself, one at a time. Start a private history for " +
                           repo_name + " to let agents work side by side.");
  }
  // Looked up before the worktree is made, so that a missing agent program does not leave an
  // unused worktree and branch behind.
  auto command = agent_cli_command(request.agent);
  if (!command) return std::unexpected(std::move(command.error()));
  // The clock is read once, so the worktree and the record's started_at carry the same time.
  const std::uint64_t start_time = unix_seconds(real_clock().wall_now());

  LaunchRequest launch;
  // A reference into launch: filling the record fills the launch request, and it must be complete
  // before launch is moved away below.
  Session& record = launch.record;
  if (request.isolation == Isolation::checkout) {
    // Asked for a checkout only, since the other branch makes a worktree for this session alone.
    if (auto found = find_session_in_folder(*context.sessions, folder->path)) {
      return std::unexpected(second_writer_refusal(*found, repo_name, folder->has_history));
    }
    record.cwd = folder->path;
    // A folder without history has no branch to name, so the field keeps its default.
    if (folder->has_history) record.branch = folder_branch(folder->path);
    record.worktree = false;
  } else {
    const std::string prefix =
        options.kind == HelperKind::design ? "design" : std::string(agent_kind_word(request.agent));
    auto worktree = create_agent_worktree(context.worktrees, folder->path, prefix, start_time);
    if (!worktree) return std::unexpected(std::move(worktree.error()));
    // A native path need not be valid UTF-8, while the record keeps its folder as text, so the
    // conversion may lose bytes.
    record.cwd = text::lossy_utf8(worktree->path.native());
    record.branch = std::move(worktree->branch);
    record.worktree = true;
  }
  // This stays the repository's top folder even when cwd is a worktree, so the two fields differ
  // for isolated sessions.
  record.repo_path = folder->path;
  record.repo_name = repo_name;
  record.label = label_of(options.kind, request.agent, repo_name);
  record.opened_by = std::move(opener);
  record.started_at = start_time;
  record.live = true;
  record.agent = request.agent;
  record.role = SessionRole::agent;

  launch.command = std::move(*command);
  // The task goes in as one element, however many words it holds. Without a task nothing is added,
  // not even an empty string.
  if (options.task) launch.extra.push_back(*options.task);
  launch.choice = options.model;
  launch.cols = request.cols;
  launch.rows = request.rows;
  launch.channel = std::move(channel);
  launch.account_env = std::move(account_env);
  auto launched = launch_session(context, std::move(launch));
  // The choices are kept under the id of the launched session, so a failed launch returns first.
  // Read the id from launched: record refers to a launch that has been moved from.
  if (!launched) return launched;
  remember_session_choice(context.models, launched->id,
                          SessionChoice{options.name, options.model_reason, options.kind});
  return launched;
}

std::expected<Session, std::string> session_start(SessionsContext& context, const AccountsStore* accounts,
                                                  const SessionRequest& request, std::optional<TerminalChannel> channel,
                                                  const std::optional<std::string>& account) {
  AccountEnv env;
  // Without an accounts store the environment stays as default-constructed, and the start still
  // goes ahead.
  if (accounts != nullptr) {
    env = agent_account_env(*accounts, context.projects.get(), request.agent,
                            AccountPlace{std::nullopt, request.repo_path, account});
  }
  auto started = start_session(context, request, std::move(channel), std::move(env), std::nullopt, StartOptions{});
  // A context may have no event log; the session then starts without an entry, and its result is
  // the same.
  if (started && context.events) {
    record_done_by_hand(*context.events, context.data_folder, std::nullopt, request.repo_path, "session.start",
                        done_by_hand_details(request));
  }
  return started;
}

}  // namespace morvik::ide
