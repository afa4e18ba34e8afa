/*
 * Writes small repositories into temporary folders and checks the state, grade and contested ids
 * that brain_presence returns for each. Two further tests need no files: one counts active
 * commitments around the limit of 100, the other checks the presentation order of records. The
 * helpers build ledger text from a title, a decision table and records that differ only in their
 * id, so each test varies just what it is about.
 */
#include "engine/core/ledger/brain_presence.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/ledger/authorised_records.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/unicode.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;

// The parent folders come first because an ofstream creates none. The stream is a temporary, so
// the file is flushed and closed by the end of the statement, before brain_presence reads it.
void put_file(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The text stops right after its last bullet, so a caller can append another bullet and have it
// belong to this record.
std::string presence_record(std::string_view id) {
  return "\n### " + std::string(id) +
         " \u2014 Position\n\n- **Status:** locked \u2014 note\n"
         "- **Warrant:** **decided** \u2014 note\n- **Now held:** Position\n"
         "- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n";
}

// Without the level-one title, damage_of reports the text as malformed whatever records follow.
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
  // The binary case gives its length of 4 because the bytes begin with NUL: taken as a C string
  // they would be empty, and the state would be "emptied". In the last case D-004 and D-4 share
  // one identity, so both spellings are listed and D-002 is not.
  const std::vector<Case> cases = {
      {"no brain", {}, "no-brain", "absent"},
      {"ledger gone, stamp left", {{"tools/brain/brain-kit.json", "{}"}}, "missing", "absent"},
      {"ledger gone, navigation left", {{".ai/00_NAVIGATION.md", "# Map\n"}}, "missing", "absent"},
      {"a folder where the ledger should be", {{".ai/DECISIONS-LEDGER.md", "/"}}, "unreadable", "unavailable"},
      {"emptied", {{".ai/DECISIONS-LEDGER.md", " \n\n"}}, "emptied", "unavailable"},
      {"binary bytes", {{".ai/DECISIONS-LEDGER.md", std::string("\x00\xff\xfe\x01", 4)}}, "corrupt", "unavailable"},
      {"whole",
       {{".ai/DECISIONS-LEDGER.md", ledger(presence_record("D-001") + presence_record("D-002"))}},
       "readable",
       "trusted"},
      {"one id twice",
       {{".ai/DECISIONS-LEDGER.md",
         ledger(presence_record("D-004") + presence_record("D-002") + presence_record("D-4"))}},
       "readable",
       "ambiguous",
       {"D-004", "D-4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [path, bytes] : c.files) {
      // A folder passes the existence check in brain_presence, so this case gets as far as
      // read_ledger_file and fails there.
      if (bytes == "/")
        fs::create_directories(dir / path);
      else
        put_file(dir / path, bytes);
    }
    const RecordEvidence e = brain_presence(dir.path());
    // The path is filled in before the first early return, so it is expected even where no ledger
    // exists.
    EXPECT_EQ(e.ledger_path, ".ai/DECISIONS-LEDGER.md");
    EXPECT_EQ(e.reader_state, c.state);
    EXPECT_EQ(e.grade, c.grade);
    EXPECT_EQ(e.contested_ids, c.contested);
  }
}

// The contested ids come from the supersession facts a request kept for the same reading, or are
// worked out afresh: the two give the same ids.
TEST(BrainPresence, ContestedIdsAreTheSameWhenARequestsFactsServe) {
  TempDir dir;
  put_file(
      dir / ".ai/DECISIONS-LEDGER.md",
      ledger(presence_record("D-004") + presence_record("D-002") + presence_record("D-4") + presence_record("D-1") +
             presence_record("D-\u0661") + presence_record("D-3") + presence_record("D-01")));
  // Sorted as text, not by number. D-002 and D-3 stand alone, and the id written with an
  // Arabic-Indic digit does not contest D-1.
  const std::vector<std::string> contested = {"D-004", "D-01", "D-1", "D-4"};
  EXPECT_EQ(brain_presence(dir.path()).contested_ids, contested);

  const ledger::LedgerReadings request;
  const auto file = ledger::read_ledger_file(dir / ".ai/DECISIONS-LEDGER.md", std::uint64_t{64} << 20);
  ASSERT_TRUE(file);
  // Called only for the facts it leaves behind. The assertion after it matters: without kept
  // facts, the second brain_presence call would work the identities out afresh and the two paths
  // would not be compared.
  ledger::authorised_records(file->reading, nullptr, U"", ".ai/DECISIONS-LEDGER.md");
  ASSERT_TRUE(ledger::kept_reading_facts(file->reading));
  const RecordEvidence e = brain_presence(dir.path());
  EXPECT_EQ(e.grade, "ambiguous");
  EXPECT_EQ(e.contested_ids, contested);
}

TEST(BrainPresence, ActiveCommitmentsAgainstTheAdmissionBound) {
  for (const auto& [active, at_limit, over] : std::initializer_list<std::tuple<std::uint64_t, bool, bool>>{
           {1, false, false}, {99, false, false}, {100, true, false}, {101, true, true}}) {
    std::string records;
    // Adds one record fewer than `active`, since D-902 below supplies the last. For 100 that is 99
    // here plus D-902: at the limit, but not over it.
    for (std::uint64_t n = 1; n < active; ++n) records += presence_record("D-" + std::to_string(n));
    // A record whose end date has passed and a superseded one are not active; their successor is.
    records += presence_record("D-900") + "- **Holds until:** 2020-01-01\n";
    records += presence_record("D-901") + presence_record("D-902") + "- **Supersedes:** D-901\n";
    const auto fields = ledger::parse_ledger_fields(ledger(records));
    // A fixed time keeps the result independent of the clock, and it lies after the end date of
    // D-900.
    const ApparatusCapacity c = apparatus_count_against_limit(fields, U"2026-12-17T10:00:00.000Z");
    EXPECT_EQ(c.active, active);
    EXPECT_EQ(c.limit, 100U);
    EXPECT_EQ(c.at_limit, at_limit) << active;
    EXPECT_EQ(c.over, over) << active;
  }
}

TEST(BrainPresence, RecordViewsLatestFirstThenHigherNumber) {
  const auto make = [](std::string id, std::string at) {
    ledger::RecordFields r;
    r.id = std::move(id);
    r.at = std::move(at);
    return r;
  };
  // Four dated records have numbers 10, 9, 7 and 7, and "note" counts as 0. D-7 and D-07 tie, so
  // they keep this input order, while the empty date goes last.
  const std::vector<ledger::RecordFields> records = {
      make("D-009", "2026-01-01"), make("D-010", "2026-01-01"), make("note", "2026-01-01"),
      make("D-001", "2026-03-01"), make("D-002", ""),           make("D-003", "\U0001F600"),
      make("D-004", "\uFF01"),     make("D-7", "2026-01-01"),   make("D-07", "2026-01-01")};
  // These pointers refer into `records`, which must stay in place until the sorted copies are
  // made.
  std::vector<const ledger::RecordFields*> refs;
  for (const auto& r : records) refs.push_back(&r);
  std::vector<std::string> order;
  for (const auto& r : sort_record_views(refs)) order.emplace_back(r.id);
  // U+FF01 sorts above U+1F600 in UTF-16 (a surrogate pair begins with 0xD83D), so it comes first.
  EXPECT_EQ(order,
            (std::vector<std::string>{"D-004", "D-003", "D-001", "D-010", "D-009", "D-7", "D-07", "note", "D-002"}));
}

}  // namespace
}  // namespace morvik::engine
