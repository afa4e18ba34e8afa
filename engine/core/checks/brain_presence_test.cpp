/*
 * Builds a small repository in a temporary folder for each table row, runs brain_presence on it
 * and compares the ledger path, reader state, grade and contested ids. The helpers write the
 * ledger text: ledger supplies the title, class line and index table, and record supplies one
 * entry to append to it.
 */
#include "engine/core/checks/brain_presence.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;

void write_file(const fs::path& file, std::string_view bytes) {
  // An output stream creates no folders, so the parent comes first. The temporary stream closes at
  // the end of its statement, so the bytes are written out before brain_presence reads them.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string record(std::string_view id) {
  return "\n### " + std::string(id) +
         " \u2014 Position\n\n- **Status:** locked \u2014 note\n"
         "- **Warrant:** **decided** \u2014 note\n- **Now held:** Position\n"
         "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
}

std::string ledger(std::string_view records) {
  return "# Decisions\n\n**Authority-Class:** CANONICAL\n\n| ID | Decision | Rationale | Status "
         "|\n|---|---|---|---|\n" +
         std::string(records);
}

TEST(BrainPresence, GradesTheLedgerBeforeAnythingIsDerivedFromIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes; "/" makes a folder
    const char* state;
    const char* grade;
    std::vector<std::string> contested = {};
  };
  // The binary row passes its length because the literal starts with a NUL and would otherwise
  // yield an empty string. In the last row D-004 and D-4 count as one id and both spellings are
  // expected, D-004 first because '0' sorts before '4'; D-002 stays out.
  const std::vector<Case> cases = {
      {"no brain", {}, "no-brain", "absent"},
      {"ledger gone, stamp left", {{"tools/brain/brain-kit.json", "{}"}}, "missing", "absent"},
      {"ledger gone, navigation left", {{".ai/00_NAVIGATION.md", "# Map\n"}}, "missing", "absent"},
      {"a folder where the ledger should be", {{".ai/DECISIONS-LEDGER.md", "/"}}, "unreadable", "unavailable"},
      {"emptied", {{".ai/DECISIONS-LEDGER.md", " \n\n"}}, "emptied", "unavailable"},
      {"binary bytes", {{".ai/DECISIONS-LEDGER.md", std::string("\x00\xff\xfe\x01", 4)}}, "corrupt", "unavailable"},
      {"whole", {{".ai/DECISIONS-LEDGER.md", ledger(record("D-001") + record("D-002"))}}, "readable", "trusted"},
      {"one id twice",
       {{".ai/DECISIONS-LEDGER.md", ledger(record("D-004") + record("D-002") + record("D-4"))}},
       "readable",
       "ambiguous",
       {"D-004", "D-4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, bytes] : c.files) {
      if (bytes == "/")
        fs::create_directories(dir / path);
      else
        write_file(dir / path, bytes);
    }
    const RecordEvidence e = brain_presence(dir.path());
    EXPECT_EQ(e.ledger_path, ".ai/DECISIONS-LEDGER.md");
    EXPECT_EQ(e.reader_state, c.state);
    EXPECT_EQ(e.grade, c.grade);
    EXPECT_EQ(e.contested_ids, c.contested);
  }
}

}  // namespace
}  // namespace morvik::engine
