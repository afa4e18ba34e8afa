#pragma once
// A session's recent activity as whoever holds the structured route reads it: its chat, its finished
// turns with their tokens, and its agent (start-up makes the callback that answers it).

#include <vector>

#include "ide/agents/agent_kind.hpp"
#include "ide/c2/activity_callbacks.hpp"
#include "ide/transcripts/conversation.hpp"
#include "ide/transcripts/turn_usage.hpp"

namespace morvik::ide {

struct SessionActivity {
  std::vector<ThreadMessage> messages;
  std::vector<TurnUsage> turns;
  AgentKind agent = AgentKind::claude;
};

}  // namespace morvik::ide
