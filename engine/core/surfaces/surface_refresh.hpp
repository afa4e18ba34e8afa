#pragma once
// The refresh of the agent surfaces a repository adopted, as a capture runs it under the brain lock.
//
// Stand-in: the managed surfaces are not built yet, so the refresh plans no target and writes
// nothing. It keeps the real interface: it runs only under a held brain lock (it refuses to run
// without one, since every surface write is made under the lock), and it records in its
// operation's notes that the lock was held.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/writes/governed_operation.hpp"
#include "engine/core/writes/record_lock.hpp"

namespace morvik::engine {

struct SurfaceRefresh {
  governed::Ledger ledger;
  governed::OperationOutcome outcome;
  std::vector<std::string> preserved;
  std::vector<std::string> unrecorded;
};

// With `refresh_only`, updates adopted surfaces and wires nothing new. The error text when the
// refresh could not run at all.
std::expected<SurfaceRefresh, std::string> refresh_surfaces(const std::filesystem::path& repository,
                                                            std::string_view instant, bool refresh_only,
                                                            const RecordLocks& held);

}  // namespace morvik::engine
