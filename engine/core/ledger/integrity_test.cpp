/*
 * Builds small sets of ledger records by hand, passes them to the integrity report and pins which
 * findings come back, in what order and with what words. Two builders supply the starting record,
 * one hand-typed and one carrying the lines the capture act writes, and both give no finding when
 * left alone. A test then changes a few fields or supersession links, so a finding can be traced
 * to that change. The supersession tests also call the orphan and cycle searches directly, on
 * small graphs and on chains of 20000 records. The tests share no mutable state and can run in any
 * order.
 */
#include "engine/core/ledger/integrity.hpp"

#include <gtest/gtest.h>

#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

using Ids = std::vector<std::string>;

// A governed, binding, hand-typed record.
RecordFields governed(std::string_view id, std::vector<std::string_view> supersedes = {}, std::string_view until = "") {
  RecordFields r;
  r.id = std::string(id);
  r.position = "Position of " + std::string(id);
  r.status = "locked";
  r.warrant = "decided";
  r.by = "Ana";
  r.standing = "Head of Platform";
  r.status_raw = "locked \u2014 note";
  r.warrant_raw = "**decided** \u2014 note";
  // The ids come in as views and are copied into owned strings, so a caller may pass temporaries
  // that end with the call.
  for (std::string_view s : supersedes) r.supersedes.push_back(std::string(s));
  r.until = std::string(until);
  // The kind is set only together with a date, so a record built without `until` has no end date
  // that could lapse.
  if (!until.empty()) r.until_kind = EndDateKind::date;
  return r;
}

// A captured record whose lines are what the capture act writes.
RecordFields captured(std::string_view id) {
  // Starts from the hand-typed record and replaces only what capture determines, so both builders
  // agree on id, position, status and warrant.
  RecordFields r = governed(id);
  r.captured = true;
  // Generation 0 is what makes the dereference valid: for any other generation both functions
  // return nothing. The id goes in because the status line names its own record.
  r.status_raw = to_utf8(*record_status_note(U"locked", to_text(r.id), 0));
  r.warrant_raw = to_utf8(*standing_explanation(U"decided", 0));
  // The heading equals the held position. A test that changes `position` alone would therefore
  // also bring up a heading finding.
  r.heading_position = r.position;
  return r;
}

// Keeps the order and the repeats of the report, so comparing against a list checks the number and
// sequence of findings as well as their kinds.
std::vector<std::string> kinds(const IntegrityReport& report) {
  std::vector<std::string> out;
  for (const auto& issue : report) out.push_back(issue.kind);
  return out;
}

// Later than the 2020-01-01 end date used below, so records carrying that date have lapsed at this
// moment. Tests that pass an empty text instead have end dates ignored.
constexpr std::string_view k_now = "2026-06-01T00:00:00.000Z";

TEST(IntegrityReport, CleanRecordsAndTheCanonicalSentences) {
  EXPECT_TRUE(integrity_report({}, U"", ".ai/DECISIONS-LEDGER.md").empty());
  EXPECT_TRUE(integrity_report({governed("D-001"), captured("D-002")}, to_text(k_now), "L").empty());
  // The length is in UTF-8 bytes, where an em dash counts as three. Any rewording of the sentence
  // that changes its length fails here.
  EXPECT_EQ(to_utf8(*standing_explanation(U"decided", 0)).size(), 157u);
  EXPECT_EQ(to_utf8(*standing_explanation(U"stated", 0)).size(), 69u);
  // The same status and id that give a text for generation 0 give none for generation 1.
  EXPECT_FALSE(record_status_note(U"locked", U"D-1", 1));
  EXPECT_EQ(to_utf8(*record_status_note(U"proposed", U"D-1", 0)), "proposed \u2014 informs, does not bind");
}

TEST(IntegrityReport, CapturedHeadingMustBeginWhatIsHeld) {
  // The heading has to be a prefix of the held position once both are reduced to comparison keys.
  // "Constraint no…" loses its ellipsis and becomes "constraint no", which begins "constraint no.
  // 001", while "constraint yes" does not. The third case needs the zero-width space removed, the
  // double space collapsed and the case lowered. An empty heading claims nothing, so it cannot
  // disagree.
  struct Case {
    std::string_view heading, held;
    bool disagrees;
  } cases[] = {
      {"Constraint no\u2026", "Constraint no. 001", false},
      {"Constraint yes", "Constraint no. 001", true},
      {"CONSTRAINT\u200B  no", "constraint no. 001", false},
      {"", "anything", false},
  };
  for (const Case& c : cases) {
    RecordFields r = captured("D-3");
    r.heading_position = std::string(c.heading);
    r.position = std::string(c.held);
    EXPECT_EQ(kinds(integrity_report({r}, U"", "L")), c.disagrees ? Ids{"record-heading-disagrees"} : Ids{})
        << c.heading;
    r.captured = false;  // a hand-typed record is never compared
    EXPECT_TRUE(integrity_report({r}, U"", "L").empty());
  }
}

