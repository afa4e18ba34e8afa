#pragma once
// Landing cards whose work has meanwhile reached its repository's current branch some other way (the
// person merged it by hand, another landing took it along) are settled when the interface asks
// (`inbox_settle_landed`: as the inbox is opened, as the window is come back to, after each of its
// answers), so the person is never asked to land work that is already there. Listing the inbox
// only reads it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/inbox/inbox_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {

class CommandRegistry;
class EventLog;

// The lines "{name}'s {current branch} already has {branch} ({short head})", one per piece of work,
// when every piece of the card's work is on its repository's current branch; none otherwise (also
// when git cannot tell).
std::optional<std::vector<std::string>> landed_work_lines(SessionRegistry& sessions, const Stored& card);

// Settles an open landing card with `text` and marks it "settled", in one change of the inbox; none
// when the id names no open landing card.
std::optional<std::expected<Stored, std::string>> settle_landed_card(InboxStore& inbox, EventLog* events,
                                                                     std::string_view id, std::string_view text);

// Every open landing card whose work has landed is settled; failures are silent. Answers the ids of
// the cards it settled. Runs git: call it from a worker thread.
std::vector<std::string> settle_landed_cards(InboxStore& inbox, SessionRegistry& sessions, EventLog* events);

// Fills the slot of `inbox_settle_landed`.
void register_landed_cards_commands(CommandRegistry& commands);

}  // namespace morvik::ide
