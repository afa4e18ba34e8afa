#pragma once
// A repository for the benchmarks whose brain holds a decisions ledger of many records.

#include <cstddef>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.hpp"

namespace morvik::bench {

// A brain whose decisions ledger holds `records` governed records, every third superseding the one
// before it; each id is held by `holders` records in a row (one unless asked).
inline void ledger_repository(const std::filesystem::path& repo, int records, int holders = 1) {
  const char* required[] = {"00_NAVIGATION.md", "PROJECT-BRAIN.md", "CURRENT-REALITY.md", "EXECUTION-QUEUE.md",
                            "CHANGELOG-DELTA.md"};
  for (const char* name : required)
    morvik::testing::write_file(repo / ".ai" / name, std::string("# ") + name + "\n\n**Authority-Class:** CANONICAL\n");
  std::string ledger = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  for (int n = 1; n <= records; ++n) {
    const int number = (n - 1) / holders + 1;
    const std::string id = "D-" + std::string(number < 10 ? "00" : number < 100 ? "0" : "") + std::to_string(number);
    ledger += "\n### " + id + " \u2014 Position of " + id +
              "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** "
              "Position of " +
              id + "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
    if (n % 3 == 0) ledger += "- **Supersedes:** D-" + std::to_string(n - 1) + "\n";
  }
  morvik::testing::write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger);
  morvik::testing::sh_ok("git init -q . && git add -A && git -c user.name=b -c user.email=b@b commit -qm all", repo);
}

// How long a governed record runs: about 560 bytes, or about 470 (shorter texts, the same fields,
// so more records to the mebibyte, which is what a capture's memory grows with).
enum class RecordLength { about_560, about_470 };

// About `size` bytes of governed records: most of them superseded, proposed or lapsed, so the
// number in force stays well below the commitment limit however many captures the benchmark adds.
inline std::string governed_ledger(std::size_t size, RecordLength length = RecordLength::about_560) {
  const bool longer = length == RecordLength::about_560;
  std::string text = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
  text.reserve(size + 1024);
  for (int n = 1; text.size() < size; ++n) {
    const std::string id = "D-" + std::string(n < 100 ? (n < 10 ? "00" : "0") : "") + std::to_string(n);
    const std::string status = n % 3 == 0 ? "proposed" : "locked";
    const std::string module = std::to_string(n);
    text += "\n### " + id + (longer ? " \u2014 The platform decision number " : " \u2014 Decision ") + module + "\n\n";
    text +=
        "- **Status:** " + status +
        (longer ? " \u2014 in force unless a later record says otherwise\n" : " \u2014 in force unless later said\n");
    text += longer ? "- **Warrant:** **decided** \u2014 stated by a person who asserted standing\n"
                   : "- **Warrant:** **decided** \u2014 stated by a person with standing\n";
    text += "- **Subject:** decision\n";
    text += (longer ? "- **The product said:** something the product once said about module "
                    : "- **The product said:** what the product said about module ") +
            module + "\n";
    text += (longer ? "- **Now held:** what the organisation holds about module "
                    : "- **Now held:** what is held about module ") +
            module + " today\n";
    text += longer ? "- **Reason:** because the team agreed on it after the review of the incident\n"
                   : "- **Reason:** the team agreed after the review\n";
    text += "- **Holds until:** " + std::string(n % 50 == 0 && n <= 5000 ? "2099-01-31" : "2020-01-31") + "\n";
    text += "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
    text += "- **At:** 2019-06-01T10:00:00.000Z\n";
  }
  return text;
}

}  // namespace morvik::bench
