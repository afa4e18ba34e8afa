/*
 * Builds small ledgers as text, runs them through the parser and the readers, and compares the
 * outcome with expected strings. One helper writes a record block, the tests append such blocks to
 * an empty ledger, and other helpers flatten a result to ids or a single line so that a table of
 * cases can compare it. The first tests settle the identity and text rules that the later ones
 * lean on, such as D-001 and D-1 naming one decision. After them come the binding set, damage to
 * the file, the lookup of one record, the decisions report and the capture flags. Instants are
 * passed in as fixed text, so the outcome does not depend on the day of the run.
 */
#include "engine/core/ledger/apparatus.hpp"

#include <gtest/gtest.h>

#include <map>

#include "engine/core/ledger/damage.hpp"
#include "engine/core/ledger/decisions_report.hpp"
#include "engine/core/ledger/native_capture.hpp"
#include "engine/core/ledger/parse.hpp"
#include "testsupport/ledger_fixture.hpp"

namespace morvik::engine::ledger {
namespace {

// Gives an absent id a printable form, so that one expected column can hold both ids and refusals.
std::string text_or_none(const std::optional<Text>& t) { return t ? to_utf8(*t) : "none"; }

// A governed record block; `extra` lines go after Recorded by.
std::string apparatus_record(std::string_view id, std::string_view status = "locked", std::string_view extra = "",
                             std::string_view warrant = "decided") {
  // The block opens with a line break so that it can follow any text, and `extra` must end its own
  // lines because the next block is appended directly. With the defaults it has what a governed
  // record needs: a status, the warrant "decided", a recorder and a standing. Changing `status` or
  // `warrant` alone therefore tests that one condition.
  return "\n### " + std::string(id) + " \u2014 Position of " + std::string(id) + "\n\n- **Status:** " +
         std::string(status) + " \u2014 note\n- **Warrant:** **" + std::string(warrant) +
         "** \u2014 note\n- **Now held:** Position of " + std::string(id) +
         "\n- **Recorded by:** Ana \u2014 "
         "**Standing:** Head of Platform\n" +
         std::string(extra);
}

// Returns ids as they are spelled in the ledger, not in canonical form. It goes through
// active_commitments, so contested records are already gone: an empty answer can mean superseded,
// lapsed, ungoverned or contested.
std::vector<std::string> in_force(const std::string& ledger, std::string_view now = "2026-06-01T00:00:00.000Z") {
  // Kept in a named variable because active_commitments returns pointers to these records; they
  // have to live until the loop has copied the ids.
  const auto records = parse_ledger_fields(ledger);
  std::vector<std::string> out;
  for (const RecordFields* r : active_commitments(records, to_text(now))) out.emplace_back(r->id);
  return out;
}

using Ids = std::vector<std::string>;

TEST(RecordIdentity, CanonicalIdsMeaningfulTextAndLapse) {
  // The accepted spellings differ in letter case, padding, leading zeros or the kind of hyphen:
  // U+2011 counts as "-". A Cyrillic letter that starts the id is not folded to "D", so U+0414
  // gives nothing. "D-000" keeps one zero and becomes "D-0", while "D-0010" loses only its leading
  // zeros.
  for (const auto& [in, out] :
       std::initializer_list<std::pair<std::u32string_view, std::string>>{{U"D-002", "D-2"},
                                                                          {U"d-2", "D-2"},
                                                                          {U" D-2 ", "D-2"},
                                                                          {U"D\u2011002", "D-2"},
                                                                          {U"D-000", "D-0"},
                                                                          {U"D-0010", "D-10"},
                                                                          {U"D-0", "D-0"},
                                                                          {U"D-7", "D-7"},
                                                                          {U"D-", "none"},
                                                                          {U"D-x2", "none"},
                                                                          {U"D-2-3", "none"},
                                                                          {U"DD-2", "none"},
                                                                          {U"\u0414-2", "none"}}) {
    EXPECT_EQ(text_or_none(canonical_decision_id(in)), out) << to_utf8(in);
    // The UTF-8 overload must agree with the UTF-32 one on the same row, because readers of either
    // encoding have to reach the same identity.
    EXPECT_EQ(canonical_decision_id(std::string_view(to_utf8(in))).value_or("none"), out) << to_utf8(in);
  }
  // Two separate reasons to state nothing: a leading separator, which includes the minus sign
  // U+2212 in front of a letter, and the lack of any letter or number, as in "..." or blanks.
  for (std::u32string_view nothing :
       {U"\u2014 not stated \u2014", U"-", U": none", U"\u2212x", U"...", U"  ", U"***"}) {
    EXPECT_TRUE(meaningful_field_text(nothing).empty()) << to_utf8(nothing);
    EXPECT_FALSE(states_something(to_utf8(nothing))) << to_utf8(nothing);
  }
  EXPECT_EQ(meaningful_field_text(U" 7 "), U"7");
  // Only a separator at the start empties the value; a dash further in belongs to the text.
  EXPECT_EQ(meaningful_field_text(U"Head \u2014 of"), U"Head \u2014 of");
  // Trimming covers the no-break and ideographic spaces, and a digit outside ASCII, here the
  // Arabic-Indic three, is enough to state something.
  for (std::string_view something : {" 7 ", "Head \u2014 of", "\u00A0x\u3000", "\u0663"})
    EXPECT_TRUE(states_something(something)) << something;
  // The prefix must be complete and stand at the very start: a missing ")" or one leading space
  // makes it an ordinary position. Letter case is ignored, but an accented letter is a different
  // letter.
  for (const auto& [position, placeholder] :
       std::initializer_list<std::pair<std::string_view, bool>>{{"(Replace Me) with the first decision", true},
                                                                {"(REPLACE ME)", true},
                                                                {"(replace me", false},
                                                                {" (replace me)", false},
                                                                {"(r\u00E9place me)", false},
                                                                {"", false}})
    EXPECT_EQ(is_placeholder_position(position), placeholder) << position;

  struct Lapse {
    // These are views, so the text behind them must outlive the loop; the padded date is a named
    // string declared before the table for that reason.
    std::u32string_view until, now;
    bool lapsed;
  };
  // 150 characters for a date of ten, so trimming has to come before any limit on the length of a
  // date.
  const std::u32string long_end = std::u32string(70, U' ') + U"2027-01-31" + std::u32string(70, U' ');
  // A plain date holds through its whole UTC day: 2027-01-31 stands at 23:59:59.999 and has lapsed
  // at the following midnight. With an offset the instant counts, not the spelling: 02:00+05:00 on
  // the 31st is 21:00Z on the 30th, so it has passed at 22:00Z although its text sorts later.
  // Texts that are not dates compare as text, so "soon" sorts before "tomorrow" and has lapsed.
  for (const Lapse& c : std::initializer_list<Lapse>{{U"2027-01-31", U"2027-01-31T12:00:00.000Z", false},
                                                     {U"2027-01-31", U"2027-02-01T00:00:00.000Z", true},
                                                     {U"2027-01-31T02:00+05:00", U"2027-01-30T22:00:00.000Z", true},
                                                     {U"", U"2027-01-01", false},
                                                     {U"2020-01-01", U"", false},
                                                     {U"soon", U"tomorrow", true},
                                                     // Padded, beyond ASCII, and longer than an end date runs.
                                                     {U" 2027-01-31 ", U"2027-02-01T00:00:00.000Z", true},
                                                     {U"\u00A02027-01-31\u3000", U"2027-02-01T00:00:00.000Z", true},
                                                     {U"\u00A02027-01-31\u3000", U"2027-01-31T23:00:00.000Z", false},
                                                     {long_end, U"2027-02-01T00:00:00.000Z", true},
                                                     {long_end, U"2027-01-31T23:59:59.999Z", false},
                                                     {U"s\u00F8on", U"s\u00F8o", false}}) {
    EXPECT_EQ(has_lapsed(c.until, c.now), c.lapsed) << to_utf8(c.until) << " at " << to_utf8(c.now);
    EXPECT_EQ(has_lapsed(std::string_view(to_utf8(c.until)), c.now), c.lapsed) << to_utf8(c.until);
  }
}

// Distinct keys get distinct numbers, in the order first seen, whether they are found by their
// number or through the table: a leading zero, a number past the bound or any other spelling is
// a key of its own.
TEST(RecordIdentity, IdentityNumbersTellEveryKeyApart) {
  IdentityNumbers numbers(2);  // numbers below 1024 are found by their number
  // Views of string literals, which meets the rule that keys outlive the numbering. "D-1023" and
  // "D-1024" lie on either side of the bound, and "D-05" must not share the slot of "D-5".
  const std::string_view keys[] = {"D-5", "D-05", "D-0", "D-00", "D-1023", "D-1024", "", "d-5", "D-5x", "D-123456789"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    // Looking up an unknown key gives it no number; otherwise the call to number() below would
    // report it as already known.
    EXPECT_FALSE(numbers.find(keys[i])) << keys[i];
    EXPECT_EQ(numbers.number(keys[i]), std::make_pair(i, true)) << keys[i];
  }
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    // The second pass asks for known keys only, so the flag turns false and the numbers stay. The
    // size check after the loop confirms that repeats added nothing.
    EXPECT_EQ(numbers.number(keys[i]), std::make_pair(i, false)) << keys[i];
    EXPECT_EQ(numbers.find(keys[i]), i) << keys[i];
  }
  EXPECT_EQ(numbers.size(), std::size(keys));
  // 6 is within the bound but was never numbered, so an empty slot must read as absent and not as
  // identity 0.
  EXPECT_FALSE(numbers.find("D-6"));
}

// Each case adds one reason for a record to bind or not, and the expected list is what remains
// after contested records are dropped.
TEST(BindingSet, WhatIsInForceFollowsSupersessionCyclesLapseAndIdentity) {
  const std::string head(morvik::testing::k_empty_ledger);
  struct Case {
    std::string label;
    std::string ledger;
    Ids active;
  };
  // In the rival case D-5 names D-1 and D-6 names D-001. Both mean D-1, so D-1 is superseded, its
  // two successors contest each other, and nothing is left. The unreadable end date is a rule
  // apart from lapse: compared as text, "someday maybe" sorts after an instant beginning with
  // "2026" and would not have lapsed, yet the record does not bind.
  for (const Case& c : std::initializer_list<Case>{
           {"a governed successor retires its predecessor",
            head + apparatus_record("D-1") + apparatus_record("D-2", "locked", "- **Supersedes:** D-1\n"),
            {"D-2"}},
           {"a proposal retires nothing",
            head + apparatus_record("D-1") + apparatus_record("D-2", "proposed", "- **Supersedes:** D-1\n"),
            {"D-1"}},
           {"a record cannot retire itself",
            head + apparatus_record("D-2", "locked", "- **Supersedes:** D-002\n"),
            {"D-2"}},
           {"a cycle binds nothing",
            head + apparatus_record("D-3", "locked", "- **Supersedes:** D-4\n") +
                apparatus_record("D-4", "locked", "- **Supersedes:** D-3\n"),
            {}},
           {"a lapsed end date", head + apparatus_record("D-1", "locked", "- **Holds until:** 2020-01-01\n"), {}},
           {"an unreadable end date",
            head + apparatus_record("D-1", "locked", "- **Holds until:** someday maybe\n"),
            {}},
           {"the template placeholder",
            head + "\n### D-1 \u2014 (Replace me) x\n\n- **Status:** locked\n- "
                   "**Warrant:** **decided**\n- **Now held:** (Replace me) text\n- "
                   "**Recorded by:** Ana \u2014 **Standing:** Lead\n",
            {}},
           {"an ambiguous identity", head + apparatus_record("D-2") + apparatus_record("D-02"), {}},
           {"rival successors are contested",
            head + apparatus_record("D-1") + apparatus_record("D-5", "locked", "- **Supersedes:** D-1\n") +
                apparatus_record("D-6", "locked", "- **Supersedes:** D-001\n"),
            {}},
           {"a stated warrant does not bind", head + apparatus_record("D-1", "locked", "", "stated"), {}},
       }) {
    EXPECT_EQ(in_force(c.ledger), c.active) << c.label;
  }
  // A long chain is searched without deep recursion; only its last record binds.
  std::string chain = head + apparatus_record("D-1");
  // Each record replaces the one before it, so 3000 records form a single path. A search for
  // cycles that recursed once per link would go thousands of calls deep here.
  for (int i = 2; i <= 3000; ++i) {
    chain +=
        apparatus_record("D-" + std::to_string(i), "locked", "- **Supersedes:** D-" + std::to_string(i - 1) + "\n");
  }
  EXPECT_EQ(in_force(chain), Ids{"D-3000"});
}

// Reports the first finding only, as kind, an optional " fatal", then the detail. The order in
// which the diagnosis lists its findings therefore matters to the cases.
std::string damage_of(const std::string& ledger) {
  const auto found = diagnose_ledger_damage(ledger, ".ai/DECISIONS-LEDGER.md");
  if (found.empty()) return "intact";
  return found.front().kind + (found.front().fatal ? " fatal" : "") + ": " + found.front().detail;
}

// Expected texts are prefixes. Where one includes the colon after the kind, as in
// "ledger-record-incomplete: In", it also proves that the finding is not fatal, since " fatal"
// would stand before the colon.
TEST(LedgerDamage, TheContainerIsJudgedBeforeAnythingReliesOnIt) {
  const std::string head(morvik::testing::k_empty_ledger);
  struct Case {
    std::string label;
    std::string ledger;
    std::string starts;  // the start of the finding
  };
  // An empty, corrupt or malformed container is fatal; a record that lacks its status line or sits
  // inside a fence is not. A heading needs either the ID table or a record beside it to be well
  // formed. The status label ignores letter case but needs white space after the dash and both
  // closing asterisks, and a status line above the heading or inside a comment does not count for
  // the record.
  for (const Case& c : std::initializer_list<Case>{
           {"sound", head + apparatus_record("D-1"), "intact"},
           {"two byte-order marks", "\uFEFF\uFEFF" + head + apparatus_record("D-1"), "intact"},
           {"empty", "", "ledger-emptied fatal"},
           {"marks and blanks", "\uFEFF \n\n", "ledger-emptied fatal"},
           {"C1 next line", head + "text\n\u0085\n",
            "ledger-corrupt fatal: In .ai/DECISIONS-LEDGER.md: this file "
            "contains bytes that are not text, so it is no longer a readable record."},
           {"replacement", head + apparatus_record("D-1") + "\uFFFD",
            "ledger-corrupt fatal: In .ai/DECISIONS-LEDGER.md: this "
            "file contains bytes that are not text, so"},
           {"NUL", head + std::string(1, '\0'), "ledger-corrupt fatal"},
           {"tab is text", head + "\t\n" + apparatus_record("D-1"), "intact"},
           {"heading only in a fence", "```\n# Decisions\n```\n| ID | x |\n", "ledger-malformed fatal"},
           {"heading and a record, no table", "# Decisions\n" + apparatus_record("D-1"), "intact"},
           {"heading, no table, no record", "# Decisions\n\ntext\n", "ledger-malformed fatal"},
           {"table mark in lower case without spaces", "# Decisions\n|id|\n", "intact"},
           {"a space between the letters", "# Decisions\n| I D |\n", "ledger-malformed fatal"},
           {"two records without status lines", head + "\n### D-1 \u2014 a\n\ntext\n\n### D-2 \u2014 b\n\ntext\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1, D-2 have a heading but no status line, so "
            "they are not"},
           {"the first of two records without its status line",
            head + "\n### D-1 \u2014 a\n\ntext\n" + apparatus_record("D-2"),
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"the last of two records without its status line",
            head + apparatus_record("D-1") + "\n### D-2 \u2014 b\n\ntext\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-2 has"},
           {"a status line only above its heading", head + "\n- **Status:** locked\n\n### D-1 \u2014 a\n\ntext\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"status line hidden in a comment", head + "\n### D-1 \u2014 a\n\n<!--\n- **Status:** locked\n-->\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"status label in capitals after a no-break space", head + "\n### D-1 \u2014 a\n\n-\u00A0**STATUS:** x\n",
            "intact"},
           {"status label right after the dash", head + "\n### D-1 \u2014 a\n\n-**Status:** x\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"status label with a Cyrillic a", head + "\n### D-1 \u2014 a\n\n- **St\u0430tus:** x\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"status label alone", head + "\n### D-1 \u2014 a\n\n- **status:**\n", "intact"},
           {"status label one byte short", head + "\n### D-1 \u2014 a\n\n- **Status:*\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"status label closed by a no-break space", head + "\n### D-1 \u2014 a\n\n- **Status:*\u00A0x\n",
            "ledger-record-incomplete: In .ai/DECISIONS-LEDGER.md: D-1 has"},
           {"status label after a tab and a no-break space", head + "\n### D-1 \u2014 a\n\n-\t\u00A0**Status:** x\n",
            "intact"},
           {"a record in a fence", head + apparatus_record("D-1") + "\n```\n" + apparatus_record("D-2") + "```\n",
            "ledger-record-masked: In .ai/DECISIONS-LEDGER.md: D-2 is a governed record that is hidden"},
       }) {
    EXPECT_TRUE(damage_of(c.ledger).starts_with(c.starts)) << c.label << "\n" << damage_of(c.ledger);
  }
}

// The verdict kept for a shared reading answers only for that reading and the label it was given
// for: each reading, and each label, has its own finding.
TEST(LedgerDamage, AKeptVerdictAnswersForItsOwnReadingAndLabel) {
  const std::string head(morvik::testing::k_empty_ledger);
  const auto corrupt = read_ledger_bytes(head + std::string(1, '\0'));
  const auto sound = read_ledger_bytes(head + apparatus_record("D-1"));
  // Leaves the fatal mark out, unlike damage_of, because only the kind and the label inside the
  // detail matter here.
  const auto first = [](const std::vector<LedgerDamage>& found) {
    return found.empty() ? std::string("intact") : found.front().kind + ": " + found.front().detail;
  };
  // The second round asks again after another label and another reading have been judged in
  // between, so a verdict kept under the wrong key would surface as the wrong file name or as
  // "intact".
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(first(diagnose_ledger_damage(corrupt, "a.md")).starts_with("ledger-corrupt: In a.md:"));
    EXPECT_TRUE(first(diagnose_ledger_damage(corrupt, "a.md")).starts_with("ledger-corrupt: In a.md:"));
    EXPECT_TRUE(first(diagnose_ledger_damage(corrupt, "b.md")).starts_with("ledger-corrupt: In b.md:"));
    EXPECT_EQ(first(diagnose_ledger_damage(sound, "b.md")), "intact");
  }
}

TEST(LedgerDamage, TheCorruptPositionNamesTheCharacterOrTheBytesTheFileHolds) {
  struct Case {
    std::string label;
    std::string bytes;
    std::optional<std::string> position;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"text", "# Decisions\n\ttab\r\n", std::nullopt},
           {"C1 next line", "a\nb\nc\nd\n\u0085\n", "U+0085 on line 5"},
           {"NUL", "1\n2\n3\n4\n5\n6\nx" + std::string(1, '\0'), "U+0000 on line 7"},
           {"a raw 0xFF byte is named as itself", "a\n\xFF", "byte 0xFF on line 2"},
           {"a cut sequence names its bytes", "a\nb\n\xE2\x82z", "bytes 0xE2 0x82 on line 3"},
           {"a U+FFFD written in the file", "\uFFFD", "U+FFFD on line 1"},
           {"UTF-16 with its mark", std::string("\xFF\xFE#\0", 4), "U+0000 on line 1"},
           {"a control is named before an earlier NUL", std::string("\0\n\x01", 3), "U+0001 on line 2"},
           {"NUL before a bad byte", "\xFF\n" + std::string(1, '\0'), "U+0000 on line 2"},
       }) {
    EXPECT_EQ(non_text_position(c.bytes), c.position) << c.label;
    // Ties the two functions together: a position exists exactly when the first finding is
    // corruption. The plain text row is still damaged in another way, having neither table nor
    // record, so the check looks for the corrupt kind and not for "intact".
    EXPECT_EQ(damage_of(c.bytes).starts_with("ledger-corrupt"), c.position.has_value()) << c.label;
  }
}

