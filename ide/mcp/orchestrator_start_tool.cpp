// start_orchestrator: the main orchestrator starts a project's orchestrator, or one repository's, in
// the agent program it names, continuing that seat's conversation or fresh with a hand-over. Goals
// filed for a project whose orchestrator is not running start it the same way.
#include <filesystem>

#include "common/text/utf8.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/agents/agent_kind.hpp"
#include "ide/inbox/tool_shared.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/records/record_sections.hpp"
#include "ide/sessions/agent_command_line.hpp"
#include "ide/sessions/orchestrator_brief.hpp"
#include "ide/sessions/orchestrator_start.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/team_pause.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

// Turns a request for an orchestrator into a SeatStart and starts that seat, or answers with the
// session already in it. There are two ways in: the tool body, which checks project, repository,
// agent and hand-over in turn, and start_project_orchestrator, which asks for an ordinary Claude
// Code start of a project's own seat. Both ask project_closed before they call start_seat, which
// does not check it again. start_seat writes the seat's folder before the session starts, so a
// refusal that must leave nothing behind has to come earlier. Refusals travel back as finished
// sentences in std::unexpected.
constexpr std::uint16_t k_columns = 120;
constexpr std::uint16_t k_rows = 36;

// What is started: the project's seat, or one repository's, with a hand-over when it starts fresh.
struct SeatStart {
  Project project;
  // Empty means the project's own seat. Nothing else records the level, so running_in_seat and
  // start_seat both work it out from this.
  std::optional<Repository> repository;
  // The default counts: start_project_orchestrator sets no agent and so gets Claude Code.
  AgentKind agent = AgentKind::claude;
  // Also the sign of a fresh start. When set, a seat that is already running is a refusal; when
  // empty, the running session is simply reported.
  std::optional<NewConversationReason> handover;
};

// Why nothing new may start in the project: no repositories, set aside by the person, or paused.
std::optional<std::string> project_closed(SessionsContext& sessions, const Project& project) {
  // The first reason that holds is the one told, so a project both set aside and paused hears only
  // of the set-aside.
  if (project.repositories.empty())
    return "\"" + project.name + "\" has no repositories yet; add one before starting its orchestrator.";
  // Without a set-aside store this check is skipped and the project counts as open.
  if (sessions.set_aside && is_set_aside(*sessions.set_aside, project.name))
    return "The person has set the orchestrator aside in " + project.name +
           " to work in a plain IDE, so nothing new starts there.";
  if (const auto pause = team_pause_of(sessions, project.name))
    return pause->by + " paused everyone in " + project.name +
           ": no new work is handed out until they resume. If it cannot wait, ask them with ask_person.";
  return std::nullopt;
}

// Level, project and repository path together name a seat; the path is empty for the project's
// own. The agent is not part of the search, so a seat running Codex is found even when Claude Code
// is asked for.
std::optional<Session> running_in_seat(SessionsContext& sessions, const SeatStart& ask) {
  const OrchestratorLevel level = ask.repository ? OrchestratorLevel::repository : OrchestratorLevel::project;
  return find_running_orchestrator(*sessions.sessions, level, ask.project.name,
                                   ask.repository ? ask.repository->path : std::string());
}