TEST(IntegrityReport, ReadingInstructionsThatContradictTheStatus) {
  RecordFields respelled = captured("D-002");
  // The line spells the id D-2 while the record says D-002. Both are one identity, so the line
  // still counts as what capture writes for this record.
  respelled.status_raw = to_utf8(*record_status_note(U"locked", U"D-2", 0));
  EXPECT_TRUE(integrity_report({respelled}, U"", "L").empty());

  RecordFields other = captured("D-002");
  // The same sentence naming another identity no longer matches, although its status word is still
  // "locked".
  other.status_raw = to_utf8(*record_status_note(U"locked", U"D-099", 0));
  auto report = integrity_report({other}, U"", "L");
  ASSERT_EQ(kinds(report), Ids{"record-reading-instructions-contradict"});
  EXPECT_TRUE(
      report[0].detail.starts_with("D-002 is recorded as IN FORCE (status locked, warrant decided), but its "
                                   "own Status/Warrant line is not what the product writes for a binding "
                                   "record \u2014 \"locked \u2014 in force \\*unless\\*"));  // escaped as capture text
  EXPECT_NE(report[0].detail.find("\\`D-099\\`"), std::string::npos);
  EXPECT_FALSE(report[0].authored);

  RecordFields weak = captured("D-5");
  // The status line is still canonical, so the finding comes from the warrant line alone: it
  // carries the "stated" sentence on a record whose warrant is "decided".
  weak.warrant_raw = to_utf8(*standing_explanation(U"stated", 0));
  report = integrity_report({weak}, U"", "L");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_NE(report[0].detail.find("\"\\*\\*stated\\*\\* \u2014 an unratified"), std::string::npos);

  // Words are compared as they are lowered: the Kelvin sign lowers to "k", and "\u0130" to "i" and a
  // combining dot, which no phrase holds.
  struct Hand {
    // A phrase matters only on a record whose status and warrant words bind, compared after
    // lowering: "DECIDED" and a "locked" spelled with the Kelvin sign count, while "stated" and
    // "locked" with a trailing no-break space do not. In "superseded_by" the underscore continues
    // the word, so the phrase does not stand alone.
    std::string_view status_raw, warrant;
    bool found;
    std::string_view status = "locked";
  } hand[] = {{"locked \u2014 SUPERSEDED by D-099", "decided", true},
              {"locked \u2014 not superseded_by anything", "decided", false},
              {"locked \u2014 this no longer in force.", "decided", true},
              {"locked \u2014 SUPERSEDED", "stated", false},
              {"locked \u2014 REVO\u212AED", "DECIDED", true},
              {"locked \u2014 RESC\u0130NDED", "decided", false},
              {"locked \u2014 SUPERSEDED", "decided", true, "LOC\u212AED"},
              {"locked \u2014 SUPERSEDED", "decided", false, "locked\u00A0"}};
  for (const Hand& h : hand) {
    RecordFields r = governed("D-7");
    r.status = std::string(h.status);
    r.status_raw = std::string(h.status_raw);
    r.warrant = std::string(h.warrant);
    const auto found = integrity_report({r}, U"", "L");
    // Counts this kind only, because a changed status or warrant may bring other findings that the
    // case says nothing about.
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const auto& i) { return i.kind == "record-reading-instructions-contradict"; }),
              h.found ? 1 : 0)
        << h.status_raw;
  }

  RecordFields longer = governed("D-8");
  // Eight characters and 292 more make a line of 300, well past the 200 that the sentence quotes.
  longer.status_raw = "revoked " + std::string(292, 'x');
  report = integrity_report({longer}, U"", "L");
  ASSERT_EQ(report.size(), 1u);
  // The em dash takes three bytes, the space and the quotation mark one each, so adding 5 lands on
  // the first quoted byte. The next quotation mark ends the excerpt.
  const auto open = report[0].detail.find("\u2014 \"") + 5;
  EXPECT_EQ(report[0].detail.substr(open, report[0].detail.find('"', open) - open).size(), 200u);
}

