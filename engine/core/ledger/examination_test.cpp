/*
 * Checks the ledger examination from both ends: states that have no text to read, and ledger texts
 * built from small records. One helper writes a record and another examines a text under a fixed
 * path, date and null stamp, so the results depend on the text alone. The tests go from presence,
 * through damage that silences all else, to the order of ordinary findings, and end with one
 * ledger cut at every byte length.
 */
#include "engine/core/ledger/examination.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/ledger/integrity.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/ledger_fixture.hpp"

namespace morvik::engine::ledger {
namespace {

using Presence = LedgerPresence::Kind;

// `extra` lands straight after the last bullet, so it must be whole lines ending in a newline; a
// "- **Supersedes:**" line then joins the same list as one more field.
std::string record(std::string_view id, std::string_view extra = "", std::string_view status = "locked") {
  return "\n### " + std::string(id) + " \u2014 Position of " + std::string(id) + "\n\n- **Status:** " +
         std::string(status) + " \u2014 note\n- **Warrant:** **decided** \u2014 note\n- **Now held:** Position of " +
         std::string(id) + "\n- **Recorded by:** Ana \u2014 **Standing:** Head of Platform\n" + std::string(extra);
}

std::vector<LedgerFinding> examine(const std::string& text) {
  return examine_ledger_records(ledger_text_presence(text), "docs/L.md", "2026-06-01T00:00:00.000Z", nullptr);
}

TEST(LedgerExamination, PresenceDecidesBeforeAnythingIsRead) {
  // Only the kind and the error are given here, so `reading` stays null and the answer has to come
  // from those two.
  EXPECT_TRUE(examine_ledger_records({Presence::no_brain, ""}, "L", "", nullptr).empty());
  const auto missing = examine_ledger_records({Presence::missing, ""}, "docs/L.md", "", nullptr);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].kind, "ledger-missing");
  EXPECT_TRUE(missing[0].detail.starts_with("docs/L.md is not there, but this repository has a brain"));
  const auto unreadable = examine_ledger_records({Presence::unreadable, "EACCES"}, "L", "", nullptr);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].detail,
            "L exists but could not be read (EACCES) \u2014 until it can be, nothing about what this organisation has "
            "decided can be shown.");
  // `fatal` must be unset: an optional holding false would fail here too.
  EXPECT_FALSE(unreadable[0].fatal);

  // White space alone is reported as an emptied ledger, not as one with no records yet.
  const auto emptied = examine("\n  \n");
  ASSERT_EQ(emptied.size(), 1u);
  EXPECT_EQ(emptied[0].kind, "ledger-emptied");
  EXPECT_EQ(emptied[0].fatal, true);
}

// A ledger damaged past reading says only that, however much its records would say otherwise: here
// a duplicate id and a prose supersession.
TEST(LedgerExamination, FatalDamageIsTheOnlyFinding) {
  const std::string records = record("D-001") + record("D-001", "- **Supersedes:** the old one\n");
  struct Case {
    std::string ledger;
    std::string_view kind;
  };
  for (const Case& c : {Case{records, "ledger-malformed"},
                        Case{std::string(morvik::testing::k_empty_ledger) + records + "\x01\n", "ledger-corrupt"}}) {
    const auto findings = examine(c.ledger);
    ASSERT_EQ(findings.size(), 1u) << c.kind;
    EXPECT_EQ(findings[0].kind, c.kind);
    EXPECT_TRUE(findings[0].fatal);
  }
  // The control for the cases above: with the preamble and without the control byte, the same
  // records give their own findings, so the single finding came from suppression.
  EXPECT_GE(examine(std::string(morvik::testing::k_empty_ledger) + records).size(), 2u);
}

TEST(LedgerExamination, KeepsEveryFindingBesideAnIncompleteRecordBlockingFirst) {
  // One cause for each expected finding: the bare table row D-007 has no record, D-002 has no
  // fields, D-003 supersedes words and not an id, and D-004 has bold marks around its id. D-001
  // adds none.
  const std::string ledger = std::string(morvik::testing::k_empty_ledger) + "| D-007 | Use X | because | locked |\n" +
                             record("D-001") + "\n### D-002 \u2014 Started\n\nNo status yet.\n" +
                             record("D-003", "- **Supersedes:** the old one\n") + "\n### **D-004** \u2014 x\n" +
                             "\n- **Status:** proposed \u2014 note\n";
  const auto findings = examine(ledger);
  std::vector<std::string> kinds;
  for (const auto& f : findings) kinds.push_back(f.kind + " " + f.severity);
  // Blocking before attention; within each, by detail.
  EXPECT_EQ(kinds, (std::vector<std::string>{"ledger-record-incomplete blocking", "supersedes-is-prose blocking",
                                             "record-id-is-decorated attention", "record-not-governed attention"}));
  for (const auto& f : findings) {
    EXPECT_FALSE(f.fatal) << f.kind;
    EXPECT_TRUE(f.detail.starts_with("In docs/L.md: ")) << f.detail;
  }
}

// Every prefix of a ledger, cut at every byte: the examination never fails, and the integrity
// report never names an id that no record of that prefix carries.
TEST(LedgerExamination, TruncatedAtEveryLengthReportsOnlyRecordsThatAreThere) {
  // D-003 and D-004 supersede each other. D-10 and D-11 are rivals, and D-12 and D-012 duplicates,
  // only because ids match by number, whatever their leading zeros. D-008 sits inside a code
  // fence, and the passed end date of D-002 adds no finding.
  const std::string ledger =
      std::string(morvik::testing::k_empty_ledger) + "| D-009 | Use X | because | locked |\n" + record("D-001") +
      record("D-002", "- **Supersedes:** D-001\n- **Holds until:** 2020-01-01\n") +
      record("D-003", "- **Supersedes:** D-004\n") + record("D-004", "- **Supersedes:** D-003\n") +
      record("D-10", "- **Supersedes:** D-77\n") + record("D-11", "- **Supersedes:** D-077\n") + record("D-12") +
      record("D-012") + "\n```\n" + record("D-008") + "```\n";
  // Both ends count: 0 is the empty text and `size()` the whole ledger. Some cuts fall inside the
  // three bytes of a dash, leaving invalid UTF-8.
  for (std::size_t n = 0; n <= ledger.size(); ++n) {
    const std::string prefix = ledger.substr(0, n);
    (void)examine(prefix);
    const auto records = parse_ledger_fields(prefix);
    for (const RecordFields& r : records) ASSERT_NE(prefix.find(r.id), std::string::npos) << n << " invents " << r.id;
    // The report is asked directly because a finding carries ids only within its prose.
    for (const IntegrityIssue& issue : integrity_report(records, U"2026-06-01T00:00:00.000Z", "L")) {
      // The first id of a rivalry is the superseded one, which may have no record: D-77 here.
      for (std::size_t i = issue.kind == "rival-successors" ? 1 : 0; i < issue.ids.size(); ++i) {
        const std::string& id = issue.ids[i];
        ASSERT_TRUE(std::any_of(records.begin(), records.end(), [&](const RecordFields& r) { return r.id == id; }))
            << n << " " << issue.kind << " names " << issue.ids[i];
      }
    }
  }
  const auto whole = examine(ledger);
  std::vector<std::string> kinds;
  for (const auto& f : whole) kinds.push_back(f.kind);
  // Sorted but not made unique, so each kind must occur exactly once.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"duplicate-record-id", "ledger-record-masked", "orphaned-supersession",
                                             "record-not-governed", "rival-successors", "supersession-cycle"}));
}

}  // namespace
}  // namespace morvik::engine::ledger