// Compares two routes to the same answer and does not say which headings are right; a fault common
// to both routes would pass here.
TEST(RecordLookup, TheSharedReadingGivesTheRawHeadingsTheRawScanGives) {
  const std::string head(morvik::testing::k_empty_ledger);
  for (const std::string& body : std::initializer_list<std::string>{
           apparatus_record("D-1") + apparatus_record("D-001"),
           "\nD-2 \u2014 set\n----\n\n- **Status:** locked\n",
           "\n> ### D-3 \u2014 quoted\n\n- ### D-4 \u2014 listed\n",
           "\n###   D-5   \u2014   spaced   \n",
           "\n```\n" + apparatus_record("D-6") + "```\n" + apparatus_record("D-6"),
           "\n<!--\n" + apparatus_record("D-7") + "-->\n",
           "\n    ### D-8 \u2014 indented\n",
           "\n<div>\n\n### D-9 \u2014 html\n</div>\n",
           "\n### D-10 <!-- x --> \u2014 commented\n",
       }) {
    // Each body is read with and without front matter, which moves the headings down the file
    // without changing which records there are.
    for (const std::string& ledger : {head + body, "---\ntitle: x\n---\n" + head + body}) {
      const LedgerReading shared = read_ledger_for_lookup(read_ledger_bytes(ledger));
      const LedgerReading own = read_ledger_for_lookup(to_text(ledger));
      // Goes one past D-10, the highest number in the bodies, so an identity that none of them
      // names is compared too.
      for (int n = 1; n <= 11; ++n) {
        const std::string key = "D-" + std::to_string(n);
        EXPECT_EQ(shared.raw_headings_of_identity(key), own.raw_headings_of_identity(key)) << key << " in " << ledger;
      }
      EXPECT_EQ(shared.fields().size(), own.fields().size()) << ledger;
    }
  }
}

