#pragma once
// The risk line of a card: what allowing it would do, in plain words, worked out from the card alone
// (the command a menu would run, a repository to download, the program's own action). Pure.

#include <optional>

#include "ide/inbox/stored_card.hpp"

namespace morvik::ide {

std::optional<RiskNote> card_risk_wording(const Stored& card);

}  // namespace morvik::ide
