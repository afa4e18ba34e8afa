// clear_session and resume_session: an orchestrator clears away a stopped agent's empty worktree, or
// resumes an ended agent in its own worktree.
#include "common/json/value.hpp"
#include "ide/accounts/account_env.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/mcp/helper_start.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/sessions/conversation_chooser.hpp"
#include "ide/sessions/session_clear.hpp"
#include "ide/sessions/session_resume.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide::tool_bodies {
namespace {

// Terminal size given to a resumed agent; both resume paths below take the same two values.
constexpr std::uint16_t k_columns = 120;
constexpr std::uint16_t k_rows = 36;

// The ide:: qualifier names the function that works on the sessions, not the overloads of the same
// name in this namespace. Reach and refusals are left to it.
Answer clear_session(const SessionArgs& a, const ToolCallContext& call) {
  return ide::clear_session(call.sessions(), call.caller, a.session);
}

Answer resume_session(const SessionArgs& a, const ToolCallContext& call) {
  const std::string& id = a.session;
  SessionsContext& sessions = call.sessions();
  auto session = session_in_reach(sessions, call.caller, id);
  if (!session) return std::unexpected(std::move(session.error()));
  // A running session is an answer, not a refusal, so asking twice reads as done. This stands
  // before the role check, so a running orchestrator gets it too.
  if (session->live) return session->label + " (" + id + ") is running already.";
  if (session->role == SessionRole::orchestrator)
    return std::unexpected(session->label + " is not an agent's session; only an agent is resumed this way.");
  auto folder = repository_by_name(call.scope(), call.caller, session->repo_path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Asked before either resume path, so a paused team starts nothing.
  if (auto paused = team_paused_refusal(sessions, *folder)) return std::unexpected(std::move(*paused));
  const AccountEnv accounts = sessions.accounts
                                  ? resolve_session_accounts(*sessions.accounts, sessions.projects.get(), *session)
                                  : AccountEnv{};
  std::string note;
  // The empty error is a placeholder: both branches below overwrite it before it is read.
  std::expected<Session, std::string> resumed = std::unexpected(std::string());
  // The session's own conversation is tried first. When that fails its error is dropped and the
  // general resume runs instead, with a note that depends on the agent kind.
  if (auto own = resume_session_conversation(sessions, *session, accounts, k_columns, k_rows, std::nullopt)) {
    resumed = std::move(*own);
    note = ", continuing its own Codex conversation";
  } else {
    resumed = resume_agent_session(sessions, session->id, k_columns, k_rows, std::nullopt, accounts);
    if (session->agent == AgentKind::claude) note = ", continuing its conversation where Claude Code kept one";
    if (session->agent == AgentKind::codex)
      note = ", as a new Codex conversation: which one was its own could not be told";
  }
  if (!resumed) return std::unexpected(std::move(resumed.error()));
  // Id, folder and branch come from the resumed session, so the caller reads the id that holds
  // from now on.
  return "Resumed " + session->label + " as session " + resumed->id + " in " + resumed->cwd +
         (resumed->branch ? " on " + *resumed->branch : "") + ", with its work as it was" + note + ".";
}

}  // namespace

Answer clear_session(const ToolCallContext& call) { return with_arguments(call, clear_session); }
Answer resume_session(const ToolCallContext& call) { return with_arguments(call, resume_session); }

}  // namespace morvik::ide::tool_bodies
