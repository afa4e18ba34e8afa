/*
 * Builds small Markdown ledgers in a temporary directory, reads them back as governed records and
 * checks which ids come out in force, lapsed or contested, and in what order. Text goes through
 * the record builder, is written to the ledger path, and is then derived at a given instant, so a
 * changed answer traces back to the ledger bytes, the instant or the JSON stamp beside it. Later
 * steps in a test reuse the same directory, so files left by earlier steps still count. One test
 * skips the files and compares lapsed records on decoded readings directly.
 */
#include "engine/core/ledger/governed_records.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/authorised_records.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/ledger_fixture.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine::ledger {
namespace {

namespace fs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// The text opens with a newline before the heading, so records can be concatenated, and `extra` is
// appended as it stands, so it must bring its own line ending. Heading and `Now held` carry the
// same position, which keeps the two in agreement.
std::string governed_record(std::string_view id, std::string_view extra = "", std::string_view warrant = "decided") {
  return "\n### " + std::string(id) + " \u2014 Position of " + std::string(id) +
         "\n\n- **Status:** locked \u2014 note\n- **Warrant:** **" + std::string(warrant) +
         "** \u2014 note\n- **Now held:** Position of " + std::string(id) +
         "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n" + std::string(extra);
}

// Replaces the whole ledger, then reads at a fixed instant in June 2026: a record held until
// 2026-07-01 is still in force here, while one held until 2020-01-01 has lapsed.
GovernedRecords read(const fs::path& repo, const std::string& ledger) {
  write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger);
  return *read_governed_records(repo, "2026-06-01T00:00:00.000Z");
}

// Keeps the order of the input, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> ids(const std::vector<const RecordFields*>& records) {
  std::vector<std::string> out;
  for (const RecordFields* r : records) out.emplace_back(r->id);
  return out;
}

// The number of an id is what strtod reads from its digits, however many there are.
TEST(GovernedRecords, AnIdsNumberIsItsDigitsReadAsOne) {
  // The cases cover digits split by a letter (D-12a3 gives 123), no digits at all (0), leading
  // zeros (42) and values beyond exact doubles: 9007199254740993 is 2^53 + 1 and rounds to
  // 9007199254740992.
  for (const std::string_view id : {"D-001", "D-12a3", "note", "", "D-999999999999999", "D-1000000000000000",
                                    "D-9007199254740993", "D-00000000000000000000042", "D-123456789012345678901234"}) {
    std::string digits;
    for (const char c : id)
      if (c >= '0' && c <= '9') digits += c;
    EXPECT_EQ(decision_id_number(id), digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr)) << id;
  }
}

TEST(GovernedRecords, MissingEmptiedAndDamagedLedgersDeriveNothing) {
  TempDir dir;
  // Nothing has been written yet, and the result is still dereferenced: a missing ledger gives a
  // record set with its path filled in, not a null.
  const GovernedRecords none = *read_governed_records(dir.path(), "");
  EXPECT_EQ(none.ledger_path, ".ai/DECISIONS-LEDGER.md");
  EXPECT_FALSE(none.present || none.emptied || none.unavailable);

  const GovernedRecords emptied = read(dir.path(), "\n\n\n");
  EXPECT_TRUE(emptied.emptied);
  EXPECT_FALSE(emptied.present);

  // The damage is a NUL byte or 0xFF, which UTF-8 never contains. Each follows a sound D-1, so the
  // empty commitments show that the whole ledger is withheld, not just its tail.
  for (const std::string& damaged :
       {std::string(morvik::testing::k_empty_ledger) + governed_record("D-1") + std::string(1, '\0'),
        std::string(morvik::testing::k_empty_ledger) + governed_record("D-1") + "\xff\n"}) {
    const GovernedRecords r = read(dir.path(), damaged);
    EXPECT_TRUE(r.present && r.unavailable);
    EXPECT_FALSE(r.in_force || r.admission || r.presence_limit);
    EXPECT_TRUE(r.commitments.empty());
  }

  // D-2 has a heading and no fields. It stays out of the commitments without making the ledger
  // unavailable or hiding D-1 after it.
  const GovernedRecords half = read(
      dir.path(), std::string(morvik::testing::k_empty_ledger) + "\n### D-2 \u2014 Started\n" + governed_record("D-1"));
  EXPECT_TRUE(half.present);
  EXPECT_FALSE(half.unavailable);
  EXPECT_EQ(ids(half.commitments), std::vector<std::string>{"D-1"});
}

