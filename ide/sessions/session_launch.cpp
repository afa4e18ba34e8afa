/*
 * Turns a filled launch request into a running program and keeps the registry, the event log and
 * the end watcher in step with it. start_session_in_folder and start_program_session only fill a
 * request for a service and hand it to launch_session, which composes the arguments, registers the
 * record, starts the terminal and then notes the start. If the terminal does not start, the
 * registration and the key file are taken back. The end watcher gets copied handles and a future
 * that is fulfilled only after the start is noted, which keeps the two notes in order.
 */
#include "ide/sessions/session_launch.hpp"

#include <algorithm>
#include <future>
#include <system_error>

#include "common/fs/own_folder.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/agents/agent_program_env.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/git/git.hpp"
#include "ide/projects/repository_name.hpp"
#include "ide/sessions/agent_command_line.hpp"
#include "ide/sessions/conversation_id.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/sessions/session_preparation.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/session_tmp_folder.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal_launch.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Raises 0 and 1 to 2. The template argument is spelled out because the literal 2 is an int and
// std::max could not deduce one common type.
std::uint16_t at_least_two(std::uint16_t n) { return std::max<std::uint16_t>(n, 2); }

// The changes as the pseudo-terminal takes them: removals first, then settings in order.
std::vector<std::pair<std::string, std::optional<std::string>>> pty_environment(const EnvironmentChanges& changes) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  env.reserve(changes.remove.size() + changes.set.size());
  // A name without a value means removal. Because removals lead, a name in both lists ends up set:
  // CLAUDE_CONFIG_DIR can be unset and then given the account's folder.
  for (const std::string& name : changes.remove) env.emplace_back(name, std::nullopt);
  for (const auto& [name, value] : changes.set) env.emplace_back(name, value);
  return env;
}

// The process-wide diagnostics log, for the end watcher's notes; it lives as long as the program.
std::shared_ptr<DiagnosticsLog> diagnostics_for_notes() {
  DiagnosticsLog* log = diagnostics_log();
  if (log == nullptr) return nullptr;
  // The aliasing constructor pairs the pointer with an empty owner, so the result counts no
  // references and never deletes the log.
  return std::shared_ptr<DiagnosticsLog>(std::shared_ptr<void>(), log);
}

// Gathers what the end watcher needs once the program is gone. By then launch_session may have
// returned and its record been moved out, so nothing here may refer to either.
SessionEndContext end_context(SessionsContext& context, const Session& record, std::shared_future<void> launched) {
  SessionEndContext end;
  end.session_id = record.id;
  end.started_at = static_cast<std::int64_t>(record.started_at);
  end.role = record.role;
  end.agent = record.agent;
  end.terminals = context.terminals;
  // Captures the handles and the id by value for that reason. A missing at_work is allowed; the
  // registry is not checked and must be there.
  end.mark_ended = [sessions = context.sessions, at_work = context.at_work, id = record.id](std::optional<int> code) {
    mark_session_ended(*sessions, id, code);
    if (at_work) at_work->remove(id);
  };
  // Services leave no trace in the event log, neither of their start nor of their end; their end is
  // still told to the log's subscribers, so that a preview hears that its development server stopped.
  if (context.events) {
    end.ended_event = prepare_session_ended_event(record);
    end.event_log = context.events;
    end.ended_told_only = record.role == SessionRole::service;
  }
  end.diagnostics = diagnostics_for_notes();
  end.change_notice = context.sessions_changed;
  end.launched = std::move(launched);
  // Without a tool server no key file was prepared, and the path stays unset.
  if (const ToolServerRecord* endpoint = context.tool_server.get()) {
    end.key_file = session_key_file(endpoint->sessions_folder, record.id);
  }
  return end;
}

std::uint64_t now_seconds() { return unix_seconds(real_clock().wall_now()); }

}  // namespace

std::string_view start_record_kind(StartRecord kind) {
  return kind == StartRecord::resumed ? "session-resumed" : "session-started";
}

namespace {
// Shared by the writer and the reader of the summary below, so that the wording cannot drift apart
// between them.
constexpr std::string_view k_on_branch = " in its own worktree, on ";
}  // namespace

