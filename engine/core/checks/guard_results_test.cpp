/*
 * Pins down what guards hand to their callers by building small reports in memory and comparing
 * the JSON, exit codes and lines that come back. Reports go from report_of through
 * compose_guard_result, which settles the verdict and bounds the texts; the clipping functions are
 * also called directly, with a limit and start depth chosen by the test. Failures take a separate
 * path through guard_failure, which needs no report. The tests share no state, so their order does
 * not matter.
 */
#include "engine/core/checks/guard_results.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

using Json = nlohmann::json;

GuardReport report_of(std::vector<Json> findings, bool blocked = false) {
  GuardReport r;
  // The vector converts implicitly to GuardFindings, whose constructor counts the severities, so
  // the verdict follows from the objects given here.
  r.findings = std::move(findings);
  r.unit = "brains";
  r.count = 1;
  r.blocked = blocked;
  return r;
}

TEST(GuardResults, TheVerdictCountsOnlyExactBlockingAndAttention) {
  struct Case {
    const char* name;
    GuardReport report;
    const char* verdict;
    int exit, errors, warnings;
  };
  // Errors and warnings count findings alone: a blocked report without any is blocking with exit 1
  // and still 0 errors. Severities must match exactly, so a capital, a trailing blank or a number
  // counts as neither.
  const std::vector<Case> cases = {
      {"nothing found", report_of({}), "clean", 0, 0, 0},
      {"only boundaries and notes",
       report_of({{{"severity", "coverage"}}, {{"severity", "note"}}, {{"detail", "no severity"}}}), "clean", 0, 0, 0},
      {"blocked with no finding", report_of({}, true), "blocking", 1, 0, 0},
      {"case and blanks count as neither",
       report_of({{{"severity", "Blocking"}}, {{"severity", "attention "}}, {{"severity", 1}}}), "clean", 0, 0, 0},
      {"an attention", report_of({{{"severity", "attention"}}, {{"severity", "coverage"}}}), "attention", 2, 0, 1},
      {"a blocking beats attentions",
       report_of({{{"severity", "attention"}}, {{"severity", "blocking"}}, {{"severity", "attention"}}}), "blocking", 1,
       1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The report is passed by value, so c.report still holds its findings for the size comparison
    // below.
    const Json r = compose_guard_result("brain:check:structure", c.report);
    EXPECT_EQ(r["verdict"], c.verdict);
    EXPECT_EQ(r["exit"], c.exit);
    EXPECT_EQ(r["errors"], c.errors);
    EXPECT_EQ(r["warnings"], c.warnings);
    EXPECT_EQ(r["findings"].size(), c.report.findings.kept().size());
  }
}

TEST(GuardResults, OptionalMembersAppearOnlyWhenGiven) {
  GuardReport bare = report_of({});
  // The expected text lists keys alphabetically because nlohmann::json keeps object members sorted
  // by default.
  EXPECT_EQ(compose_guard_result("g", bare).dump(),
            R"({"command":"g","errors":0,"exit":0,"findings":[],"scanned":{"count":1,"unit":"brains"},)"
            R"("verdict":"clean","warnings":0})");
  GuardReport full = report_of({});
  // Presence decides, not content: an engaged but empty list must come out as [], and a zero as 0.
  full.names = std::vector<std::string>{};
  full.skipped = 2;
  full.coverage_lost = 0;
  full.enrolled = 3;
  full.categories = Json{{"versioned-reference", 0}};
  const Json r = compose_guard_result("g", full);
  EXPECT_EQ(r["scanned"]["names"], Json::array());
  EXPECT_EQ(r["skipped"], 2);
  EXPECT_EQ(r["coverageLost"], 0);
  EXPECT_EQ(r["enrolled"], 3);
  EXPECT_EQ(r["categories"], full.categories);
}

TEST(GuardResults, TextsKeysAndDepthAreBounded) {
  const std::string long_text(2001, 'a');
  const std::string long_key(201, 'k');
  GuardReport r = report_of({{{"severity", "attention"}, {"detail", long_text}, {long_key, "# [x](y) <b>"}}});
  const Json out = compose_guard_result("g", r);
  const Json& f = out["findings"][0];
  // The ellipsis comes on top of the limit: 2001 units become 2000 plus the mark, and a 201-unit
  // key becomes 200 plus it.
  EXPECT_EQ(f["detail"], std::string(2000, 'a') + "…");
  // Must stop the test on failure, since operator[] on a const object requires the key to exist.
  ASSERT_TRUE(f.contains(std::string(200, 'k') + "…"));
  EXPECT_EQ(f[std::string(200, 'k') + "…"].get<std::string>().find_first_of("#[]<>"), std::string::npos);

  // 41 arrays below the start come out null; a text at that depth is kept.
  Json deep = "kept", deep_array = Json::array();
  // The outermost array is at depth 0, so the 41st is at depth 40 and stays, with the text at
  // depth 41 inside it.
  for (int i = 0; i < 41; ++i) deep = Json::array({deep});
  for (int i = 0; i < 41; ++i) deep_array = Json::array({deep_array});
  EXPECT_EQ(clip_json_value(deep, 100, 0).dump().find("kept") != std::string::npos, true);
  Json inner = clip_json_value(Json::array({deep_array}), 100, 0);
  // 41 steps down from depth 0 reach depth 41, the first at which a container gives way to null.
  for (int i = 0; i < 41 && inner.is_array(); ++i) inner = inner[0];
  EXPECT_TRUE(inner.is_null());
}

// Clipping in place gives what the clipped copy is, keys that clip alike and depth included.
TEST(GuardResults, ClippingInPlaceGivesTheClippedCopy) {
  Json deep = Json::object({{"kept", "a <b>"}});
  for (int i = 0; i < 42; ++i) deep = i % 2 ? Json::array({deep, i}) : Json::object({{"in", deep}, {"n", nullptr}});
  const std::string long_key(201, 'k');
  // Both keys starting with long_key shorten to the same 200 units, so the two forms must also
  // agree on which value survives the collision.
  for (const Json& value : std::initializer_list<Json>{
           Json(), Json(3), Json(true), Json("plain"), Json(std::string(50, 'x') + "\x01\u202E#"),
           Json::array({"a", Json::array(), Json::object(), 1.5}),
           Json::object({{"# x", "one"}, {"x", "two"}, {"y", Json::array({"[z](w)"})}}),
           Json::object({{long_key + "a", 1}, {long_key + "b", 2}, {"k", Json::object({{long_key, "v"}})}}), deep}) {
    Json clipped = value;
    clip_json_in_place(clipped, 40, 0);
    EXPECT_EQ(clipped, clip_json_value(value, 40, 0)) << value.dump();
  }
}

// Exit 1 is also what a blocking verdict gives, so in JSON the verdict text tells the two apart.
// The json flag picks one output: a report with the passed lines dropped, or the lines with no
// report.
TEST(GuardResults, AGuardThatCouldNotRunNeverReadsAsAVerdict) {
  const GuardRun refused = guard_failure("brain:check:structure", "brain-root-configuration-refused",
                                         std::pair<std::string, Json>{"outcome", "absolute"}, "refused.", true, {"x"});
  EXPECT_EQ(refused.exit, 1U);
  EXPECT_TRUE(refused.lines.empty());
  EXPECT_EQ(*refused.report, Json::parse(R"({"command": "brain:check:structure", "verdict": "could-not-run",
      "error": {"kind": "brain-root-configuration-refused", "outcome": "absolute", "detail": "refused."}})"));
  const GuardRun unknown = guard_failure("g", "timeout", std::nullopt, "too slow", true, {});
  EXPECT_EQ((*unknown.report)["error"]["kind"], "guard-runtime-failed");
  const GuardRun lines = guard_failure("g", "timeout", std::nullopt, "too slow", false, {"check — it broke"});
  EXPECT_EQ(lines.lines, std::vector<std::string>{"check — it broke"});
  EXPECT_FALSE(lines.report);
  EXPECT_EQ(lines.exit, 1U);
}

}  // namespace
}  // namespace morvik::engine
