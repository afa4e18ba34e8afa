/*
 * Feeds hand-built pairs of envelopes to compare_answers and checks the findings, outcome and exit
 * code that come back, without running either engine. The helpers build an envelope with a fixed
 * summary and no findings, and reduce an answer to its finding messages in order. Expected
 * messages are matched as exact text, so a change of wording or of line order in the comparison
 * has to be made here too. The last test checks same_json_value directly.
 */
#include "engine/core/front/compare.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace morvik::engine {
namespace {

Envelope answer(EngineOperation operation, EngineOutcome outcome, std::optional<OperationResult> result,
                std::optional<EngineError> error = std::nullopt) {
  // Each envelope gets the same summary, so two answers differ only in the outcome, result or
  // error a test passes, or in what it changes afterwards.
  return new_envelope(operation, outcome, "summary", {}, {}, std::move(result), {}, std::move(error), 1);
}

// The total is passed apart from the ids, so a test can make the counts and the list differ
// independently.
DecisionsResult decisions(std::initializer_list<const char*> ids, std::uint64_t total) {
  DecisionsResult r;
  for (const char* id : ids) r.decisions.push_back({.id = id});
  r.counts.total = total;
  return r;
}

std::vector<std::string> messages(const Envelope& e) {
  std::vector<std::string> out;
  for (const auto& f : e.findings) out.push_back(f.message);
  return out;
}

TEST(CompareMode, MatchingAnswersAreSaidToMatchAndACleanOneBecomesANote) {
  const auto matched = compare_answers(EngineOperation::EngineIdentity,
                                       answer(EngineOperation::EngineIdentity, EngineOutcome::Clean, IdentityResult{}),
                                       answer(EngineOperation::EngineIdentity, EngineOutcome::Clean, IdentityResult{}));
  // Both answers came in Clean. Neither has decisions, so equal outcomes and no errors make the
  // match, and the match finding lifts Clean to Note, which still exits with 0.
  EXPECT_EQ(matched.outcome, EngineOutcome::Note);
  EXPECT_EQ(matched.exit, 0);
  ASSERT_EQ(matched.findings.size(), 1u);
  EXPECT_EQ(matched.findings[0].code, "parity-matched");
  EXPECT_EQ(matched.findings[0].severity, FindingSeverity::Note);
  EXPECT_EQ(matched.findings[0].source, "compare");
  EXPECT_EQ(matched.findings[0].message, "The native decisions read matched the oracle exactly.");
}

TEST(CompareMode, DecisionDifferencesAreListedCountsFirstThenItemsThenLength) {
  auto oracle = answer(EngineOperation::BrainDecisions, EngineOutcome::Clean, decisions({"D-1", "D-2", "D-3"}, 3));
  auto native = answer(EngineOperation::BrainDecisions, EngineOutcome::Clean, decisions({"D-1", "D-9"}, 2));
  // Totals 3 and 2 give the counts line. Position 0 holds D-1 on both sides and gives none,
  // position 1 pairs D-2 with D-9, and D-3 has no partner, so it shows only in the length line.
  const auto out = compare_answers(EngineOperation::BrainDecisions, oracle, native);
  // Members print in alphabetical order because nlohmann::json keeps objects sorted by key, not in
  // the order the fields are declared.
  EXPECT_EQ(
      messages(out),
      (std::vector<std::string>{
          R"(counts: oracle {"inForce":0,"lapsed":0,"notBinding":0,"proposed":0,"retired":0,"retirements":0,"superseded":0,"total":3} native {"inForce":0,"lapsed":0,"notBinding":0,"proposed":0,"retired":0,"retirements":0,"superseded":0,"total":2})",
          R"(decision 1: oracle "D-2" native "D-9")", "3 decisions from the oracle, 2 natively"}));
  EXPECT_EQ(out.outcome, EngineOutcome::Attention);
  // The exit code follows the outcome raised from Clean to Attention.
  EXPECT_EQ(out.exit, 2);
  EXPECT_EQ(out.summary, "3 difference(s) between the native decisions read and the oracle.");

  // A worse native outcome is never lowered by the comparison.
  native.outcome = EngineOutcome::Blocking;
  // Only the outcome field was set by hand, so the exit code of 1 depends on the comparison
  // working it out again from Blocking.
  EXPECT_EQ(compare_answers(EngineOperation::BrainDecisions, oracle, native).exit, 1);
}

TEST(CompareMode, AnswersWithoutDecisionsAreComparedByOutcomeAndErrorKind) {
  const auto failed = answer(EngineOperation::EngineIdentity, EngineOutcome::CouldNotRun, std::nullopt,
                             EngineError{.kind = EngineErrorKind::EngineUnavailable, .message = "m"});
  const auto clean = answer(EngineOperation::EngineIdentity, EngineOutcome::Clean, IdentityResult{});
  // An identity request takes the path for decisions; with none on either side the line names the
  // outcomes.
  EXPECT_EQ(messages(compare_answers(EngineOperation::EngineIdentity, failed, clean)),
            std::vector<std::string>{"outcomes differ: oracle CouldNotRun, native Clean"});
  // Same outcome and same error kind: a match, though the messages differ.
  auto other = failed;
  other.error->message = "other";
  // Neither side has a result, so the check comparison ends after the outcome and error kind,
  // before looking at verdict or guards.
  const auto both_failed = compare_answers(EngineOperation::CheckBrain, failed, other);
  EXPECT_EQ(both_failed.findings[0].code, "parity-matched");
  // A match turns only Clean into Note, so two failures that agree still report CouldNotRun.
  EXPECT_EQ(both_failed.outcome, EngineOutcome::CouldNotRun);
  // Decisions on one side only.
  const auto one_sided = compare_answers(
      EngineOperation::BrainDecisions, answer(EngineOperation::BrainDecisions, EngineOutcome::Clean, decisions({}, 0)),
      answer(EngineOperation::BrainDecisions, EngineOutcome::Clean, std::nullopt));
  // An empty list of decisions is not the same as no result. The line appears although both
  // outcomes are Clean, because only the oracle holds a decisions member.
  EXPECT_EQ(messages(one_sided), std::vector<std::string>{"outcomes differ: oracle Clean, native Clean"});
}

// Two checks that agree on the outcome still differ when a guard, the verdict or the problems
// listed differ; the report each engine keeps of itself is not compared.
TEST(CompareMode, ChecksAreComparedByVerdictGuardsAndProblemsToo) {
  // Builds a check whose detail is the same each time and whose attention list stays at its
  // default, so only the three arguments can cause a difference.
  const auto check = [](CheckLevel verdict, std::vector<GuardResult> guards, std::vector<std::string> blocking) {
    CheckResult r{.verdict = verdict, .guards = std::move(guards), .blocking = std::move(blocking)};
    r.detail = FreeValue(nlohmann::json{{"engine", "one"}});
    return r;
  };
  const GuardResult clean{.guard = "brain:check:record", .verdict = GuardVerdict::Clean};
  const GuardResult blocking{.guard = "brain:check:record", .verdict = GuardVerdict::Blocking};
  // Stands first in the guard lists on both sides, so position 0 gives no line and the differences
  // start at guard 1.
  const GuardResult structure{.guard = "brain:check:structure", .verdict = GuardVerdict::Blocking, .skipped = 2};
  const auto oracle = answer(EngineOperation::CheckBrain, EngineOutcome::Blocking,
                             check(CheckLevel::Blocking, {structure, clean}, {"brain:check:structure"}));
  auto native =
      answer(EngineOperation::CheckBrain, EngineOutcome::Blocking,
             check(CheckLevel::Blocking, {structure, blocking}, {"brain:check:structure", "brain:check:record"}));
  const auto out = compare_answers(EngineOperation::CheckBrain, oracle, native);
  // The verdicts and envelope outcomes agree, so the only lines are for guard 1 and the blocking
  // list. Unset optional fields of a guard print as null.
  EXPECT_EQ(
      messages(out),
      (std::vector<std::string>{
          R"(guard 1: oracle {"coverageLost":null,"guard":"brain:check:record","skipped":null,"verdict":"clean"} native {"coverageLost":null,"guard":"brain:check:record","skipped":null,"verdict":"blocking"})",
          R"(blocking: oracle ["brain:check:structure"] native ["brain:check:structure","brain:check:record"])"}));
  EXPECT_EQ(out.findings[0].code, "parity-difference");
  // Blocking outranks the Attention that a difference asks for, so the exit code stays 1.
  EXPECT_EQ(out.exit, 1);

  // A guard missing on one side and another verdict; a report that differs alone is a match.
  native.result = check(CheckLevel::Attention, {structure}, {"brain:check:structure"});
  // Only position 0 exists on both sides and it is equal, so the missing guard shows in the length
  // line alone. The envelope outcomes are still both Blocking, which is why no outcomes line comes
  // first.
  EXPECT_EQ(messages(compare_answers(EngineOperation::CheckBrain, oracle, native)),
            (std::vector<std::string>{R"(verdict: oracle "blocking" native "attention")",
                                      "2 guards from the oracle, 1 natively"}));
  // Repeats the oracle's verdict, guards and blocking list, leaving detail as the one thing that
  // differs.
  auto other = check(CheckLevel::Blocking, {structure, clean}, {"brain:check:structure"});
  other.detail = FreeValue(nlohmann::json{{"engine", "two"}});
  native.result = other;
  EXPECT_EQ(compare_answers(EngineOperation::CheckBrain, oracle, native).findings.back().code, "parity-matched");
}

TEST(CompareMode, StatusAnswersAreTheOraclesWithTheComparisonAdded) {
  const auto oracle = answer(EngineOperation::BrainStatus, EngineOutcome::Clean, StatusResult{.summary = "s"});
  const auto unsupported = answer(EngineOperation::BrainStatus, EngineOutcome::CouldNotRun, std::nullopt,
                                  EngineError{.kind = EngineErrorKind::UnsupportedOperation, .message = "not yet"});
  const auto not_compared = compare_answers(EngineOperation::BrainStatus, oracle, unsupported);
  // The native CouldNotRun does not reach the answer: an unsupported operation leaves the oracle's
  // outcome as it was.
  EXPECT_EQ(not_compared.outcome, EngineOutcome::Clean);
  ASSERT_EQ(not_compared.findings.size(), 1u);
  EXPECT_EQ(not_compared.findings[0].code, "parity-not-compared");
  EXPECT_EQ(not_compared.findings[0].message, "not yet");

  const auto same = compare_answers(EngineOperation::BrainStatus, oracle, oracle);
  // A matching status stays Clean, unlike the other operations, where a match turns Clean into
  // Note.
  EXPECT_EQ(same.outcome, EngineOutcome::Clean);
  EXPECT_EQ(messages(same),
            std::vector<std::string>{"Native status matched the oracle: outcome, summary, result and findings."});

  // The report behind the claims is each engine's own; the claims are what is compared.
  auto kit = oracle;
  std::get<StatusResult>(*kit.result).detail = FreeValue(nlohmann::json{{"engine", "kit"}});
  EXPECT_EQ(messages(compare_answers(EngineOperation::BrainStatus, kit, oracle)),
            std::vector<std::string>{"Native status matched the oracle: outcome, summary, result and findings."});
  auto other = kit;
  std::get<StatusResult>(*other.result).documents_scanned = 2;
  // One changed field of the result is enough. The oracle had no findings of its own, so index 0
  // is the first one the comparison added.
  EXPECT_EQ(compare_answers(EngineOperation::BrainStatus, other, oracle).findings[0].code, "parity-difference");

  auto flagged = oracle;
  // The source "identity" is what the comparison looks for; it makes the native Clean count as
  // Attention while this oracle is still Clean.
  flagged.findings.push_back({.code = "engine-identity-unavailable", .message = "i", .source = "identity"});
  const auto raised = compare_answers(EngineOperation::BrainStatus, flagged, oracle);
  EXPECT_EQ(raised.outcome, EngineOutcome::Attention);
  // Index 0 is the identity finding already there, so the comparison's own lines start at 1. More
  // than one may follow, hence the lower bound.
  ASSERT_GE(raised.findings.size(), 2u);
  EXPECT_EQ(raised.findings[1].message, R"(outcome: oracle "clean" native "attention")");
}

TEST(CompareMode, ValuesAreTheSameOnlyWithTheSameKindOfNumber) {
  using J = nlohmann::json;
  // Member order is ignored, while the array inside must match item by item.
  EXPECT_TRUE(same_json_value(J::parse(R"({"a":[1,"x"],"b":null})"), J::parse(R"({"b":null,"a":[1,"x"]})")));
  // The library's == would call these two equal, so this fails if the check of kinds is dropped.
  EXPECT_FALSE(same_json_value(J(1u), J(1.0)));
  // A whole number that is not negative parses as unsigned, so a signed 1 set in code also differs
  // from a parsed 1.
  EXPECT_FALSE(same_json_value(J(std::int64_t{1}), J(std::uint64_t{1})));
  EXPECT_FALSE(same_json_value(J::parse("[1,2]"), J::parse("[2,1]")));
  // Each member of the first object is in the second, so only the size check tells them apart.
  EXPECT_FALSE(same_json_value(J::parse(R"({"a":1})"), J::parse(R"({"a":1,"b":1})")));
}

}  // namespace
}  // namespace morvik::engine
