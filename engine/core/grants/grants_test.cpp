// `morvik brain decisions` and `brain grants` driven from outside on one ledger: the state of every
// record, the grants it holds and what they cover; and the grant text's grammar in process.

#include "engine/core/grants/grants.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;

// Writes one ledger entry in the layout the reader expects. Further bullet lines go in through
// extra, each ending in its own newline.
std::string record(const std::string& id, const std::string& status, const std::string& held,
                   const std::string& standing = "Lead", const std::string& extra = "") {
  return "\n### " + id + " \u2014 Title\n\n- **Status:** " + status +
         " \u2014 note\n- **Warrant:** **decided** \u2014 "
         "note\n- **Now held:** " +
         held + "\n- **Recorded by:** Ana \u2014 **Standing:** " + standing + "\n- **At:** 2026-01-05T10:00:00.000Z\n" +
         extra;
}

// Ends with the separator, so a test can append the first field directly.
const std::string k_lead = "Grant: the person handed this choice to the system \u00B7 ";

class LedgerReads : public ::testing::Test {
 protected:
  // Lays out nine records for both commands. Four are in force: D-001, D-5, D-6 and D-8. Three are
  // usable grants: D-6, D-7 and D-9. Adding or changing a record shifts the counts and positions
  // the tests expect.
  void SetUp() override {
    fs::create_directories(dir_ / ".git");
    std::string ledger = "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n";
    ledger += record("D-001", "locked", "Held one");
    ledger += record("D-2", "proposed", "Only a proposal");
    // The date lies in the past, so the record has lapsed whenever the test runs.
    ledger += record("D-3", "locked", "Ran out", "Lead", "- **Holds until:** 2020-01-31\n");
    ledger += record("D-4", "locked", "Replaced later");
    // Names D-004 while the record is written D-4: the two must meet although their zeros differ.
    ledger += record("D-5", "locked", "The replacement", "Lead", "- **Supersedes:** D-004\n");
    // The capitals and the double space in the class check that it is matched by its words.
    ledger += record(
        "D-6", "locked",
        k_lead + "class: Release  Timing \u00B7 scope: alpha \u00B7 in their words: \u201Cship when green\u201D");
    // Recorded without standing and narrower than D-6, so it informs and covers alpha/web alone.
    ledger += record("D-7", "locked",
                     k_lead + "class: release timing \u00B7 scope: alpha/web \u00B7 asked: \u201CWhen?\u201D",
                     "\u2014 not stated \u2014");
    // Straight quotes make this text no grant, yet the record still counts as a decision in force.
    ledger += record("D-8", "locked", k_lead + "class: naming \u00B7 scope: alpha \u00B7 in their words: \"straight\"");
    ledger +=
        record("D-9", "locked", k_lead + "class: tabs \u00B7 scope: beta", "Lead", "- **Holds until:** 2020-01-31\n");
    morvik::testing::write_file(dir_ / ".ai" / "DECISIONS-LEDGER.md", ledger);
  }
  nlohmann::json morvik(const std::vector<std::string>& args) {
    std::string command = "'" + (morvik::testing::build_dir() / "engine" / "morvik").string() + "'";
    // Arguments are wrapped in single quotes for the shell, so they must not contain one
    // themselves.
    for (const std::string& a : args) command += " '" + a + "'";
    // Error output is dropped so that the JSON alone reaches the parser.
    return nlohmann::json::parse(morvik::testing::sh(command + " --json 2>/dev/null", dir_.path()).output);
  }
  morvik::testing::TempDir dir_;
};

TEST_F(LedgerReads, DecisionsGiveEveryRecordItsStateNewestFirst) {
  const auto all = morvik({"brain", "decisions", "--all"});
  EXPECT_EQ(all["summary"], "4 decision(s) in force in .ai/DECISIONS-LEDGER.md, of 9 recorded.");
  std::vector<std::string> states;
  for (const auto& d : all["result"]["decisions"])
    states.push_back(d["id"].get<std::string>() + " " + d["state"].get<std::string>());
  EXPECT_EQ(states,
            (std::vector<std::string>{"D-9 lapsed", "D-8 in-force", "D-7 not-binding", "D-6 in-force", "D-5 in-force",
                                      "D-4 superseded", "D-3 lapsed", "D-2 proposed", "D-001 in-force"}));
  // Newest first, index 5 is D-4 and index 8 is D-001, whose key drops the leading zeros.
  EXPECT_EQ(all["result"]["decisions"][5]["supersededBy"], nlohmann::json::array({"D-5"}));
  EXPECT_EQ(all["result"]["decisions"][8]["idKey"], "D-1");
  const auto in_force = morvik({"brain", "decisions"});
  EXPECT_EQ(in_force["result"]["decisions"].size(), 4u);
  EXPECT_EQ(in_force["result"]["counts"]["total"], 9);

  fs::remove(dir_ / ".ai" / "DECISIONS-LEDGER.md");
  const auto none = morvik({"brain", "decisions"});
  EXPECT_EQ(none["outcome"], "note");
  EXPECT_EQ(none["findings"][0]["code"], "no-ledger");
  // A folder in the ledger's place exists but cannot be read, which must give an error and not the
  // "no-ledger" note.
  fs::create_directories(dir_ / ".ai" / "DECISIONS-LEDGER.md");
  EXPECT_EQ(morvik({"brain", "decisions"})["error"]["message"], "The decisions ledger could not be read.");
}