TEST(DecisionsReport, EachRecordNamesWhatReplacedItOnceAndInLedgerOrder) {
  // D-2 names D-1 twice under two spellings but may be listed once. D-3 is only a proposal and
  // must not appear as a successor. D-6 has the status "retirement", which marks D-5 as retired
  // instead of superseded.
  const std::string ledger = std::string(morvik::testing::k_empty_ledger) + apparatus_record("D-1") +
                             apparatus_record("D-2", "locked", "- **Supersedes:** D-1 D-001\n") +
                             apparatus_record("D-3", "proposed", "- **Supersedes:** D-1\n") +
                             apparatus_record("D-4", "locked", "- **Supersedes:** D-01\n") + apparatus_record("D-5") +
                             apparatus_record("D-6", "retirement", "- **Supersedes:** D-5\n");
  const DecisionsResult report =
      ledger_records_in_force(parse_ledger_fields(ledger), "L", "2026-06-01T00:00:00.000Z", true);
  std::map<std::string, const Decision*> by_id;
  for (const Decision& d : report.decisions) by_id[d.id] = &d;
  // Stops the test here because by_id[...] yields a null pointer for a missing id, and the lines
  // below dereference it. The count also shows that replaced records stay in the report.
  ASSERT_EQ(by_id.size(), 6u);
  EXPECT_EQ(by_id["D-1"]->state, DecisionState::Superseded);
  EXPECT_EQ(by_id["D-1"]->superseded_by, (Ids{"D-2", "D-4"}));
  EXPECT_EQ(by_id["D-5"]->state, DecisionState::Retired);
  EXPECT_EQ(by_id["D-5"]->retired_by, Ids{"D-6"});
  EXPECT_TRUE(by_id["D-2"]->superseded_by.empty());
}

