#pragma once
// Cargo's shared build folders whose workspaces are all gone: found by what their build scripts
// wrote, each sized, and one note for every build folder left alone and why. Reading only.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ide/machine/care_look.hpp"
#include "ide/machine/folder_measure.hpp"

namespace morvik::ide {

struct LeftBuilds {
  std::vector<CacheOrphan> orphans;  // largest first, equal sizes in listing order
  std::vector<std::string> kept;     // "{first}/{second}: {reason}", in the order met
};

// The build folders `build/<hex>/<hex>` under `cargo_home`, judged in listing order. A build folder
// is offered only when it carries CACHEDIR.TAG, is not never-touched, its build scripts name at
// least one workspace outside cargo's home and itself, every such workspace is gone and none holds
// or lies in one of `live_folders`, and it was not written to within the hour. Never fails.
LeftBuilds list_left_builds(const std::filesystem::path& cargo_home, const std::vector<std::string>& live_folders,
                            LookBudget& budget);

}  // namespace morvik::ide
