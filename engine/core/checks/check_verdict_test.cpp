/*
 * Pins how check_verdict turns a report into an outcome, a summary sentence, finding codes and an
 * optional error. Small helpers build the reports by hand, and a table runs them through the
 * grades the contract knows. The other two tests cover guards with a failed, missing or fractional
 * status, and reports whose grade is unknown. Sentences and name order are compared exactly, so
 * rewording a summary breaks these tests.
 */
#include "engine/core/checks/check_verdict.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/base/results.hpp"

namespace morvik::engine {
namespace {

using Json = nlohmann::json;

// A null status leaves the key out, so the report looks like one whose guard gave no status, not
// one holding an explicit null.
Json guard(const std::string& command, Json status, const std::string& severity) {
  Json g = {{"command", command}, {"severity", severity}};
  if (!status.is_null()) g["status"] = status;
  return g;
}

// With five passing guards, a case's grade can come only from the report's own severity or from
// the install entry.
Json five_clean() {
  Json guards = Json::array();
  for (const char* name : {"a", "b", "c", "d", "e"}) guards.push_back(guard(name, 0, "clean"));
  return guards;
}

std::string summary_of(const Json& report) { return check_verdict(report).summary; }

TEST(CheckVerdict, OutcomeAndSummaryFollowTheReportsGrade) {
  const Json other = {{"state", "other-release"}, {"detail", "tools/brain/ holds another release."}};
  struct Case {
    const char* name;
    Json report;
    EngineOutcome outcome;
    const char* summary;
    std::vector<std::string> codes;
  };
  // The last two cases belong together: under a blocking grade the unrun x goes unnamed and the
  // outcome stays Blocking, while under a clean grade it turns the outcome into CouldNotRun. There
  // y is named too, although its status is 0, because its severity word "warning" is not accepted.
  const std::vector<Case> cases = {
      {"clean",
       {{"severity", "clean"}, {"guards", five_clean()}},
       EngineOutcome::Clean,
       "Every brain:check guard ran and passed.",
       {}},
      {"note with another release",
       {{"severity", "note"}, {"guards", five_clean()}, {"installRelease", other}},
       EngineOutcome::Note,
       "Every brain:check guard ran and passed, with notes.",
       {"install-other-release"}},
      {"two at attention",
       {{"severity", "attention"},
        {"guards", {guard("s", 2, "attention"), guard("k", 0, "clean"), guard("r", 2, "attention")}}},
       EngineOutcome::Attention,
       "brain:check passed; 2 need attention: s, r.",
       {"guard-s", "guard-r"}},
      {"attention from the install only",
       {{"severity", "attention"}, {"guards", five_clean()}, {"installRelease", other}},
       EngineOutcome::Attention,
       "brain:check passed; 1 need attention: the install (another release of the brain's Node engines).",
       {"install-other-release"}},
      {"attention with nothing named",
       {{"severity", "attention"}},
       EngineOutcome::Attention,
       "brain:check passed; the install in tools/brain/ needs attention (see the report).",
       {}},
      {"blocking without a guard at blocking",
       {{"severity", "blocking"}, {"guards", "not a list"}},
       EngineOutcome::Blocking,
       "brain:check did not pass; blocking: the install in tools/brain/ (see the report).",
       {}},
      {"an unrun guard in a blocking report",
       {{"severity", "blocking"}, {"guards", {guard("x", 3, "clean"), guard("r", 1, "blocking")}}},
       EngineOutcome::Blocking,
       "brain:check did not pass; blocking: r.",
       {"guard-r"}},
      {"an unrun guard in a clean report",
       {{"severity", "clean"}, {"guards", {guard("a", 0, "clean"), guard("x", -1, "clean"), guard("y", 0, "warning")}}},
       EngineOutcome::CouldNotRun,
       "brain:check could not run every guard: x, y.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OperationOutcome a = check_verdict(c.report);
    EXPECT_EQ(a.outcome, c.outcome);
    EXPECT_EQ(a.summary, c.summary);
    // Findings follow the order of the report's guards: s, k, r with k clean gives guard-s, then
    // guard-r.
    std::vector<std::string> codes;
    for (const EngineFinding& f : a.findings) codes.push_back(f.code);
    EXPECT_EQ(codes, c.codes);
    ASSERT_TRUE(a.result);
    // The kept copy must equal the input even where a field was mistyped, as with "guards" holding
    // a string.
    EXPECT_EQ(std::get<CheckResult>(*a.result).detail.get(), c.report);
    // A blocking answer is a completed check, so it carries no error; only CouldNotRun does.
    EXPECT_EQ(a.error.has_value(), c.outcome == EngineOutcome::CouldNotRun);
  }
}

TEST(CheckVerdict, AGuardThatCouldNotRunIsNeverReadAsClean) {
  // Status 3 overrides the word "clean", while a missing status leaves the decision to the word.
  const OperationOutcome a = check_verdict(
      {{"severity", "clean"},
       {"guards",
        {guard("bad", 3, "clean"),
         guard("nostatus", nullptr, "blocking"),
         guard("fraction", 2.0, "attention"),
         {{"command", "counts"}, {"status", 0}, {"severity", "clean"}, {"skipped", 4}, {"coverageLost", -1}}}}});
  // One unrun guard still leaves a full result to read, unlike an unknown grade, which leaves
  // none.
  const auto& r = std::get<CheckResult>(*a.result);
  ASSERT_EQ(r.guards.size(), 4U);
  EXPECT_EQ(r.guards[0].verdict, GuardVerdict::CouldNotRun);
  EXPECT_EQ(r.guards[1].verdict, GuardVerdict::Blocking);
  EXPECT_EQ(r.guards[2].verdict, GuardVerdict::Attention);  // a fractional status is no status: the word decides
  EXPECT_EQ(r.guards[3].skipped, 4U);
  // A negative count reads as absent, not as zero or a huge unsigned number.
  EXPECT_FALSE(r.guards[3].coverage_lost);
  EXPECT_EQ(a.outcome, EngineOutcome::CouldNotRun);
  ASSERT_TRUE(a.error);
  EXPECT_EQ(a.error->kind, EngineErrorKind::GuardFailed);
  EXPECT_EQ(a.error->message, "brain:check could not run every guard: bad.");
  EXPECT_EQ(a.error->detail, "bad");
  EXPECT_EQ(r.blocking, std::vector<std::string>{"nostatus"});
  // The unrun guard gets no finding; the others do.
  ASSERT_EQ(a.findings.size(), 2U);
  EXPECT_EQ(a.findings[0].message, "nostatus reported blocking findings.");
  EXPECT_EQ(a.findings[1].severity, FindingSeverity::Attention);
}

TEST(CheckVerdict, AnUnknownGradeClaimsNothingWasVerified) {
  // Grades match by exact spelling, so "Blocking" is unknown, and five clean guards do not make up
  // for a missing grade.
  for (const Json& report : {Json{{"severity", "Blocking"}}, Json{{"severity", "warning"}}, Json{{"severity", ""}},
                             Json{{"guards", five_clean()}}, Json("clean"), Json()}) {
    SCOPED_TRACE(report.dump());
    const OperationOutcome a = check_verdict(report);
    EXPECT_EQ(a.outcome, EngineOutcome::CouldNotRun);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->kind, EngineErrorKind::UnparseableOutput);
    EXPECT_EQ(a.summary, "brain:check reported a verdict this contract does not know.");
    EXPECT_FALSE(a.result);
    EXPECT_TRUE(a.findings.empty());
  }
  // The reverse holds as well: a known grade is enough without a guard list.
  EXPECT_EQ(summary_of({{"severity", "clean"}}), "Every brain:check guard ran and passed.");
}

}  // namespace
}  // namespace morvik::engine
