/*
 * Checks the fold from guard exits and install facts to severity, exit code and certification.
 * guards_with makes five guard results through the real guard_facts, and three builders supply
 * installs that are verified, unverified, or without Node engines. The tests vary one fact at a
 * time from these and read the JSON that aggregate_check returns, so they also pin its key names.
 */
#include "engine/core/checks/check_aggregate.hpp"

#include <gtest/gtest.h>

namespace morvik::engine {
namespace {

using Json = nlohmann::json;

// The order matters: tests below address structure as index 1 and record as index 4, and expect
// five rows.
const std::vector<std::string> k_names = {"brain:check:no-versioning", "brain:check:structure",
                                          "brain:check:skills-router", "brain:check:references", "brain:check:record"};

// Only the structure guard takes the given exit; the others exit 0. The exit has to be named
// because a default GuardRun carries 1, which would grade as blocking. No report is given, so the
// coverage counts stay unknown.
std::vector<GuardFacts> guards_with(std::uint32_t structure_exit = 0) {
  std::vector<GuardFacts> out;
  for (const std::string& name : k_names)
    out.push_back(guard_facts(name, GuardRun{.exit = name == "brain:check:structure" ? structure_exit : 0U}));
  return out;
}

InstallFacts verified() {
  InstallFacts f;
  f.ok = f.verified = true;
  f.manifest = "ok";
  return f;
}

// The manifest keeps its default "absent" and the release its default Neither, which yields
// exactly one warning and so attention.
InstallFacts unverified_with_engines() {
  InstallFacts f;
  f.ok = true;
  return f;
}

// Also unverified, yet without a warning, because the release is NoNodeEngines. It makes no claim
// either, which is why cases built on it expect a null one.
InstallFacts without_engines() {
  InstallFacts f;
  f.ok = true;
  f.release = InstallRelease::NoNodeEngines;
  f.install_release = {{"state", "no-node-engines"}};
  return f;
}

TEST(CheckAggregate, SeverityExitAndClaimFollowTheCounts) {
  struct Case {
    const char* name;
    std::vector<GuardFacts> guards;
    InstallFacts install;
    const char* severity;
    int exit;
    Json claim;
    std::uint64_t notes = 0;
  };
  // Each variant changes one fact of a builder's install, so the expected severity can be put down
  // to that fact alone.
  InstallFacts retired = verified();
  retired.retired_files_present = {"old-guard.mjs"};
  InstallFacts pending = without_engines();
  pending.upgrade_unresolved = {{"pending", true}, {"kind", "upgrade"}, {"from", "0.2.0"}, {"to", nullptr}};
  InstallFacts managed = without_engines();
  managed.managed_blocks_missing = Json::array({{{"path", "AGENTS.md"}, {"reason", "block-removed"}}});
  InstallFacts other = verified();
  other.release = InstallRelease::OtherRelease;
  InstallFacts broken = verified();
  broken.ok = false;
  const std::vector<Case> cases = {
      {"all clean and verified", guards_with(), verified(), "clean", 0, "aggregate.verdict.clean"},
      {"a retired copy only", guards_with(), retired, "note", 0, "aggregate.verdict.clean", 1},
      {"unverified, every guard clean", guards_with(), unverified_with_engines(), "attention", 2,
       "aggregate.verdict.unverified"},
      {"no Node engines", guards_with(), without_engines(), "clean", 0, nullptr},
      {"no Node engines, one guard at attention", guards_with(2), without_engines(), "attention", 2, nullptr},
      {"an upgrade left pending", guards_with(), pending, "blocking", 1, nullptr},
      {"a managed block missing", guards_with(), managed, "blocking", 1, nullptr},
      {"another release", guards_with(), other, "attention", 2, nullptr},
      {"an install not intact", guards_with(), broken, "blocking", 1, nullptr},
      {"a guard that crashed", guards_with(139), verified(), "blocking", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json r = aggregate_check(c.guards, c.install);
    EXPECT_EQ(r["severity"], c.severity);
    EXPECT_EQ(r["exit"], c.exit);
    EXPECT_EQ(r["ok"], c.exit == 0);
    EXPECT_EQ(r["certification"]["claim"], c.claim);
    // No case in the table has its claim withheld, so a blocking severity here comes from the
    // counts and not from certification.
    EXPECT_EQ(r["certification"]["blocking"], false);
    EXPECT_EQ(r["notes"], c.notes);
    EXPECT_EQ(r["guards"].size(), 5U);
    EXPECT_EQ(r.contains("installRelease"), !c.install.install_release.is_null());
  }
}

TEST(CheckAggregate, AnAttentionNeverHidesABlockingAndBothKeepRunOrder) {
  std::vector<GuardFacts> guards = guards_with(2);
  // One error and one warning now stand side by side: the error decides the severity, while each
  // guard is still named in its own list.
  guards[4] = guard_facts("brain:check:record", GuardRun{.exit = 1});
  const Json r = aggregate_check(guards, verified());
  EXPECT_EQ(r["severity"], "blocking");
  EXPECT_EQ(r["attention"], Json({"brain:check:structure"}));
  EXPECT_EQ(r["blocking"], Json({"brain:check:record"}));
  EXPECT_EQ(r["guards"][1]["command"], "brain:check:structure");
  EXPECT_EQ(r["guards"][4]["status"], 1);
}

TEST(CheckAggregate, AWithheldCertifyingClaimMakesTheRunBlocking) {
  // With no guard run, the clean claim lacks the evidence it names, so it is withheld.
  const Json r = aggregate_check({}, verified());
  // The counts alone give clean, with no errors, warnings or notes, so blocking can only have come
  // from the claim's consequence.
  EXPECT_EQ(r["severity"], "blocking");
  EXPECT_EQ(r["exit"], 1);
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["certification"]["claim"], "aggregate.verdict.clean");
  EXPECT_EQ(r["certification"]["class"], "certifying");
  EXPECT_EQ(r["certification"]["withheld"], true);
  EXPECT_EQ(r["certification"]["blocking"], true);
  EXPECT_TRUE(r["certification"]["reason"].is_string());
}

TEST(CheckAggregate, TheUnverifiedClaimIsInformationalAndCountsTheWarnings) {
  const Json clean = aggregate_check(guards_with(), unverified_with_engines());
  EXPECT_EQ(clean["certification"]["class"], "informational");
  EXPECT_EQ(clean["certification"]["withheld"], false);
  // The structure guard adds a second warning to the one from the unverified install. Two warnings
  // are still attention, so the same claim is made.
  const Json eyes = aggregate_check(guards_with(2), unverified_with_engines());
  EXPECT_EQ(eyes["severity"], "attention");
  EXPECT_EQ(eyes["certification"]["claim"], "aggregate.verdict.unverified");
}

TEST(CheckAggregate, GuardCoverageIsTakenOnlyInItsOwnShape) {
  // The int 3 is accepted as a count and the float 2.0 is not. Of the four findings, the first is
  // kept by its severity and the second by its coverage; the third has no coverage mark and the
  // last is not an object.
  const Json report = {{"skipped", 3},
                       {"coverageLost", 2.0},
                       {"findings",
                        {{{"severity", "coverage"}, {"reasonCode", nullptr}, {"rule", "too-large"}},
                         {{"severity", "note"},
                          {"coverage", "deliberate-boundary"},
                          {"path", "a.md"},
                          {"reasonCode", 7},
                          {"detail", "kept out"}},
                         {{"severity", "blocking"}, {"path", "b.md"}},
                         "not a finding"}}};
  const GuardFacts g = guard_facts("brain:check:structure", GuardRun{.report = report, .exit = 2});
  EXPECT_EQ(g.severity, "attention");
  EXPECT_EQ(g.skipped, 3U);
  EXPECT_FALSE(g.coverage_lost);
  // The null reasonCode gives way to the rule, and the 7 passes through as a number. The missing
  // path turns into null and the missing detail into an empty string.
  EXPECT_EQ(g.not_covered,
            Json::parse(R"([{"guard":"brain:check:structure","path":null,"reason":"too-large","detail":""},
                            {"guard":"brain:check:structure","path":"a.md","reason":7,"detail":"kept out"}])"));
  // A negative number, a fraction and a number written as text each leave the count unknown
  // instead of reading as 0.
  for (const Json& bad : {Json(-1), Json(2.5), Json("2")})
    EXPECT_FALSE(guard_facts("g", GuardRun{.report = Json{{"skipped", bad}}, .exit = 0}).skipped) << bad.dump();

  std::vector<GuardFacts> guards = guards_with();
  guards[1] = g;
  const Json r = aggregate_check(guards, verified());
  EXPECT_EQ(r["coverage"]["skipped"], 3);
  // The refused count adds nothing to the total and leaves no key in the guard's row.
  EXPECT_EQ(r["coverage"]["coverageLost"], 0);
  EXPECT_EQ(r["coverage"]["notCovered"].size(), 2U);
  EXPECT_EQ(r["guards"][1]["skipped"], 3);
  EXPECT_FALSE(r["guards"][1].contains("coverageLost"));
  EXPECT_FALSE(r["guards"][0].contains("skipped"));
}

}  // namespace
}  // namespace morvik::engine
