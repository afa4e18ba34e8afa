#pragma once
// The inbox's commands for the interface: the list of cards, answering a card (a menu on an agent's
// screen, words standing unsent in its box, or any other card, carried to whoever waits for it) and
// declining what a card offers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

class CommandRegistry;
struct InboxReach;

// The button the person pressed: "option" (with the option's id), "decideForMe", "later",
// "dismiss", "words" or "draft".
struct Pressed {
  std::string kind;
  std::optional<std::string> id;
};

// Answers the card the way its kind asks (a menu of check boxes with the options `ticked`). Fails
// with one plain sentence; a failure after the answer was recorded begins "Your answer is recorded,
// but ". Blocks while it reads screens and types.
std::expected<Stored, std::string> answer_card(const InboxReach& reach, std::string_view id, std::string_view words,
                                               const std::optional<Pressed>& pressed,
                                               const std::vector<std::string>& ticked = {});

// Answers the card in the store with `words`, marks it answered by the person and notes the button
// (none clears the note). The first failure is the answer.
std::expected<Stored, std::string> answer_card_as_pressed(const InboxReach& reach, std::string_view id,
                                                          std::string_view words,
                                                          const std::optional<Pressed>& pressed);
// The same in `inbox`, recording in `events` when there is a log.
std::expected<Stored, std::string> answer_card_as_pressed(InboxStore& inbox, EventLog* events, std::string_view id,
                                                          std::string_view words,
                                                          const std::optional<Pressed>& pressed);

// Says no to what the card offers, with the reason (may be empty), and tells the asking agent.
std::expected<Stored, std::string> decline_card(const InboxReach& reach, std::string_view id, std::string_view reason);

// The session that should hear the card's answer: its own asking session while live, else the live
// orchestrator in the card's seat.
std::optional<std::string> answer_target_session(const InboxReach& reach, const Stored& card);

void register_inbox_commands(CommandRegistry& commands);

}  // namespace morvik::ide
