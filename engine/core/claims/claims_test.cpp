/*
 * Checks the evidence readers, the gate's brackets and the consequence rules against exact
 * expected values, then compares forbidden-wording matches with Node's own regular expressions.
 * The fixed-value tests go from the bottom up: paths and extents first, then whole rendered
 * sentences, then what a rendered text costs. The Node test feeds thousands of generated sentences
 * through the public gate and recovers the matched pattern from the bracket text, so it depends on
 * the exact wording of that bracket.
 */
#include "engine/core/claims/claims.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/claims/claim_evidence.hpp"
#include "engine/core/js/node_differential_testing.hpp"

namespace morvik::engine {
namespace {

using Json = nlohmann::json;

// Holds the three paths that both reach claims require, so a case using it gets past the evidence
// check and is decided by wording.
const Json k_reach = {{"reach", {{"declared", 5}, {"reached", 3}, {"via", {"hooks"}}}}};

TEST(ClaimEvidence, PathsWalkMembersIndexesAndLengths) {
  // `a` has both an array and a real member called "length", so the array-length fallback can be
  // told apart from an ordinary member lookup.
  const Json e = {{"a", {{"list", {10, 20, 30}}, {"length", 7}}}, {"empty", Json::array()}};
  EXPECT_EQ(*evidence_walk(e, "a.list.1"), 20);
  // A plus sign and leading zeros are accepted, so "+01" is index 1; a minus sign, or a plus with
  // no digits, is no index at all.
  EXPECT_EQ(*evidence_walk(e, "a.list.+01"), 20);
  EXPECT_EQ(evidence_walk(e, "a.list.-1"), nullptr);
  EXPECT_EQ(evidence_walk(e, "a.list.+"), nullptr);
  EXPECT_EQ(evidence_walk(e, "a.list.3"), nullptr);
  // Too large for a 64-bit integer: the index must find nothing rather than wrap round to a small
  // one that exists.
  EXPECT_EQ(evidence_walk(e, "a.list.99999999999999999999999"), nullptr);
  // The walk has reached the number 20 and there is nothing inside it to step into.
  EXPECT_EQ(evidence_walk(e, "a.list.1.x"), nullptr);
  EXPECT_EQ(read_evidence(e, "a.list.length"), Json(3));
  EXPECT_EQ(read_evidence(e, "a.length"), Json(7));  // a real member wins
  EXPECT_EQ(read_evidence(e, "empty.length"), Json(0));
  // The fallback needs the path before "length" to reach an array, so a missing member does not
  // turn into a length of 0.
  EXPECT_EQ(read_evidence(e, "a.missing.length"), std::nullopt);
  // With "length" as the whole path, the evidence itself is the array that gets counted.
  EXPECT_EQ(read_evidence(Json::array({1, 2}), "length"), Json(2));
}

// An empty array is no answer, yet its length is: "none" counts as absent while "none.length"
// reads 0 and is present. A claim can therefore rest on a count of zero.
TEST(ClaimEvidence, ZeroAndFalseArePresentButBlanksAreNot) {
  // U+3000, the ideographic space, is whitespace to JavaScript's trim, so a trim that knew only
  // ASCII would leave "blank" looking like an answer.
  const Json e = {{"zero", 0},   {"no", false},     {"obj", Json::object()}, {"list", {1}},  {"blank", " \u3000\t"},
                  {"empty", ""}, {"null", nullptr}, {"none", Json::array()}, {"text", " x "}};
  for (const char* path : {"zero", "no", "obj", "list", "text", "list.length", "none.length"})
    EXPECT_TRUE(evidence_present(e, path)) << path;
  for (const char* path : {"blank", "empty", "null", "none", "missing"})
    EXPECT_FALSE(evidence_present(e, path)) << path;
}

TEST(ClaimEvidence, ExtentsAreDescribedAndComparedAsSets) {
  EXPECT_EQ(describe_extent(Json::array({1})), "1 item");
  // The description counts elements with their repeats, whereas same_extent compares distinct
  // members, so two extents can be the same set and still be described with different counts.
  EXPECT_EQ(describe_extent(Json::array({1, 1, 2})), "3 items");
  EXPECT_EQ(describe_extent(Json::array()), "0 items");
  EXPECT_EQ(describe_extent(13), "13");
  // JavaScript would write this value as 1e+21; the bracket spells out all the digits.
  EXPECT_EQ(describe_extent(1e21), "1000000000000000000000");
  // The largest unsigned 64-bit integer has no exact double. The nearest one is 2^64, which is why
  // the last digit is 6 and not 5.
  EXPECT_EQ(describe_extent(18446744073709551615ULL), "18446744073709551616");
  EXPECT_EQ(describe_extent(1.5e-7), "0.00000015");
  EXPECT_EQ(describe_extent(-2.5), "-2.5");
  EXPECT_EQ(describe_extent("a\"b"), R"("a\"b")");
  EXPECT_EQ(describe_extent(Json{{"b", 1}, {"a", nullptr}}), R"({"a":null,"b":1})");

  // 1.0 repeats 1 and the second null repeats the first, while the two empty arrays both stay: 1,
  // "1", true, null, [] and [] make six.
  EXPECT_EQ(distinct_members(Json::array({1, 1.0, "1", true, nullptr, nullptr, Json::array(), Json::array()})).size(),
            6u);
  // Neither order nor the repeated "a" matters.
  EXPECT_TRUE(same_extent(Json::array({"a", "b", "c"}), Json::array({"c", "a", "b", "a"})));
  EXPECT_FALSE(same_extent(Json::array({"a", "b", "c"}), 3));
  EXPECT_FALSE(same_extent(Json::array({"a", "b"}), Json::array({"a", "c"})));
  // Objects equal nothing, themselves included, so arrays that hold them can't be shown to cover
  // the same set.
  EXPECT_FALSE(same_extent(Json::array({Json::object()}), Json::array({Json::object()})));
  EXPECT_TRUE(same_extent(2, 2.0));
  EXPECT_FALSE(same_extent(Json::object(), Json::object()));
  EXPECT_FALSE(same_extent("2", 2));
}

// Each case is compared with the complete output, so a changed word in a bracket fails here. Where
// the sentence may be shown, the expected output is the sentence itself, outer spaces included.
TEST(ClaimGate, WithholdsInTheDeclaredOrder) {
  struct Case {
    std::string_view id;
    Json evidence;
    std::string_view sentence;
    std::string_view out;
  };
  // "Five  Guards" passes because its two spaces don't fit the single space in the pattern; "FIVE
  // GUARDS" is caught because case is ignored. In the set cases, ["a","b","c"] against 3 is
  // withheld, but against ["c","b","a","a"] it passes. An array given as the evidence counts as an
  // empty object, so "wrote" is reported missing, while a "wrote" of 0 is present.
  for (const auto& c : std::vector<Case>{
           {"no.such.claim", k_reach, "x",
            "[Morvik withheld a certification sentence: \"no.such.claim\" is not an enrolled claim. This is a fault in "
            "the product, not a verdict on your repository.]"},
           {"health.headline.clean",
            {{"checksApplicable", 6}, {"universe", "u"}},
            "All 6 passed.",
            "[Morvik withheld the green everything-passed headline: it requires evidence this command did not hold "
            "(installIntegrity.state, installIntegrity.severity). Treat this as UNKNOWN, not as a pass.]"},
           {"guards.reach.partial", k_reach, "Three of the Five  Guards ran.", "Three of the Five  Guards ran."},
           {"guards.reach.partial", k_reach, "Three of the FIVE GUARDS ran.",
            "[Morvik withheld the partial guard-reach sentence: the sentence carries wording this claim may not use "
            "(\\bfive guards\\b). Treat this as UNKNOWN, not as a pass.]"},
           // Requirements come before wording.
           {"guards.reach.partial", Json::object(), "five guards",
            "[Morvik withheld the partial guard-reach sentence: it requires evidence this command did not hold "
            "(reach.declared, reach.reached, reach.via). Treat this as UNKNOWN, not as a pass.]"},
           {"health.check.clean",
            {{"examined", 13}, {"failing", 0}, {"flagged", 0}, {"extent", {{"expected", 13}, {"observed", 12}}}},
            "13 checked, all clear",
            "[Morvik withheld this check's all-clear verdict: it speaks for the set this check's label names \u2014 13 "
            "\u2014 and the evidence covers 12. A verdict over one set may not be stated about another. Treat this as "
            "UNKNOWN, not as a pass.]"},
           {"health.check.clean",
            {{"examined", 3},
             {"failing", 0},
             {"flagged", 0},
             {"extent", {{"expected", {"a", "b", "c"}}, {"observed", 3}}}},
            "3 checked, all clear",
            "[Morvik withheld this check's all-clear verdict: it speaks for the set this check's label names \u2014 3 "
            "items \u2014 and the evidence covers 3. A verdict over one set may not be stated about another. Treat "
            "this "
            "as UNKNOWN, not as a pass.]"},
           {"health.check.clean",
            {{"examined", 3},
             {"failing", 0},
             {"flagged", 0},
             {"extent", {{"expected", {"a", "b", "c"}}, {"observed", {"c", "b", "a", "a"}}}}},
            " 3 checked, all clear ",
            " 3 checked, all clear "},
           {"health.check.clean",
            {{"examined", 3}, {"failing", 0}, {"flagged", 0}, {"extent", {{"expected", 3}}}},
            "3 checked, all clear",
            "[Morvik withheld this check's all-clear verdict: it quantifies over the set this check's label names and "
            "this command did not supply the extent (extent.observed). Treat this as UNKNOWN, not as a pass.]"},
           // No extent at all: the row needs one, so the verdict is withheld.
           {"health.check.clean",
            {{"examined", 3}, {"failing", 0}, {"flagged", 0}},
            "3 checked, all clear",
            "[Morvik withheld this check's all-clear verdict: it quantifies over the set this check's label names and "
            "this command did not supply the extent (extent.expected, extent.observed). Treat this as UNKNOWN, not as "
            "a pass.]"},
           {"upgrade.nothing-written", Json::array({1}), "Nothing was written.",
            "[Morvik withheld the upgrade's nothing-was-written sentence: it requires evidence this command did not "
            "hold (wrote). Treat this as UNKNOWN, not as a pass.]"},
           {"upgrade.nothing-written", {{"wrote", 0}}, "Nothing was written.", "Nothing was written."},
       }) {
    EXPECT_EQ(render_catalogue_message(c.id, c.evidence, c.sentence), c.out) << c.id << ": " << c.sentence;
  }
}

// Adding or removing a row means changing the count here and in the header's comment.
TEST(ClaimGate, RegistryHasSixteenClaimsLookedUpByExactId) {
  EXPECT_EQ(claim_registry().size(), 16u);
  EXPECT_NE(claim_registry_lookup("coverage.configured"), nullptr);
  EXPECT_EQ(claim_registry_lookup("Coverage.configured"), nullptr);
  // A row with any other class would block every run that renders it, even when its sentence is
  // shown.
  for (const ClaimRow& row : claim_registry()) {
    const std::string_view c = row.certification;
    EXPECT_TRUE(c == "certifying" || c == "informational" || c == "advisory") << row.id;
  }
}

TEST(ClaimConsequences, OnlyWithheldCertifyingAndUnknownClaimsBlock) {
  // The padding serves two purposes: substr(2) drops the leading spaces so the prefix test
  // succeeds, and the trailing ones remain to show that the reason is trimmed.
  const std::string bracket = "  [Morvik withheld this check's all-clear verdict: reasons. Treat this as UNKNOWN.]  ";
  const auto withheld = claim_consequence("health.check.clean", bracket.substr(2));
  EXPECT_TRUE(withheld.enrolled && withheld.withheld && withheld.blocking);
  EXPECT_EQ(withheld.certification, "certifying");
  EXPECT_EQ(*withheld.reason,
            "the \"health.check.clean\" certification was withheld, so this command cannot represent this repository "
            "as clean. [Morvik withheld this check's all-clear verdict: reasons. Treat this as UNKNOWN.]");

  const auto printed = claim_consequence("health.check.clean", "3 checked, all clear");
  EXPECT_FALSE(printed.blocking || printed.withheld || printed.reason);

  // The same bracket that blocked above costs nothing here, because the class of the claim decides
  // and not the text.
  const auto informational = claim_consequence("guards.reach", bracket.substr(2));
  EXPECT_TRUE(informational.withheld);
  EXPECT_FALSE(informational.blocking);

  // The capital H makes the id unknown, and an unknown id blocks even though the text is no
  // bracket.
  const auto unknown = claim_consequence("Health.check.clean", "fine");
  EXPECT_FALSE(unknown.enrolled);
  EXPECT_TRUE(unknown.blocking);
  EXPECT_EQ(*unknown.reason,
            "\"Health.check.clean\" is not an enrolled claim, so no consequence was declared for it. An unreviewed "
            "claim cannot license a clean result.");
  // One letter short of the prefix, so it is read as an ordinary sentence.
  EXPECT_FALSE(claim_consequence("health.check.clean", "[Morvik withhel").withheld);

  const std::vector<std::pair<std::string, std::string>> run = {
      {"guards.reach", "[Morvik withheld x]"},
      {"health.check.clean", "[Morvik withheld y]"},
      {"health.headline.clean", "All 2 passed."},
  };
  // Only the middle pair blocks: the first is withheld but informational, and the last is
  // certifying but was shown.
  const auto blocking = claim_consequences(run);
  // ASSERT stops the test here, so an empty result is never indexed on the next line.
  ASSERT_EQ(blocking.size(), 1u);
  EXPECT_EQ(blocking[0].id, "health.check.clean");
}

TEST(ClaimGateAgainstNode, ForbiddenWordingMatchesLikeJavaScriptCaseInsensitiveRegex) {
  MORVIK_REQUIRE_NODE();
  // Every claim with forbidden wording, with evidence that satisfies the rest of its row.
  const Json coverage = {
      {"reading", "r"}, {"inForce", 1}, {"presented", 1}, {"extent", {{"configured", {"a"}}, {"governed", {"a"}}}}};
  // Serves both capture claims. The matching "touched" and "disclosed" values satisfy the extent
  // of the first; the second has no extent.
  const Json capture = {
      {"ledgerPath", "L"},
      {"transform", {{"classes", {"c"}}, {"stages", {"s"}}, {"reason", "r"}, {"touched", 1}, {"disclosed", 1}}}};
  const std::vector<std::pair<std::string_view, Json>> claims = {
      {"guards.reach.partial", k_reach},
      {"coverage.configured", coverage},
      {"capture.reproduction", capture},
      {"capture.source-pointer", capture},
      {"record.surfaces-match", {{"surfacesCompared", 2}, {"custodyResolved", true}}},
  };
  // Near misses sit beside real matches: dotted and dotless i, the long s, a full-width digit, the
  // Kelvin sign, a no-break space, doubled spaces and a missing space. Case folding or \d that
  // went beyond ASCII would disagree with Node on some of them.
  const std::vector<std::string> cores = {"five guards",
                                          "fİve guards",
                                          "fıve guards",
                                          "five guardſ",
                                          "all guards",
                                          "all of your guards",
                                          "all the guards",
                                          "all of the guards",
                                          "all 12 declared",
                                          "all declared",
                                          "all \xEF\xBC\x91 declared",
                                          "all 1declared",
                                          "original bytes",
                                          "bytes unchanged",
                                          "unchanged byteſ",
                                          "byte-for-byte",
                                          "byte-identical",
                                          "exact original",
                                          "exactly the original",
                                          "exactly  original",
                                          "verbatim bytes",
                                          "the file matches",
                                          "the \xE2\x84\xAA file matches",
                                          "five\xC2\xA0guards"};
  // Probes \b on both sides. "x", "_" and "1" are word characters and remove the boundary next to
  // a letter; the space, the hyphen and the non-ASCII letters leave it in place.
  const std::vector<std::string> edges = {"", "x", "\xC3\xA9", "_", "1", "\xC5\xBF", "\xE2\x84\xAA", " ", "-"};
  // 24 cores with 9 edges on either side in two casings give 3888 sentences, and five claims for
  // each make 19440 comparisons.
  std::vector<std::string> sentences;
  for (const std::string& core : cores) {
    for (const std::string& before : edges) {
      for (const std::string& after : edges) {
        std::string upper = core;
        // Only the bytes a to z change, so multi-byte characters stay intact.
        for (char& ch : upper)
          if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        sentences.push_back(before + core + after);
        sentences.push_back(before + upper + after);
      }
    }
  }

  // For each sentence and claim, Node names the first forbidden pattern that matches, or nothing.
  std::string sources = "const rows = [";
  // Filled from the gate's own results, not from Node's; the final comparison sets the two against
  // each other.
  std::string expected;
  for (const auto& [id, evidence] : claims) {
    sources += "[";
    // Every id listed in `claims` must be enrolled, since the lookup result is dereferenced
    // unchecked. Patterns are written as JSON strings, which are valid JavaScript literals with
    // their backslashes escaped, and the trailing commas add no array elements.
    for (const std::string_view source : claim_registry_lookup(id)->forbids) {
      push_json_string(sources, source);
      sources += ",";
    }
    sources += "],";
  }
  sources += "];\n";
  // Sentences outside and claims inside, the same nesting as the script's loops; results are
  // paired by position alone, so the two must change together.
  for (const std::string& s : sentences) {
    for (const auto& [id, evidence] : claims) {
      const std::string rendered = render_catalogue_message(id, evidence, s);
      std::string source;
      // The evidence meets the rest of each row, so a changed text can only mean forbidden
      // wording.
      if (rendered != s) {
        // From "may not use (\bfive guards\b). Treat" this cuts out \bfive guards\b. The end
        // marker is "). Treat" and not a bare ")", because some patterns contain parentheses
        // themselves.
        const std::size_t open = rendered.find("use (") + 5;
        source = rendered.substr(open, rendered.find("). Treat") - open);
      }
      push_json_string(expected, source);
      expected += "\n";
    }
  }
  std::string script(testing::k_read_json_lines);
  // find() returns the first matching pattern in row order, as the gate does, and no match becomes
  // an empty string on both sides. The "i" flag is used without "u", which is the behaviour the
  // gate has to reproduce.
  script += sources +
            "const out = [];\n"
            "for (const s of lines) for (const row of rows) {\n"
            "  const hit = row.find(src => new RegExp(src, 'i').test(s));\n"
            "  out.push(JSON.stringify(hit === undefined ? '' : hit));\n"
            "}\n"
            "process.stdout.write(out.join('\\n') + '\\n');\n";
  EXPECT_EQ(testing::run_node(script, testing::json_lines(sentences)), expected);
}

}  // namespace
}  // namespace morvik::engine