std::string start_summary(const Session& session, StartRecord kind) {
  std::string summary = session.label + (kind == StartRecord::resumed ? " resumed" : " started");
  // A worktree without a known branch gives a sentence ending in "on .", which
  // start_summary_branch reads as no branch.
  if (session.worktree) summary += std::string(k_on_branch) + session.branch.value_or("");
  return summary + ".";
}

// Undoes start_summary. With the label "Shop", "Shop started in its own worktree, on fix/v1.2."
// loses the label and the last full stop, then the verb and the fixed words, and leaves
// "fix/v1.2"; dots inside the branch survive.
std::optional<std::string> start_summary_branch(std::string_view summary, std::string_view label) {
  if (!summary.starts_with(label) || !summary.ends_with('.')) return std::nullopt;
  summary.remove_prefix(label.size());
  summary.remove_suffix(1);
  for (const std::string_view verb : {" started", " resumed"}) {
    // The verb is tested first, so the substr after it never starts past the end.
    if (!summary.starts_with(verb) || !summary.substr(verb.size()).starts_with(k_on_branch)) continue;
    const std::string_view branch = summary.substr(verb.size() + k_on_branch.size());
    if (!branch.empty()) return std::string(branch);
  }
  return std::nullopt;
}

std::expected<Session, std::string> launch_session(SessionsContext& context, LaunchRequest request) {
  Session& record = request.record;
  // The id is used up even when the launch fails; the next launch gets another one.
  record.id = context.next_session_id();
  record.key = new_session_key();
  record.accounts = request.account_env.accounts;

  // The argument list. What it stores per session (the model choice, the conversation) stays
  // stored even when the launch stops later.
  CommandLineInputs inputs;
  if (!context.data_folder.empty()) inputs.data_folder = context.data_folder;
  const ToolServerRecord* endpoint = context.tool_server.get();
  inputs.endpoint_set = endpoint != nullptr;
  inputs.main_state_reachable = context.shared() != nullptr;
  // Both callbacks refer to locals of this call and must not be kept beyond it.
  if (endpoint != nullptr) {
    inputs.prepare_session = [&context, endpoint, &record] { return prepare_session(context, *endpoint, record); };
    inputs.continue_or_hand_over = [&context, endpoint, &record](std::vector<std::string> extra) {
      return continue_or_hand_over(context, endpoint->sessions_folder, record, std::move(extra));
    };
  }
  const LaunchSubject subject{record.id, record.role, record.agent, record.label, record.cwd};
  auto arguments =
      compose_agent_arguments(subject, request.command, std::move(request.extra), request.choice, inputs,
                              CommandLineTables{context.models.running_models, context.session_tables->conversations});
  if (!arguments) return std::unexpected(std::move(arguments.error()));
  // The key file preparation may have written lives no longer than the session.
  const auto forget_key = [&] {
    if (endpoint != nullptr) remove_session_key_file(endpoint->sessions_folder, record.id);
  };

  // The record is visible from here on, before its program runs.
  if (auto registered = register_session(*context.sessions, record); !registered) {
    // No end watcher exists yet to remove the key, so each failure from here on does it itself.
    forget_key();
    return std::unexpected(std::move(registered.error()));
  }

  // Only the parts are gathered here; compose_agent_environment settles which wins. The launch
  // test expects a caller's value to replace the session id, and an account's value to replace the
  // caller's.
  EnvironmentInputs environment;
  environment.session_id = record.id;
  environment.caller_pairs = std::move(request.env);
  // Both conditions count: a Codex program run as a service or plain terminal leaves the folder
  // untouched.
  if (record.agent == AgentKind::codex && !is_service_or_terminal(record.role)) {
    environment.tmp_folder = prepare_tmp_folder(record.cwd);
  }
  environment.scrubbed_names = agent_context_env_names();
  environment.account_unset = request.account_env.unset;
  environment.account_set = request.account_env.set;

  TerminalLaunch launch;
  launch.command.program = text::path_text(request.command.program);
  launch.command.args = std::move(arguments->args);
  launch.command.cwd = record.cwd;
  launch.command.env = pty_environment(compose_agent_environment(environment));
  launch.size = {at_least_two(request.rows), at_least_two(request.cols)};
  launch.channel = std::move(request.channel);
  launch.startup_watch = arguments->resumes;

  // The end watcher waits for this, so that a program that ends at once is noted after its start.
  std::promise<void> launched;
  auto started = start_terminal(launch, end_context(context, record, launched.get_future().share()));
  if (!started) {
    // The record leaves the registry before tidy_tmp_folder is given it, so the failed session no
    // longer counts among those in the folder. On this return the promise is destroyed
    // unfulfilled, which also wakes whoever waits on its future.
    remove_session(*context.sessions, record.id);
    tidy_tmp_folder(*context.sessions, record.cwd);
    forget_key();
    return std::unexpected(std::move(started.error()));
  }

  // Kept before its end can be noted (the end watcher waits for `launched`).
  if (context.at_work) context.at_work->add({record.id, record.label, started->pid, started->pid, started->started});
  // A service's start is not recorded, and a context without an event log is allowed.
  if (record.role != SessionRole::service && context.events) {
    record_event(*context.events, session_event(record, std::string(start_record_kind(request.start_record)),
                                                start_summary(record, request.start_record)));
  }
  // Comes after the at-work entry and the start event: released earlier, a program that ends at
  // once could have its entry removed before it was added, or its end recorded ahead of its start.
  launched.set_value();
  if (context.sessions_changed) context.sessions_changed();
  // `record` is a reference into the request, so a plain return would copy it; the move avoids
  // that.
  return std::move(record);
}

