// Matching a proposed decision against what is settled: the significant words, the founding
// decisions file, the ranking and the refusal, and propose_decision turning back a proposal close to
// a founding decision unless it says why it is new.
#include "ide/mcp/settled_match.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

using Words = std::vector<std::string>;

// The cases pin one rule each: outer apostrophes go while the one in "don't" stays, "cat" and
// "123" are too short at three characters while "dogs" and "2025" pass at four, and a repeated
// "build" is listed once. "This", "that" and "Morvik" are long enough but still dropped as common.
// The expected lists are in sorted order and lower case.
TEST(SignificantWords, KeepsLongWordsThatAreNotCommon) {
  struct Case {
    const char* text;
    Words words;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"'Quoted' don't cat dogs", {"dogs", "don't", "quoted"}},
           {"THIS Morvik build, THAT build", {"build"}},
           {"Within 2025 or 123 days", {"2025", "days", "within"}},
           {"Größe straße", {"größe", "straße"}},
       })
    EXPECT_EQ(significant_words(c.text), c.words) << c.text;
}

TEST(FoundingDecisions, AreReadByHeadingWithTheirHeldWordsAndDisposition) {
  testing::TempDir dir;
  // The first held line stands before any decision heading and must be ignored. D-1 has two held
  // lines, and the later one wins, trimmed. "### Notes" carries no id, so it opens no decision,
  // and the disposition under it still lands on D-1 with its date and bold marks removed. The
  // mixed line endings must leave no trace in the values.
  testing::write_file(dir / ".ai" / "domains" / "product" / "FOUNDING-DECISIONS.md",
                      "# Founding\r\n- **Now held:** before any\r\n### D-1 \u2014 Carts stay\r\n"
                      "- **Now held:** carts keep items\r\n- **Now held:**  for a week \r\n"
                      "### Notes\r\n- **Disposition (2024-05-01):** **kept** as is\r\n### D-2\r\n");
  const auto read = read_founding_decisions(dir.path());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, "D-1");
  EXPECT_EQ(read[0].title, "Carts stay");
  EXPECT_EQ(read[0].now_held, "for a week");
  EXPECT_EQ(read[0].disposition, "kept as is");
  // A heading with an id alone is still a decision, with an empty title.
  EXPECT_EQ(read[1].id, "D-2");
  EXPECT_EQ(read[1].title, "");
  EXPECT_TRUE(read_founding_decisions(dir / "none").empty());
}

TEST(SettledMatches, RankByTheShareOfTheSmallerSetAndRefuseUnlessNew) {
  const std::string proposal = "alpha bravo charlie delta echo foxtrot golf hotel";
  const std::vector<SettledText> rows{
      {"D-1", "alpha bravo charlie delta india juliet kilo lima"},       // 4 of 8: 0.5
      {"D-2", "alpha bravo charlie delta india juliet kilo lima mike"},  // 4 of 8 (proposal smaller): 0.5
      {"D-3", "alpha bravo charlie india juliet kilo lima"},             // 3 shared: none
      {"D-4", "alpha bravo charlie delta echo"}};                        // 5 of 5: 1
  // All four words of F-1 are in the proposal, so it scores 4 of 4 and stands level with D-4 at 1,
  // ahead of both rows at 0.5.
  const std::vector<FoundingDecision> founding{{"F-1", "alpha bravo charlie delta", "", std::nullopt}};
  const auto matches = rank_settled_matches(proposal, rows, founding);
  std::vector<std::string> keys;
  for (const auto& m : matches) keys.push_back(m.key);
  EXPECT_EQ(keys, (Words{"D-4", "F-1", "D-1", "D-2"}));
  // A reason of blanks counts as none. Only the best match is quoted with its shared words; the
  // others are named by key.
  EXPECT_EQ(settled_refusal(matches, "  "),
            "Not offered: it is close to D-4 (\"alpha bravo charlie delta echo\"; they share alpha, bravo, charlie, "
            "delta, echo), and to F-1, D-1, D-2. Offer a change of it (propose_decision_change, supersedes: D-4), or, "
            "if it really is new, say why in new_because.");
  EXPECT_FALSE(settled_refusal(matches, "It covers returns"));
  // With no match there is nothing to refuse, even without a reason.
  EXPECT_FALSE(settled_refusal({}, ""));
  // Text of 160 characters is shown whole; at 161 it is cut to 160 and an ellipsis is added.
  const std::string long_text(161, 'x');
  for (const auto& [size, shown] :
       {std::pair{160u, std::string(160, 'x') + "\""}, {161u, std::string(160, 'x') + "…\""}})
    EXPECT_NE(settled_refusal({{"D-9", std::string(size, 'x'), {"word"}}}, "")->find("(\"" + shown), std::string::npos);
}

TEST(SettledMatches, ProposeDecisionIsTurnedBackWhenAFoundingDecisionSaysTheSame) {
  ToolRig rig;
  testing::write_file(rig.shop_path / ".ai" / "domains" / "product" / "FOUNDING-DECISIONS.md",
                      "### D-1 \u2014 Carts\n- **Now held:** Shopping carts remember chosen items between visits\n");
  // `extra` goes in just before the closing brace, so a further argument has to bring its own
  // leading comma.
  const auto args = [](std::string extra) {
    return R"({"repository":"shop","decision":"Shopping carts remember chosen items for returning visits",)"
           R"("class":"ledger","class_why":"He said so")" +
           extra + "}";
  };
  // The refusal must quote the held words and not the title "Carts", which shares too little with
  // the proposal to be caught alone.
  const std::string refused = rig.call(rig.helper, "propose_decision", args(""));
  EXPECT_TRUE(
      refused.starts_with("refused: Not offered: it is close to D-1 (\"Shopping carts remember chosen items "
                          "between visits\"; they share carts, chosen, items, remember, shopping, visits)"))
      << refused;
  // The same proposal passes once it gives a reason, so the first call's refusal rested on the
  // missing reason alone.
  EXPECT_TRUE(rig.call(rig.helper, "propose_decision", args(R"(,"new_because":"Returning visits only")"))
                  .starts_with("Offered to the person ("));
}

}  // namespace
}  // namespace morvik::ide