// A revocation phrase counts only as whole words, in any ASCII letter case, anywhere in the line.
TEST(IntegrityReport, RevocationPhrasesStandAsWholeWords) {
  // For the seventeenth-byte cases, "locked", a space, the three-byte dash and a space fill 11
  // bytes; "abcd" and a space, or "abcde", bring that to 16, so "revoked" starts at byte 17. With
  // U+0130 directly after it the lowered text reads "revokedi", and with the Kelvin sign directly
  // before it "krevoked", so neither is a whole word.
  struct Case {
    std::string_view status_raw;
    bool found;
    std::string_view warrant_raw = "**decided** \u2014 note";
  } cases[] = {
      {"Withdrawn", true},
      {"locked \u2014 Revoked", true},
      {"locked \u2014 revoked.", true},
      {"locked \u2014 d-revoked", true},
      {"locked \u2014 \u00e9revoked", true},  // a byte beyond ASCII is no word character
      {"locked \u2014 xrevoked, then revoked", true},
      {"locked \u2014 DOES NOT BIND", true},
      {"locked \u2014 disregard this", true},
      {"locked \u2014 unrevoked", false},
      {"locked \u2014 revokedness", false},
      {"locked \u2014 rescinded_", false},
      {"locked \u2014 revoke", false},
      {"locked \u2014 does not  bind", false},
      {"locked \u2014 disregard thistle", false},
      {"locked \u2014 1informational only", false},
      {"locked \u2014 nno longer in force", false},
      // A phrase whose first letter is the seventeenth byte, after a space and after a letter.
      {"locked \u2014 abcd revoked", true},
      {"locked \u2014 abcderevoked", false},
      // A character that lowers to ASCII, anywhere in the line, has the whole line read lowered.
      {"locked \u2014 revoked \u0130", true},
      {"locked \u2014 revoked\u0130", false},
      {"locked \u2014 \u212Arevoked", false},
      {"locked \u2014 note", true, "**decided** \u2014 Informational Only"},
      {"locked \u2014 note", false, "**decided** \u2014 informationally"},
  };
  for (const Case& c : cases) {
    RecordFields r = governed("D-7");
    r.status_raw = std::string(c.status_raw);
    // Either line can hold the phrase, so the last two cases leave the status line harmless and
    // vary only the warrant line.
    r.warrant_raw = std::string(c.warrant_raw);
    EXPECT_EQ(kinds(integrity_report({r}, U"", "L")), c.found ? Ids{"record-reading-instructions-contradict"} : Ids{})
        << c.status_raw << " / " << c.warrant_raw;
  }
}

TEST(IntegrityReport, DuplicateIdsNameTheirFormsAndPositions) {
  RecordFields a = governed("D-004"), b = governed("D-004");
  b.table_row = true;
  a.position = "Use Postgres";
  // Differs from the other position in case and outer spaces only, which still counts as the same
  // position in the sentence.
  b.position = " use postgres ";
  auto report = integrity_report({a, b}, U"", "docs/L.md");
  ASSERT_EQ(kinds(report), Ids{"duplicate-id"});
  // Two records carry the id, yet it is listed once: the list holds distinct spellings, not
  // records.
  EXPECT_EQ(report[0].ids, Ids{"D-004"});
  EXPECT_EQ(report[0].detail,
            "D-004 appears more than once in docs/L.md (the record `D-004`, the table row `D-004`). A record id is a "
            "stable name; two records sharing one make every reference to it ambiguous, so neither binds. They hold "
            "the same position. Give one of them a fresh, unused id \u2014 the product will not choose, and it "
            "deletes nothing.");

  // Two spellings of one identity are also a duplicate. The ids come out sorted, D-004 before D-4
  // because "0" sorts before "4", while the forms in brackets stay in record order. The positions
  // differ because the builder writes the id into them.
  report = integrity_report({governed("D-4"), governed("D-004")}, U"", "L");
  ASSERT_EQ(kinds(report), Ids{"duplicate-id"});
  EXPECT_EQ(report[0].ids, (Ids{"D-004", "D-4"}));
  EXPECT_TRUE(report[0].detail.starts_with(
      "D-004 and D-4 name one identity written more than one way in L (the record `D-4`, the record `D-004`)"));
  EXPECT_NE(report[0].detail.find("hold DIFFERENT positions"), std::string::npos);
}

