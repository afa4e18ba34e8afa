/*
 * Links registered sessions to the transcript files of their agents. Every lookup starts from the
 * agent homes, taken from the session's accounts, and a subject made of agent, folder and start
 * time. last_transcript goes through other sessions to find an earlier conversation in the same
 * folder, while session_history_transcripts collects a file for each session that has one.
 */
#include "ide/sessions/session_transcripts.hpp"

#include "common/fs/paths.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/transcripts/transcript_files.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

AgentHomes session_agent_homes(SessionsContext& context, const Session& session) {
  // Without an accounts store the environment is empty, which leaves the default homes to decide.
  const AccountEnv env =
      context.accounts ? resolve_session_accounts(*context.accounts, context.projects.get(), session) : AccountEnv{};
  return agent_homes_from_env(env, context.transcripts->default_homes);
}

ConversationSubject conversation_subject(SessionsContext& context, const Session& session) {
  return {.id = session.id,
          .transcript = {.agent = session.agent, .cwd = session.cwd, .started_at = session.started_at},
          .conversation = remembered_conversation(context.session_tables->conversations, session.id)};
}

std::optional<std::filesystem::path> last_transcript(SessionsContext& context, const Session& session,
                                                     const AgentHomes& homes) {
  std::optional<std::string> conversation;
  std::uint64_t latest = 0;
  for (const Session& other : sessions_snapshot(*context.sessions)) {
    if (other.id == session.id || other.agent != AgentKind::claude || !fs::same_path_key(other.cwd, session.cwd))
      continue;
    // Strictly less, so of two equal starts the later one in the list wins. The time moves on only
    // with a remembered conversation: with starts 100, 300 and 200, where 300 has none, the result
    // is the conversation of 200.
    if (conversation && other.started_at < latest) continue;
    if (auto remembered = remembered_conversation(context.session_tables->conversations, other.id)) {
      conversation = std::move(remembered);
      latest = other.started_at;
    }
  }
  if (!conversation) return std::nullopt;
  // The folder and start time are this session's own; just the conversation id comes from the
  // other session.
  const TranscriptSubject subject{.agent = AgentKind::claude, .cwd = session.cwd, .started_at = session.started_at};
  auto file = current_transcript_file(homes, subject, conversation);
  std::error_code ec;
  // A path may be given for a file that is not there, so it is checked on disk; an error counts as
  // not there.
  if (!file || !std::filesystem::is_regular_file(*file, ec)) return std::nullopt;
  return file;
}

std::vector<ScannedTranscript> session_history_transcripts(SessionsContext& context) {
  std::vector<ScannedTranscript> transcripts;
  for (const Session& session : sessions_snapshot(*context.sessions)) {
    if (session.agent != AgentKind::claude && session.agent != AgentKind::codex) continue;
    // Worked out per session, since two sessions may run under different accounts and so have
    // different homes.
    const AgentHomes homes = session_agent_homes(context, session);
    const TranscriptSubject subject = conversation_subject(context, session).transcript;
    const auto file = session.agent == AgentKind::claude ? session_transcript_file(homes, subject)
                                                         : find_codex_transcript(homes, subject);
    if (file) transcripts.push_back({*file, session.label});
  }
  return transcripts;
}

}  // namespace morvik::ide
