/*
 * Turns a request for an orchestrator into a running session. The two entry points at the end
 * check the project list, have the seat's folder and brief written, work out the account's
 * environment and pass all of it to start_orchestrator_session. That function, under one lock,
 * either answers the orchestrator already running in the seat or builds a command and a record and
 * launches them. The brief is written before the lock is taken, so asking for a seat that is
 * already running still refreshes its brief. Failures travel back as sentences for the caller to
 * show.
 */
#include "ide/sessions/orchestrator_start.hpp"

#include <mutex>
#include <system_error>

#include "common/clock.hpp"
#include "common/fs/own_folder.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/session_commands.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// One seat start at a time: the look for a running orchestrator and the launch form one step.
std::mutex& seat_starts() {
  // A function-local static is made once, on first use, even when several threads arrive together.
  // It is shared by the whole process, so starts of different seats wait for one another too.
  static std::mutex lock;
  return lock;
}

AccountEnv account_env(SessionsContext& context, AgentKind agent, const std::optional<std::string>& project,
                       const std::optional<std::string>& repository, const std::optional<std::string>& account) {
  // Without an account store there is nothing to resolve, and the launch gets an empty
  // environment.
  if (!context.accounts) return {};
  return agent_account_env(*context.accounts, context.projects.get(), agent,
                           AccountPlace{project, repository, account});
}

}  // namespace

std::expected<Session, std::string> orchestrator_record(const OrchestratorSeat& seat, const sfs::path& folder,
                                                        AgentKind agent) {
  Session record;
  record.role = SessionRole::orchestrator;
  record.level = seat.level;
  record.agent = agent;
  record.cwd = text::path_text(folder);
  record.live = true;
  record.worktree = false;
  record.started_at = now_secs();
  switch (seat.level) {
    case OrchestratorLevel::main:
      record.label = "Main orchestrator";
      // The main and project seats belong to no checkout, so their own folder stands in as the
      // repository path. start_orchestrator_session looks for a running orchestrator by the same
      // value, so the two must stay in step.
      record.repo_path = record.cwd;
      record.repo_name = "all projects";
      break;
    case OrchestratorLevel::project:
      // A seat without the names its level needs leaves the switch here and is refused at the end.
      if (!seat.project) break;
      record.label = "Orchestrator \u00b7 " + *seat.project;
      record.repo_path = record.cwd;
      record.repo_name = *seat.project;
      record.project = seat.project;
      return record;
    case OrchestratorLevel::repository:
      if (!seat.project || !seat.repository_path || !seat.repository_name) break;
      // For project Shop and repository shop this reads "Orchestrator · Shop › shop".
      record.label = "Orchestrator \u00b7 " + *seat.project + " \u203a " + *seat.repository_name;
      record.repo_path = *seat.repository_path;
      record.repo_name = *seat.repository_name;
      record.project = seat.project;
      return record;
  }
  // Two kinds of seat get this far: the main one, whose record is complete, and one that lacks a
  // name.
  if (seat.level == OrchestratorLevel::main) return record;
  return std::unexpected(std::string("A repository's orchestrator needs its project and its repository."));
}

std::expected<Session, std::string> start_orchestrator_session(SessionsContext& context, const OrchestratorSeat& seat,
                                                               const sfs::path& folder, AgentKind agent,
                                                               std::uint16_t cols, std::uint16_t rows,
                                                               std::optional<TerminalChannel> channel,
                                                               AccountEnv account_env,
                                                               std::optional<NewConversationReason> fresh) {
  // Held until the function returns, launch included, so a second caller looks for a running
  // orchestrator only after the first launch is over.
  std::lock_guard one_at_a_time(seat_starts());
  if (auto running = find_running_orchestrator(*context.sessions, seat.level, seat.project,
                                               seat.repository_path.value_or(text::path_text(folder)))) {
    // Checked before the channel is touched, so a refused fresh start leaves the running session's
    // terminal where it was.
    if (fresh) {
      return std::unexpected(running->label + " is running, as session " + running->id +
                             ", so it was not started fresh: a new conversation would cut off what it is "
                             "coordinating. Ask it to finish and stop, then start it fresh.");
    }
    // Without a channel the running session is answered and its terminal is left alone.
    if (channel) {
      if (auto attached = attach_to_session(context, running->id, std::move(*channel)); !attached)
        return std::unexpected(std::move(attached.error()));
    }
    return *running;
  }
  auto command = agent_cli_command(agent);
  if (!command) return std::unexpected(std::move(command.error()));
  // The additions go into the command's own argument list, so this has to come before the command
  // is moved into the launch.
  if (auto added = orchestrator_command_additions(seat.level, agent, command->args); !added)
    return std::unexpected(std::move(added.error()));
  // The entry points have already written this folder; a direct caller may name one that does not
  // exist yet.
  if (const std::error_code ec = fs::make_folders(folder))
    return std::unexpected("could not create " + text::path_text(folder) + " (" + text::os_error_text(ec) + ")");
  auto record = orchestrator_record(seat, folder, agent);
  if (!record) return std::unexpected(std::move(record.error()));

  LaunchRequest launch;
  if (fresh) {
    if (agent != AgentKind::claude) {
      return std::unexpected("A fresh start with a handover is given to Claude Code only; " +
                             std::string(agent_kind_display_name(agent)) + " continues its own.");
    }
    // The homes and the hand-over text are worked out from the record, so both come before the
    // record is moved into the launch.
    const auto homes = session_agent_homes(context, *record);
    launch.extra.push_back(handover_text(*record, *fresh, std::nullopt, last_transcript(context, *record, homes)));
  } else {
    // The account's environment is read here for its Claude home and moved into the launch only
    // afterwards.
    launch.extra = continue_arguments(agent, folder, account_claude_home(account_env));
  }
  launch.record = std::move(*record);
  launch.command = std::move(*command);
  launch.cols = cols;
  launch.rows = rows;
  launch.channel = std::move(channel);
  launch.account_env = std::move(account_env);
  auto launched = launch_session(context, std::move(launch));
  // The reason is filed under the session's id, which is known only once the launch has succeeded.
  // If the table's lock is not obtained, the session is still returned, without a noted reason.
  if (launched && fresh) {
    if (auto reasons = context.session_tables->new_conversation_reasons.lock())
      (**reasons)[launched->id] = new_conversation_reason_words(*fresh);
  }
  return launched;
}