// Writes the seat's folder and brief, then starts its orchestrator or finds it running, and words
// what happened. Nothing is written before a fresh start's running orchestrator is refused.
std::expected<std::string, std::string> start_seat(SessionsContext& sessions, const SeatStart& ask) {
  // Has to stay ahead of the folder writing below, or a refused fresh start would already have
  // rewritten the folder of a running orchestrator.
  if (ask.handover) {
    if (const auto running = running_in_seat(sessions, ask))
      return std::unexpected(running->label + " is running, as session " + running->id +
                             ", so it was not started fresh: a new conversation would cut off what it is "
                             "coordinating. Ask it to finish and stop, then start it fresh.");
  }
  // Asked before the start because the seat is occupied afterwards either way, and a returned
  // session does not tell whether it is new.
  const bool was_running = running_in_seat(sessions, ask).has_value();
  // Begins as the project's seat; the repository branch below replaces it whole, adding the path
  // and the second value that comes back from writing the folder.
  OrchestratorSeat seat{.level = OrchestratorLevel::project, .project = ask.project.name};
  sfs::path folder;
  if (ask.repository) {
    auto written = write_repository_orchestrator_folder(sessions, ask.project.name, ask.repository->path);
    if (!written)
      return std::unexpected("Could not write " + ask.repository->name + "'s orchestrator folder in \"" +
                             ask.project.name + "\".");
    folder = written->first;
    seat = {OrchestratorLevel::repository, ask.project.name, ask.repository->path, written->second};
  } else {
    auto written = write_project_orchestrator_folder(sessions, ask.project.name);
    if (!written) return std::unexpected("Could not write the orchestrator's folder for \"" + ask.project.name + "\".");
    folder = *written;
  }
  AccountEnv env;
  // Reads the path from `seat`, so it must follow the branch that settles it. Without an accounts
  // store `env` stays empty.
  if (sessions.accounts)
    env = agent_account_env(*sessions.accounts, sessions.projects.get(), ask.agent,
                            AccountPlace{ask.project.name, seat.repository_path, std::nullopt});
  // For a seat already running this returns that session, which is how the next answer can give
  // its label and id.
  auto started =
      start_orchestrator_session(sessions, seat, folder, ask.agent, k_columns, k_rows, std::nullopt, env, ask.handover);
  if (!started) return std::unexpected(std::move(started.error()));
  if (was_running)
    return started->label + " is already running, as session " + started->id + ". Message it with message_agent.";
  // Claude Code remembers a new conversation for every start that does not continue one; only a
  // fresh start's first message is a hand-over.
  const auto conversation = remembered_conversation(sessions.session_tables->conversations, started->id);
  // Both conditions are needed, as the wording quotes the conversation. A fresh start with none
  // remembered falls through to the ordinary answer.
  if (ask.handover && conversation)
    return "Started " + started->label + " as session " + started->id + " in " + started->cwd +
           ", as a NEW conversation (" + *conversation +
           "); its first message is its handover, given at its start so it is read once it is ready. read_agent "
           "shows when it is.";
  return "Started " + started->label + " as session " + started->id + " in " + started->cwd +
         ". If it is a new Claude Code folder, the person first answers its trust question in the IDE; read_agent "
         "shows when it is ready.";
}

struct StartArgs {
  std::string project;
  std::optional<std::string> repository;
  std::optional<std::string> agent;
  // Read leniently: the string "true" does not refuse the call but leaves this false, so a
  // `report` beside it is then refused as lacking `fresh: true`.
  bool fresh = false;
  std::optional<std::string> report;
};
const json::Record<StartArgs>& json_codec(json::Tag<StartArgs>) {
  using tool_bodies::k_text;
  // Built once, on the first call, and returned by reference from then on.
  static const auto codec = tool_bodies::tool_arguments<StartArgs>("StartArgs")
                                .field("project", &StartArgs::project, k_text)
                                .field("repository", &StartArgs::repository, k_text | json::optional)
                                .field("agent", &StartArgs::agent, k_text | json::optional)
                                .field("fresh", &StartArgs::fresh, json::lenient | json::defaulted)
                                .field("report", &StartArgs::report, k_text | json::optional);
  return codec;
}

