#pragma once
// A repository for the benchmarks whose brain holds a decisions ledger of many records.

#include <filesystem>
#include <string>

#include "testsupport/testsupport.hpp"

namespace morvik::bench {

// A brain whose decisions ledger holds `records` governed records, every third superseding the one
// before it.
inline void ledger_repository(const std::filesystem::path& repo, int records) {
  const char* required[] = {"00_NAVIGATION.md", "PROJECT-BRAIN.md", "CURRENT-REALITY.md", "EXECUTION-QUEUE.md",
                            "CHANGELOG-DELTA.md"};
  for (const char* name : required)
    morvik::testing::write_file(repo / ".ai" / name, std::string("# ") + name + "\n\n**Authority-Class:** CANONICAL\n");
  std::string ledger = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  for (int n = 1; n <= records; ++n) {
    const std::string id = "D-" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n);
    ledger += "\n### " + id + " \u2014 Position of " + id +
              "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** "
              "Position of " +
              id + "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
    if (n % 3 == 0) ledger += "- **Supersedes:** D-" + std::to_string(n - 1) + "\n";
  }
  morvik::testing::write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger);
  morvik::testing::sh_ok("git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm all", repo);
}

}  // namespace morvik::bench
