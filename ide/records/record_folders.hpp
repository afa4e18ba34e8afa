#pragma once
// The start-up reconciliation of a repository's record folders (the separate folders, on branches
// of their own, in which decisions are recorded). The records feature fills it in; until then a
// repository has no record folders to reconcile.

#include <filesystem>

namespace morvik::ide {

struct MainState;

// Tidies the record folders of `repository`, forgets those that are gone and raises or settles the
// inbox cards about them. Failures become diagnostics notes. Blocks while git runs.
void check_record_folders(MainState& main, const std::filesystem::path& repository);

}  // namespace morvik::ide
