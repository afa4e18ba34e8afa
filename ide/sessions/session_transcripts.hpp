#pragma once
// What the transcript readers need of a session: its agent homes, the conversation remembered for
// it, the transcript of the last conversation held in its working folder, and the sessions'
// conversations for the scan of reads of earlier history.

#include <filesystem>
#include <optional>
#include <vector>

#include "ide/accounts/account_env.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/events/agent_history_scan.hpp"
#include "ide/transcripts/conversation.hpp"

namespace morvik::ide {

struct SessionsContext;

// The session's agent homes as for starting its agent: its accounts' environment, then the
// defaults.
AgentHomes session_agent_homes(SessionsContext& context, const Session& session);

// What the transcript lookups need of a session, with the conversation remembered for it.
ConversationSubject conversation_subject(SessionsContext& context, const Session& session);

// The transcript of the last conversation held in the session's working folder: of the other
// Claude Code sessions there (same path key) that have a remembered conversation, the latest
// started (of equal starts the one registered last), and its conversation's own file in the
// session's project folder, when that file is there. Never a folder's newest file, never a
// sub-agent's; none when no such session is known.
std::optional<std::filesystem::path> last_transcript(SessionsContext& context, const Session& session,
                                                     const AgentHomes& homes);

// The current conversation file of each registered Claude Code and Codex session that has one, with
// the session's label: what the scan for reads of earlier history reads.
std::vector<ScannedTranscript> session_history_transcripts(SessionsContext& context);

}  // namespace morvik::ide
