#pragma once
// The skills-router guard: every skill of the repository found and its front matter judged, with
// whatever could not be read reported as ground the verdict does not cover. It never writes.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/checks/check_aggregate.hpp"

namespace morvik::engine {

// The guard "brain:check:skills-router" run in `folder` with its argument words. Exit 0 clean, 2
// attention, 1 blocking or refused; a named root that does not exist is refused with a line even
// under --json.
GuardRun check_skills_router(const std::filesystem::path& folder, const std::vector<std::string>& words,
                             const std::string& now, GuardAnswer answer = GuardAnswer::whole);

// The pieces of a comma-separated list of roots, each trimmed, empty ones dropped.
std::vector<std::string> split_roots(std::string_view value);

}  // namespace morvik::engine
