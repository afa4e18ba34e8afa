#pragma once
// The per-session tables that launches and the session commands keep beside the main state's
// session list, terminals and model choices. Each table has its own lock, held only for one copy,
// look-up or change, never two at once; a poisoned table reads as empty and takes no change.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/sessions/agent_command_line.hpp"
#include "ide/sessions/person_said.hpp"

namespace morvik::ide {

// Where the held-message delivery stands with one session's words (the person's words it typed
// without a confirmation are kept with the other unconfirmed words, in `unconfirmed`).
struct TurnRecord {
  std::vector<QueuedWords> going_in;    // being typed into it at this moment
  std::vector<QueuedWords> given_back;  // the person's words the delivery gave up on
  std::uint32_t failures = 0;           // failed attempts in a row
};

struct SessionTables {
  RememberedConversations conversations;  // session id → the AI app's conversation id
  // Session id → why it began a new conversation instead of continuing, in a few words.
  sync::Poisonable<std::unordered_map<std::string, std::string>> new_conversation_reasons;
  // Session id → when the person last typed to it (Unix seconds).
  sync::Poisonable<std::unordered_map<std::string, std::uint64_t>> typing;
  // Session id → the words given to it without a confirmation that they arrived.
  sync::Poisonable<std::unordered_map<std::string, std::vector<QueuedWords>>> unconfirmed;
  // Session id → the person's latest sayings to it.
  PersonSaidTable person_said;
  // Session id → where the held-message delivery stands with its words.
  sync::Poisonable<std::unordered_map<std::string, TurnRecord>> turns;
};

}  // namespace morvik::ide