// One process asks for the records several times; each answer is the ledger and instant asked about,
// never a kept derivation of other bytes or another instant.
TEST(GovernedRecords, EachReadFollowsTheLedgerAndTheInstantAskedAbout) {
  TempDir dir;
  const std::string one =
      std::string(morvik::testing::k_empty_ledger) + governed_record("D-1", "- **Holds until:** 2026-07-01\n");
  EXPECT_EQ(ids(read(dir.path(), one).commitments), std::vector<std::string>{"D-1"});
  EXPECT_EQ(ids(read(dir.path(), one).commitments), std::vector<std::string>{"D-1"});
  const std::string two = one + governed_record("D-2");
  EXPECT_EQ(read(dir.path(), two).in_force, 2u);
  // The file is untouched here; moving the instant past 2026-07-01 alone shifts D-1 from the
  // commitments to the lapsed.
  const GovernedRecords later = *read_governed_records(dir.path(), "2026-08-01T00:00:00.000Z");
  EXPECT_EQ(ids(later.commitments), std::vector<std::string>{"D-2"});
  EXPECT_EQ(ids(later.lapsed), std::vector<std::string>{"D-1"});
  EXPECT_TRUE(read(dir.path(), one + std::string(1, '\0')).unavailable);
  // Sound bytes after damaged ones must read normally again, so an unavailable answer must not
  // stick.
  EXPECT_EQ(read(dir.path(), two).in_force, 2u);
}

// A derivation prepared for the bytes a writer is about to put in the file answers a read only
// while the file holds them, with the same stamp, at the same instant.
TEST(GovernedRecords, APreparedDerivationServesOnlyTheBytesStampAndInstantItWasMadeFor) {
  TempDir dir;
  const fs::path ledger = dir / ".ai" / "DECISIONS-LEDGER.md";
  const fs::path stamp = dir / "tools" / "brain" / "brain-kit.json";
  const std::string now = "2026-06-01T00:00:00.000Z";
  const std::string one = std::string(morvik::testing::k_empty_ledger) + governed_record("D-1");
  const std::string two = one + governed_record("D-2", "- **Holds until:** 2026-07-01\n");
  write_file(ledger, one);
  write_file(stamp, "{\"presenceLimit\": 5}\n");

  // Prepared while the file still holds `one`, so the read below must count one record, not the
  // two prepared.
  prepare_governed_records(dir.path(), read_ledger_bytes(std::string_view(two)), now);
  EXPECT_EQ(read_governed_records(dir.path(), now)->in_force, 1u) << "the file does not hold the prepared bytes yet";

  // Prepares before writing, as a writer would, and runs again ahead of each case so that just one
  // condition is changed at a time.
  const auto prepared = [&] {
    prepare_governed_records(dir.path(), read_ledger_bytes(std::string_view(two)), now);
    write_file(ledger, two);
  };
  prepared();
  const auto served = read_governed_records(dir.path(), now);
  EXPECT_EQ(served->in_force, 2u);
  EXPECT_EQ(served->presence_limit, 5u);
  EXPECT_EQ(read_governed_records(dir.path(), now), served) << "the prepared answer is the kept one";

  prepared();
  // Ledger bytes and instant still match the preparation; the stamp alone differs, so a stale
  // answer would show as 5.
  write_file(stamp, "{\"presenceLimit\": 7}\n");
  EXPECT_EQ(read_governed_records(dir.path(), now)->presence_limit, 7u) << "the stamp changed after the preparation";

  prepared();
  EXPECT_EQ(ids(read_governed_records(dir.path(), "2026-08-01T00:00:00.000Z")->lapsed), std::vector<std::string>{"D-2"})
      << "another instant";
}

