/*
 * Checks `next_decision_id` over a table of small ledgers, each paired with the identity or
 * refusal that must come out. Every ledger goes through `next_of`, which asks for the identity by
 * text, by scan and by readout and expects the same answer each time. A case therefore tests the
 * numbering rule and the agreement of the overloads at once.
 */
#include "engine/core/capture/identity.hpp"

#include <gtest/gtest.h>

#include "engine/core/ledger/parse.hpp"
#include "testsupport/ledger_fixture.hpp"

namespace morvik::engine {
namespace {

// The leading newline lets the record be joined straight onto other text and still start a line of
// its own.
std::string heading(std::string_view id) {
  return "\n### " + std::string(id) + " \u2014 something\n\n- **Status:** locked\n";
}

// Folds both outcomes into one string, so that a refusal can be compared and listed in the table
// like an identity.
std::string answer(const std::expected<std::string, std::string>& id) { return id ? *id : "refused: " + id.error(); }

// The allocation from the text, checked against the one from the ledger's scan, which the capture
// shares with its full reading, and against the one from the readout of the ledger with a record
// appended, read up to where the record starts (the record's own number must not count).
std::string next_of(const std::string& ledger) {
  const auto text = ledger::to_text(ledger);
  const std::string from_text = answer(next_decision_id(text, ".ai/DECISIONS-LEDGER.md"));
  EXPECT_EQ(answer(next_decision_id(*ledger::scan_ledger(ledger), ".ai/DECISIONS-LEDGER.md")), from_text) << ledger;
  const ledger::LedgerReadout whole = ledger::read_scanned_ledger(ledger::scan_ledger(ledger));
  EXPECT_EQ(answer(next_decision_id(whole, std::string::npos, ".ai/DECISIONS-LEDGER.md")), from_text) << ledger;
  // The offset passed as the limit counts from after the byte-order marks, so their length comes
  // off the ledger's size.
  const std::size_t marks = ledger::marks_length(ledger);
  // Were the appended record counted, the empty ledger would answer D-951 instead of D-001.
  const ledger::LedgerReadout after = ledger::read_scanned_ledger(ledger::scan_ledger(ledger + heading("D-950")));
  EXPECT_EQ(answer(next_decision_id(after, ledger.size() - marks, ".ai/DECISIONS-LEDGER.md")), from_text) << ledger;
  return from_text;
}

TEST(RecordIdentity, TheSeriesMovesAtDeclaredRecordsAndStepsOverEverySpelledOne) {
  const std::string head(morvik::testing::k_empty_ledger);
  struct Case {
    std::string label;
    std::string ledger;
    std::string next;
  };
  // Quoted D-010 and listed D-011 must count as declared: if they only reserved their numbers, the
  // answer after D-003 would be D-004, not D-012. In the hidden-heading case the series stands at
  // 999999998, steps over the commented 999999999 and lands on a number of ten digits.
  for (const Case& c : std::initializer_list<Case>{
           {"empty", "", "D-001"},
           {"two byte-order marks", "\uFEFF\uFEFF" + head + heading("D-004"), "D-005"},
           {"fenced records only reserve", head + "```\n" + heading("D-001") + heading("D-002") + "```\n", "D-003"},
           {"a fenced heading above the highest", head + heading("D-012") + "```\n" + heading("D-013") + "```\n",
            "D-014"},
           {"prose mentions nothing", head + heading("D-003") + "\nWe once talked about D-500.\n", "D-004"},
           {"a visible table row declares", head + "| D-040 | x | y | locked |\n" + heading("D-002"), "D-041"},
           {"a fenced table row only reserves", head + heading("D-039") + "```\n| D-040 | x |\n```\n", "D-041"},
           {"a near-miss heading reserves", head + heading("D-001") + "\n### D-2 without a separator\n", "D-003"},
           {"quoted and listed records",
            head + heading("D-003") + "\n> ### D-010 \u2014 quoted\n\n- ### D-011 \u2014 listed\n", "D-012"},
           {"front matter", "---\ntitle: x\n---\n" + head + heading("D-005"), "D-006"},
           {"an inline comment", head + heading("D-006") + "\nSee <!-- D-020 --> this.\n", "D-007"},
           {"padded to three, never cut", head + heading("D-999"), "D-1000"},
           {"lower case and unpadded", head + heading("d-7"), "D-008"},
           {"the ceiling", head + heading("D-999999999"),
            "refused: .ai/DECISIONS-LEDGER.md contains the record id D-999999999, at or beyond D-999999999 \u2014 the "
            "highest identity this product allocates. The next one will NOT be minted"},
           {"one past the ceiling through a hidden heading",
            head + heading("D-999999998") + "<!--\n" + heading("D-999999999") + "-->\n",
            "refused: .ai/DECISIONS-LEDGER.md contains the record id D-999999998, and the next identity after it would "
            "be D-1000000000 \u2014 longer than the 9 digits a record id may carry. It will NOT be minted"},
           {"22 digits", head + heading("D-1234567890123456789012"),
            "refused: .ai/DECISIONS-LEDGER.md contains the record id D-1.2345678901234568e+21, at or beyond"},
       }) {
    // Only the start is compared, which lets the 22-digit case leave out the end of its sentence.
    EXPECT_TRUE(next_of(c.ledger).starts_with(c.next)) << c.label << ": " << next_of(c.ledger);
  }
}

}  // namespace
}  // namespace morvik::engine
