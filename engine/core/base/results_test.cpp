/*
 * Checks the JSON forms of operation results against each other and against exact text. `written`
 * and `written_free` render a value with the answer style, `key_order` reads back the order of the
 * top-level keys, and `one_of_each_kind` supplies samples for the test that compares the written
 * form with the value form. The remaining tests pin what that comparison cannot see, such as key
 * order and the spelling of numbers.
 */
#include "engine/core/base/results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace morvik::engine {
namespace {

std::string written(const OperationResult& result) {
  json::Writer layout(answer_json_style());
  write_operation_result(layout, result);
  // A non-fatal check, as gtest's fatal ones need a function that returns void.
  EXPECT_FALSE(layout.failure().has_value());
  return layout.take();
}

std::string written_free(const nlohmann::json& value) {
  json::Writer layout(answer_json_style());
  write_free_value(layout, value);
  return layout.take();
}

std::vector<std::string> key_order(const std::string& text) {
  // `ordered_json` keeps the members in the order of the text; plain `json` would sort them and
  // hide a wrong order. Nested keys are not looked at.
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  return keys;
}

// One result of every kind, with its optional parts both filled and left empty somewhere.
std::vector<OperationResult> one_of_each_kind() {
  // The outer braces become an object because their items are pairs that start with a string; the
  // inner `{1.5, -2, "x"}` starts with a number and becomes an array.
  const nlohmann::json detail = {{"b", 1}, {"a", {1.5, -2, "x"}}, {"B", nullptr}};
  return {
      StatusResult{.summary = "s",
                   .brains = {{.root = ".ai", .state = BrainState::Violated, .summary = "v"}},
                   .planning = Planning{.done = 1, .next_eligible = PlanItemRef{"P-1", "t"}},
                   .detail = detail},
      DecisionsResult{.ledger = ".ai/DECISIONS-LEDGER.md",
                      .decisions = {{.id = "D-1", .supersedes = {"D-0"}, .state = DecisionState::InForce}}},
      CaptureResult{.recorded = false, .refusal = Refusal{.code = std::nullopt, .reason = "r"}, .detail = detail},
      CheckResult{.guards = {{.guard = "g", .verdict = GuardVerdict::CouldNotRun, .skipped = 3}}, .blocking = {"b"}},
      IdentityResult{},
      GrantsResult{.grants = {{.id = "G-1", .scope = {.project = "p", .repository = "r"}, .constraint = "c"}},
                   .covering = GrantCovering{.class_name = "k", .scope = {.project = "p"}, .reason = "why"}},
      IntentResult{.project = ProjectDescription{"p", "n", "w", "y"},
                   .documents = {{.path = "a.md", .lines = {{1, "# A"}, {2, ""}}}}},
      OpenQuestionsResult{
          .questions = {{.id = "Q-1", .status = QuestionStatus::Answered, .answer = "yes", .blocks = {"P-1"}}}},
      PlanStateResult{.plan = FreeValue(detail), .cites = {"D-1"}},
      IntentWriteResult{.refusal = Refusal{.code = "exists", .reason = "r"}},
      InitResult{.rows = {{.target = "t", .stamp_fields = StampFields{.populated = {"a"}}}, {.target = "u"}},
                 .version_held = VersionHeld{.missing = {"m"}}},
      AdoptResult{.entries = {{.tool = "claude", .refused_reason = "no"}}, .will_write = {"CLAUDE.md"}},
      CheckUpdatesResult{.state = "no-fetch", .verdict = nlohmann::json{{"state", "no-fetch"}}},
  };
}

TEST(OperationResults, WrittenAndValueFormsHoldTheSameKeysAndValuesForEveryKind) {
  const auto results = one_of_each_kind();
  // A new alternative without a sample stops the test here, since the loop alone would not notice
  // the gap.
  ASSERT_EQ(results.size(), std::variant_size_v<OperationResult>);
  for (const auto& result : results) {
    SCOPED_TRACE(std::string(result_kind(result)));
    const std::string text = written(result);
    EXPECT_EQ(key_order(text).front(), "kind");
    const auto value = operation_result_value(result);
    ASSERT_TRUE(value.has_value());
    // Parsed into plain `json`, so member order does not matter, and an integer equals a double of
    // the same value. A key present in one form only does fail.
    EXPECT_EQ(nlohmann::json::parse(text), *value);
    EXPECT_EQ((*value)["kind"], result_kind(result));
  }
}

TEST(OperationResults, KeysAreWrittenInTheirTableOrderWithNullAndEmptyListsKept) {
  EXPECT_EQ(written(StatusResult{}), R"({
  "kind": "status",
  "state": "unchecked",
  "summary": "",
  "unavailable": 0,
  "certificationsWithheld": 0,
  "documentsScanned": 0,
  "brains": [],
  "planning": null,
  "detail": null
})");
  // An untouched guard defaults to "could-not-run" while the check itself defaults to "clean"; the
  // missing counts show as null, not 0.
  EXPECT_EQ(written(CheckResult{.guards = {{.guard = "g"}}}), R"({
  "kind": "check",
  "verdict": "clean",
  "guards": [
    {
      "guard": "g",
      "verdict": "could-not-run",
      "skipped": null,
      "coverageLost": null
    }
  ],
  "blocking": [],
  "attention": [],
  "detail": null
})");
  EXPECT_EQ(key_order(written(DecisionsResult{.decisions = {Decision{}}})),
            (std::vector<std::string>{"kind", "ledger", "decisions", "counts"}));
  // `key_order` stops at the top level, so the keys inside `counts` are gathered here.
  const auto counts = nlohmann::ordered_json::parse(written(DecisionsResult{}))["counts"];
  std::vector<std::string> count_keys;
  for (const auto& [k, v] : counts.items()) count_keys.push_back(k);
  EXPECT_EQ(count_keys, (std::vector<std::string>{"inForce", "superseded", "proposed", "lapsed", "notBinding",
                                                  "retired", "retirements", "total"}));
}

