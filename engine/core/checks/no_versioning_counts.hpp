#pragma once
// The per-kind counts of the no-versioning check's summary: every kind the summary declares, a kind
// with no finding reading 0, so a script never has to guess what a missing member means.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace morvik::engine {

// An object with "versioned-reference", "declaration-problem" and "configuration-problem", each
// the number of `codes` equal to it; other codes count nowhere.
nlohmann::json no_versioning_counts(const std::vector<std::string>& codes);

}  // namespace morvik::engine
