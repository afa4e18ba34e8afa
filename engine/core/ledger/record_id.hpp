#pragma once
// The canonical form of a record id as the kit compares ids: "q-07" and "Q-7" are one id.

#include <string>
#include <string_view>

namespace morvik::engine {

// Trimmed (Unicode white space) and split at its last "-": when the part before is not empty and
// the part after is ASCII digits, the part before in ASCII upper case, "-", and the number without
// leading zeros; any other text comes back trimmed.
std::string canonical_record_id(std::string_view text);

}  // namespace morvik::engine