TEST(IntegrityReport, NotGovernedRowsAreListedCappedAndSorted) {
  // Says "locked" but has no warrant, author, standing or capture mark, which is what makes it a
  // record that is not governed.
  auto row = [](std::string id) {
    RecordFields r;
    r.id = std::string(id);
    r.status = "locked";
    r.position = "x";
    r.table_row = true;
    return r;
  };
  auto report = integrity_report({row("D-007")}, U"", "L");
  ASSERT_EQ(kinds(report), Ids{"not-governed"});
  EXPECT_TRUE(report[0].detail.starts_with("D-007 says \"locked\" but was not recorded through the capture act"));
  EXPECT_TRUE(report[0].authored);

  std::vector<RecordFields> many;
  // Added from 15 down to 1 so that the report has to sort them. The leading zero makes text order
  // equal number order; without it D-10 would sort before D-2.
  for (int i = 15; i >= 1; --i) many.push_back(row("D-" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
  // A template row still holding its "(Replace me)" text is left out, so the 16 rows give 15 ids.
  RecordFields placeholder = row("D-99");
  placeholder.position = "(Replace me) with the first decision";
  many.push_back(placeholder);
  report = integrity_report(many, U"", "L");
  ASSERT_EQ(report.size(), 1u);
  // The id list is complete and only the sentence is capped: it names 12 ids and counts the other
  // 3.
  EXPECT_EQ(report[0].ids.size(), 15u);
  EXPECT_EQ(report[0].ids.front(), "D-01");
  EXPECT_TRUE(
      report[0].detail.starts_with("D-01, D-02, D-03, D-04, D-05, D-06, D-07, D-08, D-09, D-10, D-11, D-12 "
                                   "and 3 more say \"locked\" but were not"));
}

TEST(IntegrityReport, KindsComeInTheirOrderWhateverTheRecordOrder) {
  // The contradicting record is placed first, yet the heading finding leads, so the order follows
  // the kinds and not the records.
  RecordFields contradicts = governed("D-1");
  contradicts.status_raw = "revoked";
  RecordFields disagrees = captured("D-2");
  disagrees.heading_position = "Something else";
  EXPECT_EQ(kinds(integrity_report({contradicts, disagrees}, U"", "L")),
            (Ids{"record-heading-disagrees", "record-reading-instructions-contradict"}));
}

TEST(SupersessionFindings, RivalsCyclesAndOrphans) {
  // D-9 names its predecessor twice, as D-005 and as D-5. Both lead to one identity, so D-9 counts
  // as a single rival.
  auto report = integrity_report({governed("D-5"), governed("D-7", {"D-5"}), governed("D-9", {"D-005", "D-5"})},
                                 to_text(k_now), "L");
  ASSERT_EQ(kinds(report), Ids{"rival-successors"});
  // The predecessor comes first, followed by its sorted successors.
  EXPECT_EQ(report[0].ids, (Ids{"D-5", "D-7", "D-9"}));
  EXPECT_TRUE(report[0].detail.starts_with("D-7 and D-9 each replace D-5, and both are in force."));

  // A predecessor no record carries is named by its identity key.
  report = integrity_report({governed("D-7", {"D-0005"}), governed("D-9", {"D-5"})}, U"", "L");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].ids.front(), "D-5");

  report = integrity_report({governed("D-10", {"D-11"}), governed("D-11", {"D-10"})}, U"", "L");
  ASSERT_EQ(kinds(report), Ids{"supersession-cycle"});
  EXPECT_TRUE(report[0].detail.starts_with("D-10, D-11 supersede each other in a cycle"));

  // D-3 in force reaches D-2 (lapsed) and D-1: nothing orphaned.
  EXPECT_TRUE(integrity_report({governed("D-1"), governed("D-2", {"D-1"}, "2020-01-01"), governed("D-3", {"D-2"})},
                               to_text(k_now), "L")
                  .empty());

  // D-2 lapsed in 2020, but D-1 stays superseded. Nothing in force reaches D-1, so it is reported
  // as orphaned instead of coming back into force.
  report = integrity_report({governed("D-1"), governed("D-2", {"D-1"}, "2020-01-01")}, to_text(k_now), "L");
  ASSERT_EQ(kinds(report), Ids{"orphaned-supersession"});
  EXPECT_EQ(report[0].detail,
            "D-1 was superseded, but the record that replaced it has since lapsed or fallen into a supersession cycle "
            "\u2014 so its replacement no longer holds, and nothing now carries the position it held. This is the "
            "silent vanishing the product exists to prevent, so it is named rather than dropped; whether the original "
            "still applies is yours to decide, not the product's, so it is withheld rather than revived. Re-affirm it "
            "with `brain:correct` if the original still applies, or record what holds now.");

  // Two orphans left by one lapsed successor share a single finding, whose wording turns plural.
  report = integrity_report({governed("D-1"), governed("D-4"), governed("D-2", {"D-1", "D-4"}, "2020-01-01")},
                            to_text(k_now), "L");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].ids, (Ids{"D-1", "D-4"}));
  EXPECT_TRUE(report[0].detail.starts_with("D-1, D-4 were superseded, but the record that replaced them have since"));
  EXPECT_NE(report[0].detail.find("Re-affirm them"), std::string::npos);

  // A governed retirement carries what it retires; one caught in a cycle carries nothing.
  RecordFields retire = governed("D-6", {"D-4"});
  retire.status = "retirement";
  EXPECT_TRUE(integrity_report({governed("D-4"), retire}, U"", "L").empty());
  RecordFields cyclic = retire;
  // D-6 now retires D-8, and D-8 retires D-6, so both sit in a cycle and D-4 loses the record that
  // carried it.
  cyclic.supersedes.push_back("D-8");
  RecordFields back = governed("D-8", {"D-6"});
  back.status = "retirement";
  report = integrity_report({governed("D-4"), cyclic, back}, U"", "L");
  EXPECT_EQ(kinds(report), (Ids{"supersession-cycle", "orphaned-supersession"}));
  // The cycle's own members are named by the cycle finding and not repeated as orphans.
  EXPECT_EQ(report.back().ids, Ids{"D-4"});
}

