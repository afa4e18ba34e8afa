#pragma once
// Landing cards whose work has meanwhile reached its repository's current branch some other way (the
// person merged it by hand, another landing took it along) are settled before the inbox is listed,
// so the person is never asked to land work that is already there.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ide/inbox/inbox_store.hpp"

namespace morvik::ide {

struct MainState;

// The lines "{name}'s {current branch} already has {branch} ({short head})", one per piece of work,
// when every piece of the card's work is on its repository's current branch; none otherwise (also
// when git cannot tell).
std::optional<std::vector<std::string>> landed_work_lines(MainState& main, const Stored& card);

// Settles an open landing card with `text` and marks it "settled"; none when the id names no open
// landing card.
std::optional<std::expected<Stored, std::string>> settle_landed_card(MainState& main, std::string_view id,
                                                                     std::string_view text);

// Every open landing card whose work has landed is settled; failures are silent.
void settle_landed_cards(MainState& main);

}  // namespace morvik::ide