// The hand-over of a fresh start, after `fresh` and `report` were checked against each other and
// the agent; none for an ordinary start.
std::expected<std::optional<NewConversationReason>, std::string> handover_asked(const StartArgs& a,
                                                                                const ToolCallContext& call,
                                                                                const Project& project,
                                                                                AgentKind agent) {
  // The checks run from the arguments alone to the disk: `report` without `fresh`, then the agent,
  // then the record. A fresh Codex start with a missing record therefore hears about the agent.
  const bool fresh = a.fresh;
  const auto& report = a.report;
  if (!fresh) {
    if (report)
      return std::unexpected(
          std::string("`report` is what a fresh start reads first; it needs `fresh: true` beside it."));
    return std::nullopt;
  }
  if (agent != AgentKind::claude)
    return std::unexpected("A fresh start with a handover is given to Claude Code only; " +
                           std::string(agent_kind_display_name(agent)) + " continues its own conversation.");
  // The label is reworked for the hand-over text: "Main orchestrator · night" reaches the new
  // conversation as "Main orchestrator: night".
  AskedFresh asked{.who = actor_label(call.caller.label)};
  // A report is optional; a fresh start without one still gets a hand-over, which then carries
  // only who asked.
  if (report) {
    // Turns the name as given into a file name, so both "cart" and " cart " lead to cart.md.
    auto file = record_file_name(*report);
    if (!file) return std::unexpected(std::move(file.error()));
    const auto projects = call.state<ProjectsStore>();
    if (!projects) return std::unexpected(std::string("the project list is unavailable"));
    auto location = project_records_folder(*projects, call.data_folder(), project.name);
    if (!location) return std::unexpected(std::move(location.error()));
    const sfs::path path = sfs::path(location->folder) / *file;
    std::error_code ec;
    // With `ec` passed, a file system error makes this false instead of throwing, so an unreadable
    // folder is answered like a missing record.
    if (!sfs::is_regular_file(path, ec))
      return std::unexpected("There is no record \"" + *report + "\" in " + project.name + "'s records (" +
                             location->folder + "); keep it with keep_record first.");
    // A path need not be valid UTF-8, while the hand-over is text for an agent.
    asked.report = text::lossy_utf8(path.native());
  }
  return NewConversationReason{std::move(asked)};
}

}  // namespace

// Looks the project up in the whole store, not in a caller's scope as the tool does, since no
// caller is passed in.
std::expected<std::string, std::string> start_project_orchestrator(SessionsContext& sessions,
                                                                   std::string_view project) {
  auto found = find_project(sessions.projects.get(), project);
  if (!found)
    return std::unexpected("There is no project called \"" + std::string(project) + "\"; project_map lists them.");
  if (auto closed = project_closed(sessions, *found)) return std::unexpected(std::move(*closed));
  // Moves the project out of `found`, so the check for a closed project has to stay above.
  return start_seat(sessions, SeatStart{.project = std::move(*found)});
}

namespace tool_bodies {
namespace {

// The order of the checks decides which refusal a call with several mistakes gets, and nothing is
// written until the last has passed.
Answer start_orchestrator(const StartArgs& a, const ToolCallContext& call) {
  const std::string& named = a.project;
  SeatStart ask;
  const auto scope = call.scope();
  // Names match exactly: "shop" does not find "Shop".
  const auto project = std::ranges::find(scope, named, &Project::name);
  if (project == scope.end())
    return std::unexpected("There is no project called \"" + named + "\"; project_map lists them.");
  ask.project = *project;
  if (auto closed = project_closed(call.sessions(), ask.project)) return std::unexpected(std::move(*closed));
  if (const auto& repository = a.repository) {
    // Searches the project's own list, so a repository of another project is refused even when the
    // caller can see it.
    const auto found = std::ranges::find(ask.project.repositories, *repository, &Repository::name);
    if (found == ask.project.repositories.end())
      return std::unexpected("\"" + *repository + "\" is not one of " + ask.project.name +
                             "'s repositories; project_map lists them.");
    ask.repository = *found;
  }
  auto agent = agent_vendor_arg(a.agent);
  if (!agent) return std::unexpected(std::move(agent.error()));
  ask.agent = *agent;
  // Comes last because it depends on the project, whose records hold the report, and on the agent,
  // which must be Claude Code.
  auto handover = handover_asked(a, call, ask.project, ask.agent);
  if (!handover) return std::unexpected(std::move(handover.error()));
  ask.handover = std::move(*handover);
  return start_seat(call.sessions(), ask);
}

}  // namespace

// with_arguments reads the StartArgs first, so a call without `project` is refused before the
// typed overload above runs.
Answer start_orchestrator(const ToolCallContext& call) { return with_arguments(call, start_orchestrator); }

}  // namespace tool_bodies
}  // namespace morvik::ide