// A reached identity carries on through what its first record supersedes, whatever the later
// records of that identity say: so whether D-1 is orphaned turns on which record comes first.
TEST(SupersessionFindings, AReachedIdentityIsWalkedThroughItsFirstRecord) {
  // Replaces D-1 but ended in 2020, so it makes D-1 superseded without carrying it. In the first
  // two cases the answer then rests on whether the walk from D-3 gets to D-1.
  const RecordFields lapsed_successor = governed("D-4", {"D-1"}, "2020-01-01");
  struct Case {
    std::vector<RecordFields> records;
    Ids orphans;
  } cases[] = {
      // D-3 in force reaches D-2, whose first record (of two, so ambiguous) retires nothing.
      {{governed("D-1"), governed("D-2"), governed("D-02", {"D-1"}), governed("D-3", {"D-2"}), lapsed_successor},
       {"D-1"}},
      {{governed("D-1"), governed("D-02", {"D-1"}), governed("D-2"), governed("D-3", {"D-2"}), lapsed_successor}, {}},
      // Ids that are no decision id share one identity, nothing: Q-2 in force reaches it, and Q-1 is
      // its first record.
      {{governed("Q-1"), governed("D-1"), governed("Q-2", {"D-1"})}, {"D-1"}},
      {{governed("Q-2", {"D-1"}), governed("D-1"), governed("Q-1")}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(orphaned_supersessions(c.records, to_text(k_now)), c.orphans);
}

TEST(SupersessionFindings, ADeepChainNeedsNoRecursion) {
  std::vector<RecordFields> chain{governed("D-1")};
  // Each record supersedes the one before, so the walk from D-20000 has to go through 19999 links
  // to reach D-1. A search that recursed once per link could exhaust the stack.
  for (int i = 2; i <= 20000; ++i) chain.push_back(governed("D-" + std::to_string(i), {"D-" + std::to_string(i - 1)}));
  EXPECT_TRUE(orphaned_supersessions(chain, U"").empty());
  // Lets the oldest record supersede the newest, which closes the whole chain into one cycle. The
  // sentence names 12 of the 20000 ids, leaving 19988 to be counted.
  chain.front().supersedes.push_back("D-20000");
  const auto report = integrity_report(chain, U"", "L");
  ASSERT_EQ(kinds(report), Ids{"supersession-cycle"});
  EXPECT_EQ(report[0].ids.size(), 20000u);
  EXPECT_NE(report[0].detail.find(" and 19988 more supersede"), std::string::npos);
}

TEST(IntegrityReport, TextsSortByUtf16CodeUnits) {
  EXPECT_TRUE(utf16_less(U"D-1", U"D-10"));
  // Code units are compared one by one, not as numbers: "1" sorts before "9", so D-10 precedes
  // D-9.
  EXPECT_TRUE(utf16_less(U"D-10", U"D-9"));
  // U+1F600 is the pair D83D DE00, and D83D is below FF10. In UTF-8 its first byte F0 is above the
  // EF that starts U+FF10, so a plain byte comparison would give the opposite answer.
  EXPECT_TRUE(utf16_less(U"\U0001F600", U"\uFF10"));  // a surrogate pair sorts below U+E000 and above
  EXPECT_FALSE(utf16_less(U"\uFF10", U"\U0001F600"));
  // Over UTF-8 the order is the same, also where the characters' bytes sort the other way.
  const std::u32string_view texts[] = {U"",        U"D",        U"D-1",         U"D-10",        U"D-9",
                                       U"\u00e9",  U"a\u00e9b", U"a\u0800",     U"a\uD7FF",     U"a\uE000",
                                       U"a\uFF10", U"a\uFFFF",  U"a\U00010000", U"a\U0001F600", U"a\U0010FFFF"};
  // Compares all 225 ordered pairs of the 15 texts, including each text with itself, where neither
  // version may answer true.
  for (const auto a : texts)
    for (const auto b : texts)
      EXPECT_EQ(utf16_less(to_utf8(a), to_utf8(b)), utf16_less(a, b)) << to_utf8(a) << " < " << to_utf8(b);
}

}  // namespace
}  // namespace morvik::engine::ledger

