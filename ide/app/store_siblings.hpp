#pragma once
// The temporary siblings of the program's own store files that a run killed in the middle of a
// write left behind. Every store writes through a sibling named with its writer's process id, so
// start-up can tell one whose writer is gone from one another running program is still writing.

#include <filesystem>
#include <vector>

namespace morvik::ide {

// Removes, in `data_folder`, the abandoned temporary siblings of the projects, accounts, places,
// room layout, window settings, key bindings, updates, board, inbox, models, waivers, person,
// goals, conduct, checkpoints and stored runs files (see
// `morvik::fs::remove_abandoned_siblings`); nothing else. Answers what was removed.
std::vector<std::filesystem::path> remove_abandoned_store_siblings(const std::filesystem::path& data_folder);

}  // namespace morvik::ide
