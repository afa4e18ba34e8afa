#pragma once
// Approving what a card proposes: a change to the person's projects, accounts or sessions, or an
// action of the IDE's own held for the person's tap. The card is claimed under the inbox lock first,
// so two approvals of one card never carry it out twice.

#include <expected>
#include <string>
#include <string_view>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

class CommandRegistry;
struct InboxReach;

// Carries out the card's change and answers the sentence that says what was done, or the refusal.
// `into` is the folder to clone into for an add, or the account to carry on as for a switch.
std::expected<std::string, std::string> apply_approved_change(const InboxReach& reach, const Stored& card,
                                                              std::string_view into);

// Approves the card: carries out what it holds, answers it with what was done, tells the asking
// agent and marks the card the person's. Blocks while the change runs.
std::expected<Stored, std::string> approve_card(const InboxReach& reach, std::string_view id, std::string_view into);

void register_approval_commands(CommandRegistry& commands);

}  // namespace morvik::ide
