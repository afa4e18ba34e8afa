/*
 * Gathers what the transcript readers need to know of a session: the homes of its agents and the
 * conversation remembered for it.
 */
#include "ide/transcripts/transcript_state.hpp"

#include "ide/sessions/session_tables.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {

// Without an account table the environment stays empty, and the default homes are passed along
// with it.
AgentHomes session_agent_homes(MainState& main, const Session& session) {
  const AccountEnv env =
      main.accounts ? resolve_session_accounts(*main.accounts, main.projects.get(), session) : AccountEnv{};
  return agent_homes_from_env(env, main.transcripts->default_homes);
}

ConversationSubject conversation_subject(MainState& main, const Session& session) {
  return {.id = session.id,
          .transcript = {.agent = session.agent, .cwd = session.cwd, .started_at = session.started_at},
          .conversation = remembered_conversation(main.session_tables->conversations, session.id)};
}

}  // namespace morvik::ide