TEST_F(LedgerReads, GrantsBindOnlyWithStandingAndCoverTheirScope) {
  const auto held = morvik({"brain", "grants"});
  EXPECT_EQ(held["summary"], "2 grant(s) held in .ai/DECISIONS-LEDGER.md: 1 binding, 1 informing.");
  ASSERT_EQ(held["result"]["grants"].size(), 2u);  // the lapsed grant and the straight-quoted text are not held
  EXPECT_EQ(held["result"]["grants"][0]["words"], "ship when green");
  EXPECT_EQ(held["result"]["grants"][1]["held"], true);
  EXPECT_EQ(held["result"]["grants"][1]["binds"], false);
  // The three are D-6, D-7 and the lapsed D-9; D-8 is not counted because its text does not parse.
  EXPECT_EQ(morvik({"brain", "grants", "--all"})["result"]["counts"]["total"], 3);

  struct Case {
    std::vector<std::string> args;
    const char* summary;
  };
  // For alpha/web both D-6 and D-7 match, and the narrower D-7 wins although it does not bind. For
  // alpha alone D-7 does not apply, so D-6 answers the normative question. The tabs grant has
  // lapsed and covers nothing.
  for (const Case& c : std::initializer_list<Case>{
           {{"--class", "release timing", "--scope", "alpha/web"},
            "Covered. D-7 informs: it was recorded without standing, so it settles this choice but authorises no "
            "normative work."},
           {{"--class", "Release timing", "--scope", "alpha", "--normative"},
            "Covered. D-6 binds: it was recorded with the standing of Ana."},
           {{"--class", "tabs", "--scope", "beta"},
            "Not covered. No held grant covers this class of choice in this scope."},
       }) {
    std::vector<std::string> args{"brain", "grants"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(morvik(args)["summary"], c.summary);
  }
}

TEST(GrantText, ReadsOnlyTheFixedForm) {
  const auto full =
      grant_of_record(k_lead + "class: x \u00B7 scope: p/r/s \u00B7 constraint:  c  \u00B7 asked: \u201Cq\u201D");
  ASSERT_TRUE(full);
  // The scope splits at its first slash, so the second one stays in the repository.
  EXPECT_EQ(full->scope.repository, "r/s");
  EXPECT_EQ(full->constraint, "c");
  EXPECT_EQ(full->asked, "q");
  // In order: no scope, no class, a space inside the scope, an empty project, an unknown field,
  // words without fields, and a lead followed by a comma where the separator belongs.
  for (const std::string& unusable :
       {k_lead + "class: x", k_lead + "scope: p", k_lead + "class: x \u00B7 scope: a b",
        k_lead + "class: x \u00B7 scope: /p", k_lead + "class: x \u00B7 scope: p \u00B7 odd",
        k_lead + "in their words: \u201Cw\u201D",
        std::string("Grant: the person handed this choice to the system, class: x")})
    EXPECT_FALSE(grant_of_record(unusable)) << unusable;

  // Same class and project, one for the whole project and one for a single repository; neither
  // binds.
  const std::vector<HeldGrant> grants{
      {.id = "D-1", .class_name = "x", .scope = {"p", std::nullopt}, .held = true, .binds = false},
      {.id = "D-2", .class_name = "x", .scope = {"p", "web"}, .held = true, .binds = false},
  };
  EXPECT_FALSE(grant_coverage(grants, "x", {"q", std::nullopt}, false).covered);
  // D-2 needs a repository in the question, so D-1 is the sole match.
  EXPECT_EQ(grant_coverage(grants, "x", {"p", std::nullopt}, false).by, "D-1");
  // Both match here, and the repository scope ranks 2 against 0.
  EXPECT_EQ(grant_coverage(grants, "x", {"p", "web"}, false).by, "D-2");
  // Both match but are passed over as not binding, which gives this reason and not the general
  // one.
  EXPECT_EQ(grant_coverage(grants, "x", {"p", "web"}, true).reason,
            "A grant of this class is held, but none binds, and this choice is normative.");
}

}  // namespace
}  // namespace morvik::engine
