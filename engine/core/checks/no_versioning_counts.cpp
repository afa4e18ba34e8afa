/*
 * Rescans the whole list of codes once for each fixed kind and widens the tally to 64 unsigned
 * bits before storing it as JSON.
 */
#include "engine/core/checks/no_versioning_counts.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace morvik::engine {

nlohmann::json no_versioning_counts(const std::vector<std::string>& codes) {
  nlohmann::json out = nlohmann::json::object();
  for (const char* kind : {"versioned-reference", "declaration-problem", "configuration-problem"})
    out[kind] = static_cast<std::uint64_t>(std::count(codes.begin(), codes.end(), kind));
  return out;
}

}  // namespace morvik::engine
