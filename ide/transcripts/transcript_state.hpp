#pragma once
// What the transcript readers keep for the life of the program: the conversation cache, the usage
// cache (each behind its own lock, never both held), what the stuck check remembers between
// messages, and the default agent homes worked out at start-up.

#include "ide/accounts/account_env.hpp"
#include "ide/events/agent_history_scan.hpp"
#include "ide/transcripts/conversation.hpp"
#include "ide/transcripts/round_states.hpp"
#include "ide/transcripts/turn_usage.hpp"

namespace morvik::ide {

struct TranscriptState {
  ConversationCache conversations;
  UsageCache usage;
  RoundStates rounds;                                // the stuck check's, by (sender, target)
  AgentHomes default_homes = default_agent_homes();  // set before the state is shared
};

}  // namespace morvik::ide
