#pragma once
// Repositories with a brain for the records tests, and the real engine in `MORVIK_BIN`'s place.

#include <filesystem>
#include <string>

#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::records_testing {

using kit_testing::ScopedEnv;

inline std::filesystem::path real_engine() { return testing::build_dir() / "engine" / "morvik"; }

// Puts the built `morvik` in `MORVIK_BIN` until the guard goes.
inline ScopedEnv use_real_engine() { return ScopedEnv("MORVIK_BIN", real_engine().string()); }

// A git repository (main, one commit) whose brain holds an empty decisions ledger, committed.
inline void make_brain_repository(const std::filesystem::path& repo) {
  testing::isolate_git();
  testing::make_repository(repo);
  testing::write_file(repo / ".ai" / "DECISIONS-LEDGER.md",
                      "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n");
  testing::sh_ok("git add -A && git commit -qm brain", repo);
}

// Records a decision straight through the engine (not through the desktop program), uncommitted.
inline void engine_capture(const std::filesystem::path& repo, const std::string& flags) {
  testing::sh_ok(
      "'" + real_engine().string() + "' brain capture --json --repo . --source stated " + flags + " >/dev/null", repo);
}

}  // namespace morvik::ide::records_testing