namespace morvik::engine::ledger {
namespace {

// Cycles that close over one another: each names the members of the path from its target to the
// top of the search, whichever of them an earlier cycle already named, and nothing else.
TEST(SupersessionFindings, OverlappingCyclesNameEveryMemberOnce) {
  // In the first graph the path D-1, D-2, D-3 closes on D-1; then D-4, reached from D-3, closes on
  // D-2 and adds itself to members already named. In the second, D-1 and D-2 only lead into the
  // cycle and stay unnamed, and D-6 stands apart.
  struct Case {
    std::vector<std::pair<std::string_view, std::vector<std::string_view>>> graph;
    std::vector<std::string> cycle;
  } cases[] = {
      {{{"D-1", {"D-2"}}, {"D-2", {"D-3"}}, {"D-3", {"D-1", "D-4"}}, {"D-4", {"D-2"}}}, {"D-1", "D-2", "D-3", "D-4"}},
      {{{"D-1", {"D-2"}}, {"D-2", {"D-3"}}, {"D-3", {"D-4"}}, {"D-4", {"D-5"}}, {"D-5", {"D-3"}}, {"D-6", {}}},
       {"D-3", "D-4", "D-5"}},
      {{{"D-1", {"D-2", "D-6"}}, {"D-2", {"D-3", "D-4"}}, {"D-3", {"D-2"}}, {"D-4", {"D-1"}}, {"D-6", {}}},
       {"D-1", "D-2", "D-3", "D-4"}},
      // Reached only through a finished member, D-3 closes no cycle of its own in the search.
      {{{"D-1", {"D-2", "D-3"}}, {"D-2", {"D-1"}}, {"D-3", {"D-2"}}}, {"D-1", "D-2"}},
  };
  for (const Case& c : cases) {
    std::vector<RecordFields> records;
    for (const auto& [id, targets] : c.graph) records.push_back(governed(id, targets));
    const auto found = supersession_cycles(records);
    std::vector<std::string> ids;
    for (const std::string& id : found) ids.push_back(id);
    // Sorted so that only membership is compared, not the order in which the search found the ids.
    // The single-digit ids make byte order match the expected lists.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.cycle);
  }
  // Every record also naming an early one: many cycles close over a deep search, each walked once.
  std::vector<RecordFields> dense{governed("D-1", {"D-20000"})};
  // The links run from D-20000 down to D-1 and back to D-20000, and each record on the way also
  // names D-20000 directly, the last one naming itself. Rewalking the full path for every one of
  // these closings would take on the order of 200 million steps.
  for (int i = 2; i <= 20000; ++i) {
    const std::string previous = "D-" + std::to_string(i - 1);
    dense.push_back(governed("D-" + std::to_string(i), {previous, "D-20000"}));
  }
  EXPECT_EQ(supersession_cycles(dense).size(), 20000u);
}

}  // namespace
}  // namespace morvik::engine::ledger
