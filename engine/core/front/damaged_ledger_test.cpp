// Every reader of the decisions record gives one verdict on the same damaged bytes: status, the
// decisions list, the grants list and the plan's state each answer blocking with the damage's own
// finding, whose detail names where the damage stands in the bytes, and a capture refuses to append to it, whatever the
// damage (a NUL, a byte that is not UTF-8, a file saved as UTF-16).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(DamagedLedger, EveryReaderGivesTheSameVerdictOnTheSameBytes) {
  const std::string good =
      "# Decisions\n\n| ID | Decision |\n|---|---|\n\n### D-001 \u2014 Held\n\n- **Status:** locked \u2014 note\n"
      "- **Warrant:** **decided** \u2014 note\n- **Now held:** Held\n- **Recorded by:** Ana \u2014 **Standing:** "
      "Lead\n";
  struct Damage {
    std::string name, bytes, position;
  };
  const std::vector<Damage> damages{
      {"nul", good.substr(0, 40) + std::string(1, '\0') + good.substr(40), "U+0000 on line 4"},
      {"not-utf8", good.substr(0, 40) + "\xFF" + good.substr(40), "byte 0xFF on line 4"},
      {"utf16", utf16le("# Decisions\n\n### D-001 - Held\n\n- **Status:** locked\n"), "U+0000 on line 1"},
  };
  morvik::testing::TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string program = (morvik::testing::build_dir() / "engine" / "morvik").string();
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const fs::path repo = dir / damage.name;
    fs::create_directories(repo / ".git");
    morvik::testing::write_file(repo / ".ai" / "DECISIONS-LEDGER.md", damage.bytes);
    morvik::testing::write_file(repo / ".ai" / "orchestrator" / "plan.json",
                                "{\"items\": [{\"derivesFrom\": [\"D-001\"]}]}");
    const auto run = [&](const std::string& command) {
      return morvik::testing::sh("TMPDIR='" + (dir / "tmp").string() + "' '" + program + "' " + command + " --json",
                                 repo);
    };
    for (const std::string command : {"brain status", "brain decisions", "brain grants", "brain plan"}) {
      const morvik::testing::ShellResult answer = run(command);
      EXPECT_EQ(answer.status, 1) << command << "\n" << answer.output;
      EXPECT_NE(answer.output.find("\"ledger-corrupt\""), std::string::npos) << command << "\n" << answer.output;
      EXPECT_NE(answer.output.find("\"detail\": \"" + damage.position + "\""), std::string::npos) << command << "\n"
                                                                                                  << answer.output;
      EXPECT_EQ(answer.output.find("plan-cites-unknown-decision"), std::string::npos) << answer.output;
    }
    const morvik::testing::ShellResult capture =
        run("brain capture --source stated --about decision --product-said tabs --now 'Use spaces.' --by Ana");
    EXPECT_NE(capture.status, 0) << capture.output;
    EXPECT_NE(capture.output.find("bytes that are not text"), std::string::npos) << capture.output;
    EXPECT_EQ(morvik::testing::read_file(repo / ".ai" / "DECISIONS-LEDGER.md"), damage.bytes);
  }
}

}  // namespace
}  // namespace morvik::engine
