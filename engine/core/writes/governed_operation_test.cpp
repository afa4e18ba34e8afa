/*
 * Drives a ledger through its calling order of open, plan, record, check and summarise, and pins
 * the resulting words, error texts and sentences. A small builder makes write results from bare
 * state words, so cases differ in the state alone. One table reduces lists of row verdicts to an
 * outcome, while a longer scenario keeps a single ledger, so its later assertions depend on rows
 * planned earlier. The remaining tests need no ledger: they turn write results straight into
 * report entries and narration sentences.
 */
#include "engine/core/writes/governed_operation.hpp"

#include <gtest/gtest.h>

namespace morvik::engine::governed {
namespace {

// The target is AGENTS.md whichever row the result is recorded against, so the ledger has to find
// the row by the name passed beside it. With no facts given, before and after become default
// evidence.
GovernedWriteResult write_in(std::string_view state) {
  return governed_write_result({.target = "AGENTS.md", .custody = "managed", .write_class = "surface"}, state, {});
}

RowPlan write_plan(std::string target) { return RowPlan{.target = std::move(target), .planned = "write"}; }

TEST(GovernedOperation, PlansAreRowsAndRowsReduceToOneOutcome) {
  Ledger empty = open_ledger("op", "cmd", "apply", "json");
  ASSERT_TRUE(check_governed_operation_verdicts(empty));
  const OperationOutcome none = summarize_governed_write(empty);
  EXPECT_EQ(none.state, "unchanged");
  EXPECT_EQ(none.consequence, "clean");
  EXPECT_EQ(none.targets, 0u);
  // Opened in a mode other than "apply" and summarised with no verdict check, an empty ledger
  // reads "planned" where the one above reads "unchanged".
  EXPECT_EQ(summarize_governed_write(open_ledger("op", "cmd", "dry", "x")).state, "planned");

  struct Case {
    std::vector<std::string> verdicts;  // one row each, written through a state or planned with a rest verdict
    std::string state;
  };
  // A written row beside a refused one gives "partial", but beside a skipped one it still gives
  // "applied". With nothing written, a failure outweighs a refusal, so {"failed", "refused"} is
  // "failed".
  for (const Case& c : std::initializer_list<Case>{{{"written", "refused"}, "partial"},
                                                   {{"failed", "refused"}, "failed"},
                                                   {{"refused"}, "refused"},
                                                   {{"unchanged", "preserved"}, "unchanged"},
                                                   {{"written", "skipped"}, "applied"}}) {
    Ledger ledger = open_ledger("op", "cmd", "apply", "json");
    int i = 0;
    for (const std::string& verdict : c.verdicts) {
      const std::string target = "t" + std::to_string(i++);
      // These two verdicts come from a recorded attempt: "verified" earns "written" and
      // "write-failed" earns "failed". The plan alone settles the others, which is why the check
      // below passes without an attempt for them.
      if (verdict == "written" || verdict == "failed") {
        ASSERT_TRUE(plan_governed_operation(ledger, write_plan(target)));
        ASSERT_TRUE(record_write_attempt(ledger, target, write_in(verdict == "written" ? "verified" : "write-failed")));
      } else if (verdict == "refused") {
        ASSERT_TRUE(plan_governed_operation(ledger, RowPlan{.target = target, .planned = "refuse"}));
      } else {
        ASSERT_TRUE(plan_governed_operation(ledger, RowPlan{.target = target, .rest_verdict = verdict}));
      }
    }
    ASSERT_TRUE(check_governed_operation_verdicts(ledger));
    EXPECT_EQ(summarize_governed_write(ledger).state, c.state) << ::testing::PrintToString(c.verdicts);
  }
}

TEST(GovernedOperation, VerdictsOfWritesAndTheFaultsOfTheCallingOrder) {
  // "partial" earns "unresolved" and not "failed", since the file was changed but the result is
  // not the intended one. The invented word falls to "failed", so it does not pass as a success.
  for (const auto& [state, verdict] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"verified", "written"},
                                                                            {"replacement-failed", "failed"},
                                                                            {"completed", "failed"},
                                                                            {"partial", "unresolved"},
                                                                            {"unchanged", "unchanged"},
                                                                            {"write-refused", "refused"},
                                                                            {"made-up", "failed"}}) {
    EXPECT_EQ(verdict_of_write_state(state), verdict) << state;
  }

