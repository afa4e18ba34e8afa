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

// Answers the open card `id` in the person's name with `answer` and tells the asking agent, for a
// caller that did the work itself: nothing the card holds is carried out. Fails with "There is no
// proposal {id}.", "That has already been answered." or the inbox's own sentence.
std::expected<Stored, std::string> answer_card_approved(const InboxReach& reach, std::string_view id,
                                                        const std::string& answer);

void register_approval_commands(CommandRegistry& commands);

}  // namespace morvik::ide
