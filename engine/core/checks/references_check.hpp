#pragma once
// The references guard: every mention of an anchor of the reference registry under the registry's
// roots, with old names that should be gone graded blocking and transitional ones attention, and
// everything the scan did not read reported as ground the verdict does not cover. It never writes.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/checks/check_aggregate.hpp"

namespace morvik::engine {

// The guard "brain:check:references" run in `folder` with its argument words. Exit 0 clean, 2
// attention, 1 blocking, refused or unable to look.
GuardRun check_references(const std::filesystem::path& folder, const std::vector<std::string>& words,
                          GuardAnswer answer = GuardAnswer::whole);

// At most the first six texts, each made safe and bounded to 200 units, joined by ", ", then
// ", and {n} more" for the rest.
std::string human_list(const std::vector<std::string>& items);

}  // namespace morvik::engine
