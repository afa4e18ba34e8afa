/*
 * Starts ended sessions again and takes dismissed ones out of the tables. A resume checks the
 * record, its folder and its seat, builds the command with the arguments that continue the
 * conversation, launches from a copy of the old record, and dismisses that record only after the
 * launch succeeded. resume_refusal goes through the folder, seat and conversation checks in the
 * same order without launching. The steps pass copies of a record along, so no list lock is held
 * while a program starts.
 */
#include "ide/sessions/session_resume.hpp"

#include <system_error>

#include "common/clock.hpp"
#include "common/fs/file_kind.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "ide/sessions/agent_command.hpp"
#include "ide/sessions/kept_sessions.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_preparation.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/session_tmp_folder.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

OrchestratorLevel level_of(const Session& s) { return s.level.value_or(OrchestratorLevel::project); }

template <class Table>
void forget(Table& table, std::string_view id) {
  // The guard lives as long as this if statement, so each call lets go of its table before the
  // next is locked. A table that cannot be locked is passed over.
  if (auto held = table.lock()) (*held)->erase(std::string(id));
}

// Claude Code and Codex keep conversations; the other programs simply start again.
bool keeps_conversations(AgentKind agent) { return agent == AgentKind::claude || agent == AgentKind::codex; }

// Why an ended session that kept a conversation cannot go on with it: none found where its app
// keeps them (a session never asked anything has none). A fresh conversation in its place would
// look like the old one and know nothing of it.
std::optional<std::string> no_conversation(const Session& old, const std::vector<std::string>& extra) {
  // Non-empty arguments mean there is a conversation to continue. Empty ones are a refusal only
  // for the apps that keep conversations; the others have nothing to continue and may start
  // afresh.
  if (!extra.empty() || !keeps_conversations(old.agent)) return std::nullopt;
  return old.label + "'s conversation was not found where " + std::string(agent_kind_display_name(old.agent)) +
         " keeps it, so it was not started again; start a new session instead.";
}

// Why an ended session has no folder to be resumed in, or is not one that is resumed.
std::optional<std::string> no_place_to_resume(const Session& found) {
  // An orchestrator needs only its folder; the worktree flag plays no part for it.
  if (found.role == SessionRole::orchestrator) {
    if (fs::is_folder(found.cwd)) return std::nullopt;
    return found.label + "'s folder is gone, so there is nothing to continue; start it again from Talk.";
  }
  if (found.worktree && fs::is_folder(found.cwd)) {
    if (found.role == SessionRole::agent) return std::nullopt;
    return std::string("Only an agent's session in its own worktree is resumed.");
  }
  return found.label + "'s worktree is gone, so there is nothing to resume; start a new session instead.";
}

}  // namespace

std::optional<sfs::path> account_claude_home(const AccountEnv& env) {
  if (!env.claude_projects) return std::nullopt;
  // The projects folder lies directly inside the home, so a projects path of /a/b/projects gives
  // /a/b.
  return env.claude_projects->parent_path();
}

std::optional<Session> find_running_orchestrator(SessionRegistry& registry, OrchestratorLevel level,
                                                 const std::optional<std::string>& project,
                                                 std::string_view repo_path) {
  for (Session& s : sessions_snapshot(registry)) {
    // The level goes through level_of, so a record without one can fill a project seat. The
    // projects are compared as optionals: two absent ones are equal, while an absent one never
    // equals a named one.
    if (!s.live || s.role != SessionRole::orchestrator || level_of(s) != level || s.project != project) continue;
    if (level == OrchestratorLevel::repository && !fs::same_path_nocase(s.repo_path, repo_path)) continue;
    return std::move(s);
  }
  return std::nullopt;
}

