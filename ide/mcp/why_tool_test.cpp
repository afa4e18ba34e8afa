// why: how the tool reads its arguments and what the agent reads back, on a real repository.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Asks git itself for the parts of the last commit, so the expected text follows whatever author
// and date the machine gives. The format stands in single quotes and must not contain one.
std::string why_git(const std::filesystem::path& repo, const std::string& format) {
  std::string out = testing::sh_ok("git log -1 --date=short --format='" + format + "'", repo);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The expected answer is put together from three pieces: where the line came from, what is known
// of the cited decision, and the list of commits.
TEST(WhyTool, AnswersTheExplanationsParagraphAndItsCommits) {
  ToolRig rig;
  const auto& repo = rig.shop_path;
  testing::sh_ok("echo one > a.txt && git add a.txt && git commit -qm 'Add a, per D-100'", repo);
  // Cut from the full hash, because the length of git's own short form is not fixed at eight.
  const std::string short_hash = why_git(repo, "%H").substr(0, 8);
  const std::string origin =
      "\n- " + short_hash + " Add a, per D-100 (" + why_git(repo, "%an") + ", " + why_git(repo, "%ad") + ")";
  const std::string came = "came from \u201cAdd a, per D-100\u201d (" + short_hash + ", " + why_git(repo, "%an") +
                           ", " + why_git(repo, "%ad") + ").";
  // The commit message cites D-100 but the rig's record has no such decision in force, and the
  // answer must say so instead of leaving the citation out.
  const std::string none =
      " No decision in the record is cited for it that is in force \u2014 it cites D-100, which is not.";
  EXPECT_EQ(rig.call(rig.helper, "why", R"({"repository":"shop","file":"a.txt","line":1})"),
            "a.txt, line 1 " + came + none + origin);
  // A line sent as text asks about the whole file.
  EXPECT_TRUE(
      rig.call(rig.helper, "why", R"({"repository":"shop","file":"a.txt","line":"1"})").starts_with("a.txt " + came));
  struct Case {
    const char* args;
    std::string answer;
  };
  // The second row lacks a file as well, yet hears about the repository, which is checked first.
  // The last row shows that a path leading out of the repository is refused.
  for (const Case& c : std::vector<Case>{
           {R"({})", "refused: `repository` is required."},
           {R"({"repository":"blog"})",
            "refused: There is no repository called \"blog\" in this project. It has: shop."},
           {R"({"repository":"shop"})", "refused: `file` is required."},
           {R"({"repository":"shop","file":"../x"})", "refused: ../x is not a file in this repository."},
       })
    EXPECT_EQ(rig.call(rig.helper, "why", c.args), c.answer) << c.args;
}

}  // namespace
}  // namespace morvik::ide
