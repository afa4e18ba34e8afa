/*
 * Pins the exact wording and ranking of the headline, and the line shown for each kind of row.
 * Rows are built by hand from a passing one and then spoiled in one respect at a time, so a
 * changed result points to the field that caused it. The real claim gate runs in these tests,
 * which means a change to its texts or its evidence rules shows up here too.
 */
#include "engine/core/status/headline.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/status/check_lines.hpp"

namespace morvik::engine {
namespace {

// The base row passes: it applies, has no failing or flagged items, and its two extent numbers are
// equal, so the gate lets its all-clear through.
IntelCheck clean_row(std::uint64_t examined = 4) {
  IntelCheck row;
  row.applicable = true;
  row.examined = examined;
  row.extent = CheckExtent{examined, examined};
  return row;
}

// The row is taken by value, so the caller's row is left alone. Severity and grade are the parts
// that matter to the state; "attention" with "presence-only" is the pair treated as unverified.
IntelCheck with_install(IntelCheck row, std::string severity, std::string grade = "verified") {
  row.install_integrity = InstallIntegrityEvidence{"intact", std::move(grade), std::move(severity), "all files match"};
  return row;
}

// Each expected sentence puts the number of applicable rows in front of this.
const std::string k_p = " of brain:status's own checks ran and none failed, but";

TEST(Headline, NothingInScopeIsUncheckedNeverHealthy) {
  // The empty braces become an empty span, the smallest input the function accepts.
  const Headline none = compose_headline({});
  EXPECT_EQ(none.state, HealthState::unchecked);
  EXPECT_EQ(none.confidence, "unknown");
  EXPECT_EQ(none.summary,
            "Nothing has been checked yet \u2014 no document here is in scope for any check, so this is not a clean "
            "bill of health.");
  EXPECT_EQ(none.unavailable, 0u);
  EXPECT_EQ(none.certifications_withheld, 0u);

  // None of these rows applies, so the scope is empty even though two of them report being
  // unavailable. The count of 2 is still passed on, but it does not lift the state to attention.
  IntelCheck down;
  down.unavailable = true;
  IntelCheck idle;
  const std::vector<IntelCheck> rows = {down, idle, down};
  const Headline h = compose_headline(rows);
  EXPECT_EQ(h.state, HealthState::unchecked);
  EXPECT_EQ(h.unavailable, 2u);
}

TEST(Headline, FailuresOutrankEverything) {
  // The clean row beside it would allow a better state, so this shows that a single failing row
  // decides, and that the number shown is of things (2), not of rows (1).
  IntelCheck failing;  // not applicable, yet it judged something wrong
  failing.failing = 2;
  const std::vector<IntelCheck> two = {failing, clean_row()};
  const Headline h = compose_headline(two);
  EXPECT_EQ(h.state, HealthState::violated);
  EXPECT_EQ(h.confidence, "action-required");
  EXPECT_EQ(h.summary, "2 things to fix before you can rely on this brain.");

  failing.failing = 1;
  const std::vector<IntelCheck> one = {failing};
  EXPECT_EQ(compose_headline(one).summary, "1 thing to fix before you can rely on this brain.");

  // The state reads the counts; a stored "certified" does not hide a failure.
  IntelCheck stored = clean_row();
  // certification_word would answer certified for this row, so the headline has to get its failure
  // from the count.
  stored.certification = "certified";
  stored.failing = 3;
  const std::vector<IntelCheck> lying = {stored};
  EXPECT_EQ(compose_headline(lying).state, HealthState::violated);
}

TEST(Headline, GreenNeedsInstallEvidenceAndEveryCheckPassing) {
  // Six rows apply and all pass, but only one of them carries install evidence, which is enough
  // for the whole headline.
  std::vector<IntelCheck> rows(6, clean_row());
  rows[2] = with_install(rows[2], "clean");
  const Headline green = compose_headline(rows);
  EXPECT_EQ(green.state, HealthState::healthy);
  EXPECT_EQ(green.confidence, "green");
  EXPECT_EQ(green.summary, "All 6 of brain:status's own checks that apply to this brain ran and passed.");
  EXPECT_EQ(green.certifications_withheld, 0u);

  // With the evidence gone the counts are the same, so the state stays healthy. Only the sentence
  // is refused, and the refusal shows up as one withheld certification.
  rows[2].install_integrity.reset();
  const Headline refused = compose_headline(rows);
  EXPECT_EQ(refused.state, HealthState::healthy);
  EXPECT_EQ(refused.summary,
            "[Morvik withheld the green everything-passed headline: it requires evidence this command did not hold "
            "(installIntegrity.state, installIntegrity.severity). Treat this as UNKNOWN, not as a pass.]");
  // A fatal assertion, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(refused.certifications_withheld, 1u);
  EXPECT_TRUE(refused.certification_reasons[0].starts_with("the \"health.headline.clean\""));
}

TEST(Headline, AttentionSentencesNameWhatKeptItFromGreen) {
  {
    // The install is the only problem, so it becomes the main sentence and the separate install
    // clause is not added after it.
    std::vector<IntelCheck> rows(5, clean_row());
    rows[0] = with_install(rows[0], "attention", "presence-only");
    const Headline h = compose_headline(rows);
    EXPECT_EQ(h.state, HealthState::attention);
    EXPECT_EQ(h.confidence, "amber");
    EXPECT_EQ(h.summary,
              "5" + k_p +
                  " the Morvik files here could not be checked against an install manifest \u2014 so this is "
                  "not a clean bill of health.");
    EXPECT_EQ(h.certifications_withheld, 0u);
  }
  {
    // Three problems at once fix the order of the text: flagged count, unavailable count, the
    // row's own clause, then the install clause. The leading number is 2 because the unavailable
    // row does not apply.
    IntelCheck flagged = with_install(clean_row(), "attention", "presence-only");
    flagged.flagged = 2;
    flagged.headline_clause = "Two records lack a witness.";
    IntelCheck down;
    down.unavailable = true;
    const std::vector<IntelCheck> rows = {flagged, down, clean_row()};
    const Headline h = compose_headline(rows);
    EXPECT_EQ(h.state, HealthState::attention);
    EXPECT_EQ(h.summary, "2" + k_p +
                             " 2 things need attention, and 1 check could not run at all. Two records lack a witness. "
                             "The Morvik files here could not be checked against an install manifest, so nothing above "
                             "confirms they are the ones that were installed.");
    EXPECT_EQ(h.unavailable, 1u);
  }
  {
    // With nothing flagged and a verified install, the two unavailable checks take the main
    // sentence. Only one row applies, hence the leading 1.
    IntelCheck down;
    down.unavailable = true;
    const std::vector<IntelCheck> rows = {with_install(clean_row(), "clean"), down, down};
    EXPECT_EQ(compose_headline(rows).summary,
              "1" + k_p + " 2 could not run at all \u2014 so this is not a clean bill of health.");
  }
}

TEST(Headline, WithheldRowsCostByTheirSeverity) {
  // The counts and extent are all in order, so the flag alone withholds this row. Its severity is
  // set separately for each half of the test.
  IntelCheck withheld = clean_row();
  withheld.evidence_withheld = true;
  withheld.certification_reason = "its label names files it did not read";
  withheld.headline_clause = "One check could not vouch for its set.";

  // At this severity the row adds nothing to the failures, so the result is attention and the row
  // still counts among the 2 that ran.
  withheld.severity = "attention";
  const std::vector<IntelCheck> soft = {with_install(clean_row(), "clean"), withheld};
  const Headline a = compose_headline(soft);
  EXPECT_EQ(a.state, HealthState::attention);
  EXPECT_EQ(a.summary,
            "2" + k_p +
                " 1 certification was withheld \u2014 so this is not a clean bill of health. One check could "
                "not vouch for its set.");
  // The reason quotes the row's summary line, so this also checks that certification_reason
  // travels from the row through check_summary_line to the headline.
  ASSERT_EQ(a.certifications_withheld, 1u);
  EXPECT_EQ(
      a.certification_reasons[0],
      "the \"health.check.clean\" certification was withheld, so this command cannot represent this repository as "
      "clean. [Morvik withheld this check's all-clear verdict: its label names files it did not read. Treat this "
      "as UNKNOWN, not as a pass.]");

  // The same row now adds 1 to the failures, which gives "1 thing to fix" with no failing finding
  // anywhere. Its clause and its reason are kept.
  withheld.severity = "blocking";
  const std::vector<IntelCheck> hard = {with_install(clean_row(), "clean"), withheld};
  const Headline v = compose_headline(hard);
  EXPECT_EQ(v.state, HealthState::violated);
  EXPECT_EQ(v.summary, "1 thing to fix before you can rely on this brain. One check could not vouch for its set.");
  EXPECT_EQ(v.certifications_withheld, 1u);
}

TEST(Headline, JsonHasTheUniverseAndCountsInSortedKeyOrder) {
  const nlohmann::json j = headline_to_json(compose_headline({}));
  EXPECT_EQ(
      j.dump(),
      R"({"certificationReasons":[],"certificationsWithheld":0,"confidence":"unknown","state":"unchecked",)"
      R"("summary":"Nothing has been checked yet \u2014 no document here is in scope for any check, so this is not a clean bill of health.",)"
      R"("unavailable":0,"universe":{"ciGate":"brain:check","membersFrom":"the health model's own check rows \u2014 the checks this engine composes and grades",)"
      R"("name":"brain:status's own checks","notRun":"the five guards \u2014 brain:check runs them; this screen reports whether they are wired, and does not run them"}})"_json
          .dump());
}

TEST(CheckLines, EachRowStateHasItsLine) {
  // This row is changed step by step and never reset, so the order of the steps matters.
  IntelCheck row = clean_row(9);
  EXPECT_EQ(check_summary_line(row), "9 checked, all clear");
  EXPECT_EQ(certification_word(row), CheckCertification::certified);

  row.failing = 2;
  EXPECT_EQ(check_summary_line(row), "2 of 9 failing");
  // Fewer examined than failing drops the "of" part, since "2 of 1" would make no sense.
  row.examined = 1;
  EXPECT_EQ(check_summary_line(row), "2 failing");
  row.failing = 0;
  // Failing has to go back to 0 first, because it is tested before flagged. Examined is still 1,
  // so the total is left out again.
  row.flagged = 3;
  EXPECT_EQ(check_summary_line(row), "3 need attention");
  EXPECT_EQ(certification_word(row), CheckCertification::attention);

  // An extent that speaks for another set withholds the all-clear, once, not wrapped twice.
  IntelCheck narrow = clean_row(13);
  // Expected 13 but observed 12, so the gate itself refuses the sentence and check_summary_line
  // passes its bracket on as it is.
  narrow.extent = CheckExtent{13, 12};
  EXPECT_TRUE(check_summary_line(narrow).starts_with("[Morvik withheld this check's all-clear verdict: it speaks for"));
  EXPECT_EQ(certification_word(narrow), CheckCertification::withheld);

  // Here the gate would accept the sentence, and the row's own flag withholds it. No reason is
  // given, so the default one appears.
  IntelCheck declared = clean_row();
  declared.evidence_withheld = true;
  EXPECT_EQ(check_summary_line(declared),
            "[Morvik withheld this check's all-clear verdict: its own evidence does not support the claim its label "
            "makes. Treat this as UNKNOWN, not as a pass.]");

  IntelCheck idle;
  EXPECT_EQ(certification_word(idle), CheckCertification::not_applicable);
  EXPECT_EQ(check_summary_line(idle), "nothing to check yet");
  // The notes pile up from here without being cleared, which shows their rank: verified_note hides
  // empty_note, and unavailable hides both.
  idle.empty_note = "no intent documents";
  EXPECT_EQ(check_summary_line(idle), "nothing to check yet \u2014 no intent documents");
  idle.verified_note = "signatures match";
  EXPECT_EQ(check_summary_line(idle),
            "verified \u2014 signatures match. Reported separately from your brain's health checks: this verification "
            "never makes the brain healthy by itself");
  idle.unavailable = true;
  EXPECT_EQ(check_summary_line(idle), "COULD NOT RUN \u2014 this check is unavailable");
  EXPECT_EQ(certification_word(idle), CheckCertification::unavailable);
  // The row is still unavailable with no failures, yet the stored word is returned, since a
  // recognised word is taken before anything is derived.
  idle.certification = "failing";
  EXPECT_EQ(certification_word(idle), CheckCertification::failing);
}

}  // namespace
}  // namespace morvik::engine