std::expected<void, std::string> dismiss_session(SessionsContext& context, std::string_view id) {
  const std::string key(id);
  if (context.terminals) {
    // The guard ends with this if statement, before the screens are locked, which keeps to one
    // table at a time.
    if (auto running = context.terminals->terminals.lock(); running && (*running)->contains(key)) {
      return std::unexpected("session " + key + " is still running; stop it first");
    }
    auto screens = context.terminals->screens.lock();
    // Nothing has been removed yet at this point, so this refusal leaves the session whole.
    if (!screens) return std::unexpected(std::string("the terminal list is unavailable"));
    (*screens)->erase(key);
  }
  forget(context.models.running_models, id);
  forget(context.models.waiting_models, id);
  forget(context.models.session_choices, id);

  // The folder has to be read before the record is erased, and it outlives the block so that the
  // list lock is free again when tidy_tmp_folder is handed the registry.
  std::optional<std::string> folder;
  {
    auto sessions = context.sessions->lock();
    if (!sessions) return std::unexpected(std::string("the session list is unavailable"));
    for (const Session& s : **sessions)
      if (s.id == id) folder = s.cwd;
    std::erase_if(**sessions, [&](const Session& s) { return s.id == id; });
  }
  if (folder && !folder->empty()) tidy_tmp_folder(*context.sessions, *folder);

  if (const ToolServerRecord* server = context.tool_server.get()) {
    // For the id "s1" these are s1.mcp.json, s1.settings.json and s1.gate. The results are
    // dropped, so a file that cannot be removed does not stop the dismissal.
    for (std::string_view suffix : {".mcp.json", ".settings.json", ".gate"})
      (void)fs::remove_entry(server->sessions_folder / (key + std::string(suffix)));
  }
  // Comes last, with no table locked, so a listener that reads the list finds the session already
  // gone. The early error returns do not reach it.
  if (context.sessions_changed) context.sessions_changed();
  return {};
}

std::expected<void, std::string> session_dismiss(SessionsContext& context, std::string_view id) {
  if (context.transcripts) {
    forget(context.transcripts->conversations, id);
    forget(context.transcripts->usage, id);
  }
  // Copied beforehand because the role, folder and worktree flag are needed after the record has
  // left the list.
  const std::optional<Session> session = find_session(*context.sessions, id);
  auto dismissed = dismiss_session(context, id);
  // A folder of its own that stays is not found again as a session left behind at the next start.
  if (dismissed && session && context.kept && (session->worktree || session->role == SessionRole::orchestrator)) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder does not count as one. With the
    // error code passed in, a missing folder simply tests false instead of throwing.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(session->cwd, ec)))
      context.kept->dismissed(session->cwd);
  }
  return dismissed;
}

std::expected<Session, std::string> finish_relaunch(SessionsContext& context, const Session& old,
                                                    std::optional<SessionChoice> choice,
                                                    std::expected<Session, std::string> launched,
                                                    StoppedForRestart stopped) {
  // Nothing of the old session has been touched yet, so on failure its record, model choices and
  // files are all still there to continue from.
  if (!launched) {
    return std::unexpected(old.label + " " +
                           (stopped == StoppedForRestart::yes ? "was stopped to start it again, but it did not start"
                                                              : "did not start again") +
                           ": " + launched.error() +
                           " It is kept as it was, with its conversation; continue it from its tab.");
  }
  (void)dismiss_session(context, old.id);
  // Dismissing drops the choice stored under the old id, so the caller hands in the value it read
  // earlier, and it is stored under the new id.
  if (choice) remember_session_choice(context.models, launched->id, std::move(*choice));
  return launched;
}

std::expected<AgentCommand, std::string> relaunch_command(const Session& session) {
  auto command = agent_cli_command(session.agent);
  if (!command) return std::unexpected(std::move(command.error()));
  // Role arguments are appended to the app's own command; an agent runs with that command as it
  // is. A refusal from either helper ends the relaunch before anything starts.
  if (session.role == SessionRole::reader) {
    if (auto added = reader_arguments(session.agent, command->args); !added) return std::unexpected(added.error());
  } else if (session.role == SessionRole::orchestrator) {
    if (auto added = orchestrator_command_additions(level_of(session), session.agent, command->args); !added)
      return std::unexpected(added.error());
  }
  return command;
}