std::expected<Session, std::string> orchestrator_start(SessionsContext& context, const std::string& project_name,
                                                       AgentKind agent, std::uint16_t cols, std::uint16_t rows,
                                                       std::optional<TerminalChannel> channel,
                                                       const std::optional<std::string>& repository,
                                                       const std::optional<std::string>& account) {
  if (!context.projects) return std::unexpected(std::string("the project list is unavailable"));
  auto projects = context.projects->projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  // Points into the snapshot held in `projects`, so it is valid only while that local lives. The
  // name must match exactly, capitals included; if two projects shared a name, the later one would
  // be taken.
  const Project* project = nullptr;
  for (const Project& p : *projects)
    if (p.name == project_name) project = &p;
  if (project == nullptr) return std::unexpected("There is no project called \"" + project_name + "\".");
  // This also applies when a repository is named, so an empty project is refused before anything
  // is written.
  if (project->repositories.empty()) {
    return std::unexpected("\"" + project_name +
                           "\" has no repositories yet; add one before starting its orchestrator.");
  }
  if (repository) {
    auto written = write_repository_orchestrator_folder(context, project_name, *repository);
    if (!written) return std::unexpected(*repository + " is not part of \"" + project_name + "\".");
    // The caller gave only a path; the repository's name comes back from the folder's writer.
    OrchestratorSeat seat{OrchestratorLevel::repository, project_name, *repository, written->second};
    return start_orchestrator_session(context, seat, written->first, agent, cols, rows, std::move(channel),
                                      account_env(context, agent, project_name, repository, account), std::nullopt);
  }
  auto folder = write_project_orchestrator_folder(context, project_name);
  if (!folder) return std::unexpected("could not write the orchestrator's folder for \"" + project_name + "\"");
  OrchestratorSeat seat{OrchestratorLevel::project, project_name, std::nullopt, std::nullopt};
  // No reason for a fresh start is passed, so the seat continues its last conversation. A start
  // with a hand-over has to call start_orchestrator_session directly.
  return start_orchestrator_session(context, seat, *folder, agent, cols, rows, std::move(channel),
                                    account_env(context, agent, project_name, std::nullopt, account), std::nullopt);
}

std::expected<Session, std::string> main_orchestrator_start(SessionsContext& context, AgentKind agent,
                                                            std::uint16_t cols, std::uint16_t rows,
                                                            std::optional<TerminalChannel> channel,
                                                            const std::optional<std::string>& account) {
  if (!context.projects) return std::unexpected(std::string("the project list is unavailable"));
  auto projects = context.projects->projects_snapshot();
  if (!projects) return std::unexpected(std::move(projects.error()));
  if (projects->empty()) {
    return std::unexpected(std::string("Make a project first; the main orchestrator goes between your projects."));
  }
  auto folder = write_main_orchestrator_folder(context);
  if (!folder) return std::unexpected(std::string("could not write the main orchestrator's folder"));
  // A default seat is the main level with no names, so the running one is looked up by the
  // folder's path, and the account is resolved without a project or repository.
  return start_orchestrator_session(context, OrchestratorSeat{}, *folder, agent, cols, rows, std::move(channel),
                                    account_env(context, agent, std::nullopt, std::nullopt, account), std::nullopt);
}

}  // namespace morvik::ide
