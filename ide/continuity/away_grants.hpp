#pragma once
// The leave the person gave agents before stepping away, as the agents' tools look it up.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/clock.hpp"
#include "ide/inbox/away.hpp"

namespace morvik::ide {

// The first grant of `kind` for `project` (and, when a grant names a card, for `card`) while the
// person is away; none when they are back, never stepped away, or the step-away has lapsed: leave
// lasts until 12 hours after the return time they gave, or 24 hours after they left when they gave
// none, that very second included. Reads `away.json` afresh.
std::optional<away::Grant> find_away_grant(const std::filesystem::path& data_folder, away::GrantKind kind,
                                           std::string_view project, std::optional<std::string_view> card = {},
                                           const Clock& clock = real_clock());

}  // namespace morvik::ide
