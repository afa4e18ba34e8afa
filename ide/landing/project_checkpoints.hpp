#pragma once
// A project's checkpoints as the catch-up views and the checkpoint commands read them: read anew
// from the file each time, without the checkpoints lock (the file is only ever replaced whole).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ide/landing/checkpoints.hpp"

namespace morvik::ide {

// The stored checkpoints whose project is exactly `project`, newest first (by `at`, then by id,
// both descending); empty when the file is absent, unreadable or malformed.
std::vector<Checkpoint> checkpoints_of_project(const std::filesystem::path& file, std::string_view project);

// The first of `checkpoints_of_project` whose id is exactly `id`, or none.
std::optional<Checkpoint> find_checkpoint(const std::filesystem::path& file, std::string_view project,
                                          std::string_view id);

}  // namespace morvik::ide