std::optional<std::string> folder_branch(const stdfs::path& folder) {
  auto branch = run_git(folder, {"symbolic-ref", "--short", "-q", "HEAD"});
  if (!branch || branch->empty()) return std::nullopt;
  return std::move(*branch);
}

// Leaves accounts, channel and extra arguments at their defaults. The worktree flag compares the
// two paths as text, so "/x/shop" and "/x/shop/" already count as different.
std::expected<Session, std::string> start_session_in_folder(SessionsContext& context, const stdfs::path& repository,
                                                            const stdfs::path& folder, std::string label,
                                                            AgentCommand command,
                                                            std::vector<std::pair<std::string, std::string>> env) {
  LaunchRequest request;
  Session& record = request.record;
  record.started_at = now_seconds();
  record.repo_path = text::path_text(repository);
  record.repo_name = repository_name_of_path(repository);
  record.label = std::move(label);
  record.cwd = text::path_text(folder);
  record.branch = folder_branch(folder);
  // Paths are native here: the folder is the repository's own checkout only when both read alike.
  record.worktree = record.cwd != record.repo_path;
  record.live = true;
  record.agent = AgentKind::shell;
  // The role, not the shell kind above, makes launch_session skip the start event and have the end
  // told to subscribers only.
  record.role = SessionRole::service;
  request.command = std::move(command);
  request.cols = 120;
  request.rows = 30;
  request.env = std::move(env);
  return launch_session(context, std::move(request));
}

std::expected<Session, std::string> start_program_session(SessionsContext& context, std::string name, std::string label,
                                                          const stdfs::path& folder, AgentCommand command,
                                                          AccountEnv account_env) {
  // Done before the launch, so a folder that cannot be made uses up no session id and leaves no
  // record to undo.
  if (const std::error_code ec = fs::make_folders(folder))
    return std::unexpected("could not create " + text::path_text(folder) + " (" + text::os_error_text(ec) + ")");
  LaunchRequest request;
  Session& record = request.record;
  record.repo_path = text::path_text(folder);
  // Folder and repository path are one and the same here, hence no worktree, and no branch is
  // looked up.
  record.cwd = record.repo_path;
  record.repo_name = std::move(name);
  record.label = std::move(label);
  record.started_at = now_seconds();
  record.worktree = false;
  record.live = true;
  record.role = SessionRole::service;
  record.agent = AgentKind::shell;
  request.command = std::move(command);
  request.cols = 110;
  request.rows = 30;
  // launch_session copies the accounts into the record and passes the unset and set lists on to
  // the environment.
  request.account_env = std::move(account_env);
  return launch_session(context, std::move(request));
}

}  // namespace morvik::ide
