#pragma once
// Cargo's shared build folder: where cargo's home is, where cargo says a workspace's build files
// go, and measuring distinct build folders once each. Reading only; removing an entry comes with
// the clearing acts.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ide/machine/folder_measure.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {

// `CARGO_HOME` when set and not empty, else `.cargo` in `HOME` when that is set and not empty.
std::optional<std::filesystem::path> cargo_home(const platform::EnvReader& env);

// `cargo metadata --format-version 1 --no-deps --offline --manifest-path <manifest>`, run in the
// manifest's folder when it exists, stopped after 10 s: its output, or "cargo: {reason}" when it
// could not run, or its trimmed standard error when it failed.
std::expected<std::string, std::string> cargo_build_directory(const std::filesystem::path& manifest);

// The non-empty string member "build_directory" of the one JSON object `output` holds; none
// otherwise.
std::optional<std::filesystem::path> parse_cargo_build_directory(std::string_view output);

struct MeasuredBuildFolder {
  std::filesystem::path path;
  std::uint64_t bytes = 0;
};

// Each candidate that exists, lies outside `leave_out` and whose canonical path is not yet in
// `seen`, measured under `budget`, in list order. `seen` is updated.
std::vector<MeasuredBuildFolder> distinct_build_folders(const std::vector<std::filesystem::path>& folders,
                                                        const std::optional<std::filesystem::path>& leave_out,
                                                        std::set<std::filesystem::path>& seen, LookBudget& budget);

}  // namespace morvik::ide