std::expected<Session, std::string> launch_again(SessionsContext& context, const Session& old, AgentCommand command,
                                                 std::vector<std::string> extra, std::uint16_t cols, std::uint16_t rows,
                                                 std::optional<TerminalChannel> channel, AccountEnv account_env,
                                                 StoppedForRestart stopped) {
  LaunchRequest launch;
  // Label, folders, project and level carry over from the old record. The id and key are cleared
  // because the old ones still belong to that record, which stays in the list until the launch
  // succeeds.
  launch.record = old;
  launch.record.id.clear();
  launch.record.key.clear();
  launch.record.started_at = now_secs();
  launch.record.live = true;
  launch.record.exit_code.reset();
  launch.command = std::move(command);
  launch.extra = std::move(extra);
  launch.choice = effective_model_choice(context.models, old.id);
  launch.cols = cols;
  launch.rows = rows;
  launch.channel = std::move(channel);
  launch.account_env = std::move(account_env);
  launch.start_record = StartRecord::resumed;
  // This is the session's own choice, kept apart from the effective one the launch runs with. It
  // must be read before finish_relaunch, whose dismissal erases it from the table.
  auto choice = session_model_choice(context.models, old.id);
  return finish_relaunch(context, old, std::move(choice), launch_session(context, std::move(launch)), stopped);
}

std::expected<Session, std::string> relaunch_session(SessionsContext& context, const Session& old, std::uint16_t cols,
                                                     std::uint16_t rows, std::optional<TerminalChannel> channel,
                                                     AccountEnv account_env) {
  auto command = relaunch_command(old);
  if (!command) return std::unexpected(std::move(command.error()));
  // The Claude home is taken from account_env here, before the environment is moved into
  // launch_again below.
  auto extra = continue_arguments(old.agent, old.cwd, account_claude_home(account_env));
  if (auto refused = no_conversation(old, extra)) return std::unexpected(std::move(*refused));
  return launch_again(context, old, std::move(*command), std::move(extra), cols, rows, std::move(channel),
                      std::move(account_env), StoppedForRestart::no);
}

std::expected<Session, std::string> resume_agent_session(SessionsContext& context, std::string_view id,
                                                         std::uint16_t cols, std::uint16_t rows,
                                                         std::optional<TerminalChannel> channel,
                                                         AccountEnv account_env) {
  auto found = find_session(*context.sessions, id);
  if (!found) return std::unexpected("there is no session " + std::string(id));
  // A live session is answered with its copy, so cols, rows and channel go unused.
  if (found->live) return *found;
  // The folder is checked before the seat, so an orchestrator whose folder is gone is refused even
  // when another one sits in its seat.
  if (auto refused = no_place_to_resume(*found)) return std::unexpected(std::move(*refused));
  if (found->role == SessionRole::orchestrator) {
    // Keeps a second orchestrator out of a seat that is already filled. The found record has
    // ended, so it cannot match itself in this search.
    if (auto running =
            find_running_orchestrator(*context.sessions, level_of(*found), found->project, found->repo_path)) {
      return *running;
    }
  }
  return relaunch_session(context, *found, cols, rows, std::move(channel), std::move(account_env));
}

std::optional<std::string> resume_refusal(SessionsContext& context, const Session& session,
                                          const AccountEnv& account_env) {
  // No refusal covers two outcomes: the session would be started again, or a running one would be
  // answered in its place.
  if (session.live) return std::nullopt;
  if (auto refused = no_place_to_resume(session)) return refused;
  // A filled seat is settled before the conversation is looked for, because answering the running
  // orchestrator needs no old conversation.
  if (session.role == SessionRole::orchestrator &&
      find_running_orchestrator(*context.sessions, level_of(session), session.project, session.repo_path))
    return std::nullopt;
  return no_conversation(session, continue_arguments(session.agent, session.cwd, account_claude_home(account_env)));
}

}  // namespace morvik::ide