  // This ledger serves the rest of the test. The rejected plans for a second "a" and for "d" add
  // no row, so the rows end up as a, b, c and index 1 below is b.
  Ledger ledger = open_ledger("op", "cmd", "apply", "json", nlohmann::json{{"asked", 1}});
  // One precondition that does not hold turns a planned write into a refusal, and its detail
  // becomes the row's reason.
  const auto refused = plan_governed_operation(
      ledger, RowPlan{.target = "a",
                      .preconditions = {{"inside", true, {}}, {"readable", false, "cannot read a"}},
                      .planned = "write"});
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)->planned, "refuse");
  EXPECT_EQ((*refused)->reason, "cannot read a");
  EXPECT_EQ(plan_governed_operation(ledger, write_plan("a")).error(),
            "governed-operation: target a planned twice \u2014 one target owns one row");
  EXPECT_EQ(plan_governed_operation(ledger, RowPlan{.target = "d", .rest_verdict = "done"}).error(),
            "governed-operation: d planned with an undeclared verdict \"done\"");
  EXPECT_EQ(record_write_attempt(ledger, "z", std::nullopt).error(),
            "governed-operation: an attempt was recorded for z, which the plan never named");
  EXPECT_EQ(record_write_attempt(ledger, "a", std::nullopt).error(),
            "governed-operation: a was written although the plan did not authorise a write");

  ASSERT_TRUE(plan_governed_operation(ledger, write_plan("b")));
  ASSERT_TRUE(plan_governed_operation(ledger, write_plan("c")));
  // The state "verified" alone would earn "written"; the failed postcondition lowers the row to
  // "unresolved" and its problem text ends the reason.
  ASSERT_TRUE(record_write_attempt(ledger, "b", write_in("verified"), PostconditionResult{false, "block missing"}));
  EXPECT_EQ(record_write_attempt(ledger, "b", write_in("verified")).error(),
            "governed-operation: b was attempted twice \u2014 one target, one attempt");
  // Still the verdict of the first attempt: the rejected second one, which carried no
  // postcondition, did not overwrite it.
  EXPECT_EQ(ledger.rows[1].verdict, "unresolved");
  EXPECT_EQ(ledger.rows[1].reason,
            "the write landed but did not establish what it was meant to establish \u2014 block missing");
  // Row a is settled by its refusal and b by its attempt, so c is the one left open.
  EXPECT_EQ(check_governed_operation_verdicts(ledger).error(),
            "governed-operation: c was planned for writing and neither attempted nor settled");
  // A copy, so the mode change stays out of the ledger used below. In preview the open write for c
  // is accepted without an attempt.
  Ledger preview = ledger;
  preview.mode = "preview";
  EXPECT_TRUE(check_governed_operation_verdicts(preview));

  ASSERT_TRUE(record_write_attempt(ledger, "c", write_in("verified")));
  ledger.request_refusals.push_back({{"reason", "no"}});
  ASSERT_TRUE(check_governed_operation_verdicts(ledger));
  const OperationOutcome outcome = summarize_governed_write(ledger);
  EXPECT_EQ(outcome.state, "partial");
  EXPECT_EQ(outcome.consequence, "blocking");
  const nlohmann::json projection = machine_projection(ledger, outcome);
  // Each set has a count even when it is empty. Only c counts as written, because b's landed write
  // is filed under "unresolved".
  EXPECT_EQ(projection["counts"].size(), 11u);
  EXPECT_EQ(projection["counts"]["written"], 1);
  EXPECT_EQ(projection["sets"]["unresolved"], nlohmann::json::array({"b"}));
  EXPECT_EQ(projection["targets"][1]["write"]["state"], "verified");
  EXPECT_EQ(projection["request"], (nlohmann::json{{"asked", 1}}));
}

