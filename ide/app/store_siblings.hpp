#pragma once
// The temporary siblings of the program's own store files that a run killed in the middle of a
// write left behind. Every store writes through a sibling named with its writer's process id, so
// start-up can tell one whose writer is gone from one another running program is still writing.

#include <filesystem>
#include <vector>

namespace morvik::ide {

// Removes, in `data_folder`, the abandoned temporary siblings of every store's file (see
// `morvik::fs::remove_abandoned_siblings_in`): those of the files in the data folder itself, and in
// the program's own folders in it: the connections, the permissions, the recipes' runs and their
// carrier notes, the sessions' records, the extensions' settings, the landing's set-aside notes,
// each adoption's records and each look report's pictures and report. A folder that is a link is
// not looked into, and nothing but such a sibling is touched. Answers what was removed.
std::vector<std::filesystem::path> remove_abandoned_store_siblings(const std::filesystem::path& data_folder);

// The same in the diagnostics folder: the crash marks' and the trimmed log's siblings.
std::vector<std::filesystem::path> remove_abandoned_diagnostics_siblings(const std::filesystem::path& diagnostics);

}  // namespace morvik::ide