// The lapsed records of a reading are the same whether the kept authorised answer's facts serve
// (same reading, same instant, no record marked by a stamp) or are worked out again.
TEST(GovernedRecords, AReadingsLapsedRecordsAreTheSameWhicheverFactsServe) {
  // In August D-1 and D-2 are both past their dates, but D-3 still replaces D-2, so D-1 alone is
  // listed. By October D-3 has passed its date too and joins D-1, while D-2 stays out.
  const std::string ledger = std::string(morvik::testing::k_empty_ledger) +
                             governed_record("D-1", "- **Holds until:** 2026-07-01\n") +
                             governed_record("D-2", "- **Holds until:** 2026-07-01\n") +
                             governed_record("D-3", "- **Supersedes:** D-2\n- **Holds until:** 2026-09-01\n");
  const auto reading = read_ledger_bytes(ledger);
  const auto other = read_ledger_bytes(ledger + governed_record("D-4", "- **Holds until:** 2026-07-01\n"));
  const auto lapsed_ids = [](const std::shared_ptr<const DecodedLedger>& r, TextView now) {
    const std::vector<const RecordFields*> shared = lapsed_in_reading(r, now);
    EXPECT_EQ(ids(shared), ids(lapsed_records(r->readout.fields, now)));
    // Equal ids are not enough: the pointers must lie inside this reading's own fields, not in
    // those of another reading with the same records.
    for (const RecordFields* record : shared)
      EXPECT_TRUE(record >= r->readout.fields.data() && record < r->readout.fields.data() + r->readout.fields.size());
    return ids(shared);
  };
  const Text august = U"2026-08-01T00:00:00.000Z", october = U"2026-10-01T00:00:00.000Z";
  // Called for its effect, so the result is dropped. The August query on `reading` can then share
  // its facts, while the October query and the one on `other` differ in instant or reading.
  authorised_records(reading, nullptr, august, "the ledger");
  EXPECT_EQ(lapsed_ids(reading, august), std::vector<std::string>{"D-1"});
  EXPECT_EQ(lapsed_ids(reading, october), (std::vector<std::string>{"D-1", "D-3"}));
  EXPECT_EQ(lapsed_ids(other, august), (std::vector<std::string>{"D-1", "D-4"}));
}

TEST(GovernedRecords, PresentsNewestFirstCountsAndNamesProblems) {
  TempDir dir;
  const std::string at = "- **At:** 2026-01-02\n";
  GovernedRecords r =
      read(dir.path(), std::string(morvik::testing::k_empty_ledger) + governed_record("D-9", at) +
                           governed_record("D-10", at) + governed_record("D-11", "- **At:** 2026-03-01\n") +
                           governed_record("D-3", "- **Holds until:** 2020-01-01\n") +
                           governed_record("D-4", "- **Recorded through:** the capture act\n", "stated"));
  // D-11 has the latest date. D-10 and D-9 share theirs, and D-10 comes first although it sorts
  // below D-9 as plain text.
  EXPECT_EQ(ids(r.commitments), (std::vector<std::string>{"D-11", "D-10", "D-9"}));
  EXPECT_EQ(r.in_force, 3u);
  EXPECT_EQ(ids(r.lapsed), std::vector<std::string>{"D-3"});
  // No stamp exists in this directory yet, so this is the default limit.
  EXPECT_EQ(r.presence_limit, 12u);
  EXPECT_TRUE(r.vouched.empty());
  ASSERT_EQ(r.issues.size(), 1u);
  EXPECT_EQ(r.issues[0].kind, "record-manually-promoted");

  std::string many(morvik::testing::k_empty_ledger);
  for (int i = 1; i <= 101; ++i) many += governed_record("D-" + std::to_string(i));
  // Zero, 101, a quoted number and a fraction fall back to 12. The valid 7 comes last, so `r`
  // leaves the loop holding that reading of 101 records.
  for (const auto& [limit, expected] : std::initializer_list<std::pair<std::string_view, std::uint32_t>>{
           {"0", 12}, {"101", 12}, {"\"7\"", 12}, {"7.5", 12}, {"7", 7}}) {
    write_file(dir / "tools" / "brain" / "brain-kit.json", "{\"presenceLimit\": " + std::string(limit) + "}");
    r = read(dir.path(), many);
    EXPECT_EQ(r.presence_limit, expected) << limit;
  }
  ASSERT_TRUE(r.admission);
  EXPECT_TRUE(r.admission->at_limit && r.admission->over);
  // D-101 was appended last, so erasing from its heading to the end leaves 100 whole records: at
  // the limit but not over it. The presence limit of 7 is still in the stamp, so it does not
  // decide `over`.
  many.erase(many.rfind("\n### D-101"));
  r = read(dir.path(), many);
  EXPECT_TRUE(r.admission->at_limit);
  EXPECT_FALSE(r.admission->over);

  // Two records in force replace D-1, so neither is presented as settled: both are contested, D-1
  // stays superseded, and no commitment remains.
  r = read(dir.path(), std::string(morvik::testing::k_empty_ledger) + governed_record("D-1") +
                           governed_record("D-2", "- **Supersedes:** D-1\n") +
                           governed_record("D-3", "- **Supersedes:** D-1\n"));
  ASSERT_EQ(r.rivals.size(), 1u);
  EXPECT_EQ(ids(r.contested), (std::vector<std::string>{"D-3", "D-2"}));
  EXPECT_TRUE(r.commitments.empty());
}

}  // namespace
}  // namespace morvik::engine::ledger