// Joins the kinds in the order found, each closed by ";", so a comparison fixes their number and
// order as well as their names.
std::string problems_of(const RecordLookup& l) {
  std::string out;
  for (const auto& p : l.problems) out += p.kind + ";";
  return out;
}

TEST(RecordLookup, ObservesTheRecordAsEveryLaterReaderWill) {
  const std::string head(morvik::testing::k_empty_ledger);
  const std::u32string now = U"2026-06-01T00:00:00.000Z";
  // The ledger and the id vary between the checks while the instant stays fixed, so only the dates
  // written in a record decide whether it has lapsed.
  const auto lookup = [&](const std::string& ledger, std::u32string_view id) {
    return lookup_decision_record(to_text(ledger), id, U"", now);
  };
  // Asked for as D-7 and stored as D-007: the match goes by identity, and the record found keeps
  // its own spelling.
  const auto sound = lookup(head + apparatus_record("D-007"), U"D-7");
  EXPECT_TRUE(sound.ok);
  EXPECT_TRUE(sound.binding);
  ASSERT_TRUE(sound.record);
  EXPECT_EQ(sound.record->id, "D-007");

  EXPECT_EQ(problems_of(lookup(head, U"D-7")), "record-not-read;");
  EXPECT_EQ(lookup(head, U"D-7").problems.front().detail, "D-7 is not read as a record anywhere in the file.");
  const auto fenced = lookup(head + "```\n" + apparatus_record("D-7"), U"D-7");
  EXPECT_FALSE(fenced.ok);
  EXPECT_EQ(problems_of(fenced), "record-inside-inert-region;") << "the grammar's own account, no not-read";
  // One copy is readable and the other sits in a comment, yet the hidden one still counts as a
  // second spelling of the id.
  EXPECT_EQ(problems_of(lookup(head + apparatus_record("D-7") + "<!--\n" + apparatus_record("D-7") + "-->\n", U"D-7")),
            "record-id-spelled-twice;");
  // `ok` and `binding` answer different questions: a lapsed record is found and read without
  // complaint but is no longer in force. The proposal at the end behaves the same way.
  const auto lapsed = lookup(head + apparatus_record("D-7", "locked", "- **Holds until:** 2020-01-01\n"), U"D-7");
  EXPECT_TRUE(lapsed.ok);
  EXPECT_FALSE(lapsed.binding);
  // An end date that cannot be read is a problem in itself, unlike one that has passed, and it
  // also keeps the record from binding, so two kinds come back.
  EXPECT_EQ(problems_of(lookup(head + apparatus_record("D-7", "locked", "- **Holds until:** next spring\n"), U"D-7")),
            "expiry-unreadable;record-not-binding;");
  const auto proposed = lookup(head + apparatus_record("D-7", "proposed"), U"D-7");
  EXPECT_TRUE(proposed.ok);
  EXPECT_FALSE(proposed.binding);
}