TEST(OperationResults, OnlyTheKeysMarkedLeftOutDisappearWhenAbsent) {
  // The grant has no `constraint` or `asked` and its scope no `repository`, so those keys must be
  // gone, while the absent `covering` must remain as null.
  const auto grants = nlohmann::ordered_json::parse(written(GrantsResult{.grants = {{.scope = {.project = "p"}}}}));
  std::vector<std::string> grant_keys;
  for (const auto& [k, v] : grants["grants"][0].items()) grant_keys.push_back(k);
  EXPECT_EQ(grant_keys, (std::vector<std::string>{"id", "idKey", "words", "class", "scope", "by", "standing", "at",
                                                  "interim", "state", "held", "binds"}));
  EXPECT_EQ(grants["grants"][0]["scope"], (nlohmann::ordered_json{{"project", "p"}}));
  EXPECT_EQ(grants["covering"], nullptr);

  const auto questions = nlohmann::ordered_json::parse(
      written(OpenQuestionsResult{.questions = {{.id = "Q", .status = QuestionStatus::Answered, .answer = "a"}}}));
  std::vector<std::string> question_keys;
  for (const auto& [k, v] : questions["questions"][0].items()) question_keys.push_back(k);
  EXPECT_EQ(question_keys, (std::vector<std::string>{"id", "idKey", "question", "status", "answer"}));

  const auto plan = nlohmann::json::parse(written(PlanStateResult{}));
  EXPECT_EQ(plan["plan"], nullptr);
  EXPECT_EQ(plan["cites"], nlohmann::json::array());
}

TEST(OperationResults, FreeValuesAreWrittenInByteOrderWithNumbersKeepingTheirKind) {
  // The keys come out as `B` (0x42), `a` (0x61), `ab`, `b`, then `é`, whose first byte 0xC3
  // compares as unsigned and so sorts last.
  nlohmann::json value = nlohmann::json::object();
  value["b"] = 3;
  value["a"] = 3.0;
  // -0.0 keeps its sign, NaN and infinity turn to null, and the two integers at the end are the
  // largest `uint64_t` and the smallest `int64_t`. The latter is built by subtraction because
  // 9223372036854775808 does not fit the signed type as a literal.
  value["B"] = {0.1,
                -0.0,
                0.0,
                -7,
                std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::infinity(),
                1e21,
                18446744073709551615ull,
                std::int64_t{-9223372036854775807 - 1}};
  value["ab"] = nlohmann::json::object();
  value["\xC3\xA9"] = nlohmann::json::array();
  EXPECT_EQ(written_free(value), R"({
  "B": [
    0.1,
    -0.0,
    0.0,
    -7,
    null,
    null,
    1e+21,
    18446744073709551615,
    -9223372036854775808
  ],
  "a": 3.0,
  "ab": {},
  "b": 3,
  "é": []
})");
}

}  // namespace
}  // namespace morvik::engine
