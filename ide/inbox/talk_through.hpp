#pragma once
// Talking a question card through: the question is written into an agent chat as a message from
// the person (the chat that asked while it runs, else whoever holds its seat now, else the
// orchestrator of the card's project), and the card records which chat holds the conversation and
// what was done to find it. The agent there helps the person think; only the person answers.

#include <expected>
#include <string>
#include <string_view>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

class CommandRegistry;
struct InboxReach;

// Finds the chat, writes the question into it and records the card's `talk`. Blocks while it types:
// run it on the blocking pool.
std::expected<Stored, std::string> talk_card_through(const InboxReach& reach, std::string_view id);

// The message the chat receives; `asker` is true when the chat is the one that asked (or sits in
// its seat), false for the project's orchestrator.
std::string talk_message(const Stored& card, bool asker);

// Replaces the card's `talk` whole, saves and notifies.
std::expected<Stored, std::string> set_card_talk(InboxStore& inbox, std::string_view id, CardTalk talk);

void register_talk_commands(CommandRegistry& commands);

}  // namespace morvik::ide
