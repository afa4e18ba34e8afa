#pragma once
// A card that holds one of the IDE's own tool requests for the person's tap.

#include <cstdint>
#include <expected>
#include <string>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

// Adds a card of kind "action" for `asking` carrying `offer`: its question is the offer's `plain`
// without its trailing "?" and "." and then "?", with the one option "Approve". When the person
// approves it, the offer's tool runs for the asking session. Fails with "the inbox is unavailable".
std::expected<Stored, std::string> add_approval_card(InboxStore& inbox, const Session& asking, ActionOffer offer,
                                                     std::uint64_t now);

}  // namespace morvik::ide
