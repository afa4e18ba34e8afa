#pragma once
// Settling an offered decision other than by recording it: the person says it is a note, a gate or a
// plan item; or settles a clause its change drops (dropped, kept as a decision of its own on a new
// card, or taken back).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

struct InboxReach;

// Answers the capture card as not a decision ("note", "gate" or "plan"; empty is a note), logs a
// "noted" event and tells the asking agent where such a thing belongs.
std::expected<Stored, std::string> answer_not_a_decision(const InboxReach& reach, std::string_view id,
                                                         std::string_view what);

// Settles dropped clause `index` of the card: "drop", "companion" or "undo".
std::expected<Stored, std::string> settle_clause(const InboxReach& reach, std::string_view id, std::size_t index,
                                                 std::string_view choice);

// Sets the settlement of one dropped clause of an open card (none clears it).
std::expected<Stored, std::string> set_clause_settled(InboxStore& inbox, std::string_view id, std::size_t index,
                                                      std::optional<std::string> settlement);

// Appends a copy of the card that offers `offer` as a decision of its own.
std::expected<Stored, std::string> raise_companion_card(InboxStore& inbox, const Stored& card, CaptureOffer offer);

}  // namespace morvik::ide
