#pragma once
// Whether a proof run is going on in a repository: while one runs, a new worktree, commit or
// reference in that repository's git would stop it.

#include <filesystem>
#include <optional>
#include <string>

namespace morvik::ide {

// The sentence that refuses a change while a proof run is in flight in the repository of `folder`
// (a linked worktree answers for its main checkout), naming the checkout and the run file found:
// scripts/obligations/evidence/run-in-flight.json, else mutation-in-flight.json. None when neither
// exists, and when git cannot tell where the main checkout is. Blocks while git runs; never fails.
std::optional<std::string> proof_run_in_flight(const std::filesystem::path& folder);

}  // namespace morvik::ide
