#pragma once
// What the transcript readers keep for the life of the program: the conversation cache, the usage
// cache (each behind its own lock, never both held), what the talk split remembers, and the default
// agent homes worked out at start-up. Held by the main state.

#include <filesystem>
#include <optional>

#include "ide/accounts/account_env.hpp"
#include "ide/transcripts/conversation.hpp"
#include "ide/transcripts/stuck_check.hpp"
#include "ide/transcripts/talk_split_choice.hpp"
#include "ide/transcripts/turn_usage.hpp"

namespace morvik::ide {

struct MainState;
struct Session;

struct TranscriptState {
  ConversationCache conversations;
  UsageCache usage;
  TalkSplitMemory talk;
  RoundStates rounds;                                // the stuck check's, by (sender, target)
  AgentHomes default_homes = default_agent_homes();  // set before the main state is shared
};

// The session's agent homes as for starting its agent: its accounts' environment, then the
// defaults.
AgentHomes session_agent_homes(MainState& main, const Session& session);

// What the transcript lookups need of a session, with the conversation remembered for it.
ConversationSubject conversation_subject(MainState& main, const Session& session);

// The transcript of the last conversation held in the session's working folder: of the other
// Claude Code sessions there (same path key) that have a remembered conversation, the latest
// started (of equal starts the one registered last), and its conversation's own file in the
// session's project folder, when that file is there. Never a folder's newest file, never a
// sub-agent's; none when no such session is known.
std::optional<std::filesystem::path> last_transcript(MainState& main, const Session& session, const AgentHomes& homes);

}  // namespace morvik::ide
