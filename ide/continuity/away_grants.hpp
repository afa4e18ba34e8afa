#pragma once
// The leave the person gave agents before stepping away, as the agents' tools look it up.

#include <filesystem>
#include <optional>
#include <string_view>

#include "ide/inbox/away.hpp"

namespace morvik::ide {

// The first grant of `kind` for `project` (and, when a grant names a card, for `card`) while the
// person is away; none when they are back or never stepped away. Reads `away.json` afresh.
std::optional<away::Grant> find_away_grant(const std::filesystem::path& data_folder, away::GrantKind kind,
                                           std::string_view project, std::optional<std::string_view> card = {});

}  // namespace morvik::ide
