#pragma once
// Reading the scope of a choice about grants: "project" or "project/repository".

#include <optional>
#include <string_view>

#include "engine/core/base/results.hpp"

namespace morvik::engine {

// The text is trimmed of white space (as JavaScript's trim counts it); it is refused (none) when it
// is then empty or still holds white space. It is split at its first "/"; an empty project part,
// or an empty repository part after a "/", is refused.
std::optional<GrantScope> parse_grant_scope(std::string_view text);

}  // namespace morvik::engine