// Flattens the three possible answers into one string. The predecessor named by --supersedes is
// not part of it, so those cases show only whether the request was accepted.
std::string request_of(std::vector<std::string> words) {
  // "NOW" stands in for the current instant, which makes it visible in the answer when no --at
  // replaced it.
  const auto r = check_native_capture_request(words, "NOW");
  if (const auto* refusal = std::get_if<CaptureRefusal>(&r)) return "refused: " + refusal->sentence;
  if (const auto* returned = std::get_if<ReturnedRequest>(&r)) {
    return "returned " + returned->returned + " at " + returned->at + " accepted " + returned->accepted;
  }
  // Reached only when the answer is neither a refusal nor a returned request; std::get throws if
  // the variant holds anything else.
  const auto& c = std::get<CaptureRequest>(r);
  return "capture about=" + c.about + " by=" + c.by + " at=" + c.at + (c.separate_act ? " separate" : "");
}

TEST(NativeCaptureRequest, ReadsTheFlagsOrSaysWhatItDoesNotRead) {
  // One character over what is accepted: the same request with 1000 passes.
  const std::string long_now(1001, 'x');
  std::string lines;
  // Builds 21 lines of five characters. Dropping the first five with substr(5) leaves 20 lines,
  // which are accepted, so this limit concerns lines and not length.
  for (int i = 0; i < 21; ++i) lines += "line\n";
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  };
  // A known flag is never taken as a value, so "--by --now" lacks one, while "-x" is an ordinary
  // value. The row with the emoji holds 1000 code points but 1001 UTF-16 units and is refused, so
  // the length is not counted in code points. A returned request carries the instant passed in,
  // not the one given with --at.
  for (const Case& c : std::initializer_list<Case>{
           {{}, "capture about= by= at=NOW"},
           {{"--about=decision", "--by", "-x"}, "capture about=decision by=-x at=NOW"},
           {{"--about", "decision", "--at", "T", "--separate-act"}, "capture about=decision by= at=T separate"},
           {{"--about"}, "refused: --about has no value"},
           {{"--by", "--now", "x"}, "refused: --by has no value"},
           {{"--separate-act=1"}, "refused: --separate-act is given in a form this command does not read natively"},
           {{"--json", "--json"}, "refused: --json is given in a form this command does not read natively"},
           {{"--root", "--about"}, "refused: --root is not native yet"},
           {{"--retires", "D-001"}, "refused: --retires is not native yet"},
           {{"about", "x"}, "refused: `about` is not a flag this command reads natively"},
           {{"--colour", "x"}, "refused: --colour is not a flag this command reads natively"},
           {{"--by", "a", "--by=b"}, "refused: --by was given twice"},
           {{"--supersedes", "D-015, D-083"}, "refused: --supersedes naming several commitments is not native yet"},
           {{"--supersedes", "D-015", "--now", long_now}, "refused: a supersession this long is not native yet"},
           {{"--supersedes", "D-015", "--now", std::string(1000, 'x')}, "capture about= by= at=NOW"},
           {{"--supersedes", "D-015", "--now", std::string(500, 'x') + "\U0001F600" + std::string(499, 'x')},
            "refused: a supersession this long is not native yet"},
           {{"--supersedes", "D-015", "--now", lines}, "refused: a supersession this long is not native yet"},
           {{"--supersedes", "D-015", "--now", lines.substr(5)}, "capture about= by= at=NOW"},
           {{"--returned", "d-7", "--about", "x", "--at", "T"}, "returned d-7 at NOW accepted "},
       }) {
    EXPECT_EQ(request_of(c.words), c.answer) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