TEST(GovernedOperation, EachWriteHasOneReportEntry) {
  struct Case {
    std::optional<std::string> state;  // none: the run produced no result
    std::string outcome;
    bool attempted;
    std::optional<std::string> refusal;
  };
  // An undeclared state is reported as a failed attempt, yet it shares the unfinished sentence
  // with "planned": governed_write_result marks it as not terminal.
  const std::vector<Case> cases{
      {std::nullopt, "failed", true,
       "Morvik cannot say what happened to the stamp, because this run produced no result for it."},
      {"verified", "succeeded", true, std::nullopt},
      {"unchanged", "not-attempted", false, std::nullopt},
      {"planned", "pending", false,
       "Morvik has not finished working on the stamp, so it cannot yet say what happened to it."},
      {"bogus", "failed", true,
       "Morvik has not finished working on the stamp, so it cannot yet say what happened to it."},
  };
  for (const Case& c : cases) {
    const std::optional<GovernedWriteResult> write = c.state ? std::optional(write_in(*c.state)) : std::nullopt;
    const WriteEffect e = governed_write_file_report(write, std::string("the stamp"));
    EXPECT_EQ(e.outcome, c.outcome) << c.state.value_or("none");
    EXPECT_EQ(e.attempted, c.attempted) << c.state.value_or("none");
    EXPECT_EQ(e.refusal, c.refusal) << c.state.value_or("none");
    // The label changes the sentence, while the entry's target comes from the result. The bytes
    // are present for any result, since governed_write_result fills in default evidence when no
    // facts are given.
    EXPECT_EQ(e.target, c.state ? std::optional<std::string>("AGENTS.md") : std::nullopt);
    EXPECT_EQ(e.bytes_before.has_value(), c.state.has_value());
  }
  // A write that did not hold names what happened, in the sentence of its state.
  const WriteEffect rolled = governed_write_file_report(write_in("rolled-back"), std::nullopt);
  EXPECT_EQ(rolled.outcome, "failed");
  ASSERT_TRUE(rolled.refusal);
  EXPECT_EQ(*rolled.refusal, write_outcome_sentence(write_in("rolled-back"), std::nullopt));
  EXPECT_EQ(*rolled.refusal, "Morvik's change to AGENTS.md did not hold and AGENTS.md was put back exactly as it was.");
}

// Each finished state has one sentence naming the file; a detail follows it after one space, and a
// state the write table does not declare is a fault of the product's own.
TEST(GovernedOperation, EachFinishedWriteIsToldInTheSentenceOfItsState) {
  struct Case {
    std::string state;
    std::string sentence;  // of a write of docs/notes.md without a detail
  };
  const std::vector<Case> cases{
      {"unsupported-encoding", "Morvik did not modify notes.md because its encoding could not be preserved safely."},
      {"unchanged", "Morvik left notes.md exactly as it was \u2014 it already holds what this run would have written."},
      {"write-refused", "Morvik did not write to notes.md."},
      {"write-failed", "Morvik could not prepare its change to notes.md, so notes.md is unchanged."},
      {"replacement-failed",
       "Morvik prepared its change to notes.md and could not apply it, so notes.md is unchanged."},
      {"concurrent-change",
       "Morvik did not change notes.md: it changed on disk while this run was working, so this run's edit was built "
       "from bytes that are no longer there."},
      {"verified", "Morvik updated notes.md and read it back to confirm the result."},
      {"rolled-back", "Morvik's change to notes.md did not hold and notes.md was put back exactly as it was."},
      {"partial", "Morvik changed notes.md and the result is not what it intended. Please check this file."},
  };
  for (const Case& c : cases) {
    GovernedWriteResult write = write_in(c.state);
    // A directory in the target shows that the sentence uses the last path part alone:
    // docs/notes.md is told as notes.md.
    write.target = "docs/notes.md";
    EXPECT_EQ(write_outcome_sentence(write, std::nullopt), c.sentence) << c.state;
    write.detail = "";
    EXPECT_EQ(write_outcome_sentence(write, std::nullopt), c.sentence) << c.state;
  }
  GovernedWriteResult refused = write_in("write-refused");
  // Backslashes separate path parts too and a trailing one is ignored, so this target is told as
  // deep.
  refused.target = "docs\\deep\\";
  refused.detail = "the target is read-only (EPERM).";
  EXPECT_EQ(write_outcome_sentence(refused, std::nullopt),
            "Morvik did not write to deep. the target is read-only (EPERM).");
  EXPECT_EQ(write_outcome_sentence(refused, std::string("the stamp")),
            "Morvik did not write to the stamp. the target is read-only (EPERM).");
  EXPECT_EQ(write_outcome_sentence(write_in("verified"), std::string("Claude Code")),
            "Morvik updated Claude Code and read it back to confirm the result.");
}

}  // namespace
}  // namespace morvik::engine::governed
