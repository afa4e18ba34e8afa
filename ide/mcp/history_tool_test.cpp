// read_history: what is checked before git runs, the exact git arguments, and git's answer on a real
// repository.
#include "ide/mcp/history_tool.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// The expected wording is written out here a second time, so a change to the refusal in
// revision_refusal has to be made here too.
constexpr std::string_view k_bad_revision_tail =
    "\" is not a revision this reads: give a branch, a tag or a commit, or a range of two (a..b), made of letters, "
    "digits and . _ / ~ ^ @ { } - and beginning with a letter or a digit.";
constexpr std::string_view k_bad_path_tail =
    "\" is not a path inside the repository: give it relative to the repository, without `..`.";

// Calls the checks directly, so no repository is needed and git does not run.
TEST(ReadHistory, WhatReachesGitIsCheckedFirst) {
  struct Case {
    std::string value;
    bool accepted;
  };
  // The ranges show how the split works. "HEAD@{-1}..x..y" is divided at its first "..", and the
  // rest, "x..y", still holds a joint. "..HEAD" and "main.." each leave one side empty. The
  // strings of 200 and 201 letters stand on either side of the length limit.
  for (const Case& c : std::vector<Case>{{"main..HEAD", true},
                                         {"2.0^{commit}", true},
                                         {"HEAD~3", true},
                                         {"a...b", true},
                                         {"feature/x-1_2", true},
                                         {"--all", false},
                                         {"-n1", false},
                                         {"HEAD@{-1}..x..y", false},
                                         {"a b", false},
                                         {std::string(201, 'a'), false},
                                         {std::string(200, 'a'), true},
                                         {"..HEAD", false},
                                         {"main..", false},
                                         {"main;rm", false},
                                         {"", false}}) {
    const auto refusal = revision_refusal(c.value);
    EXPECT_EQ(!refusal, c.accepted) << c.value;
    if (refusal) {
      EXPECT_EQ(*refusal, "\"" + c.value + std::string(k_bad_revision_tail));
    }
  }
  struct PathCase {
    std::string value;
    // With the empty string as the mark of a refusal, this table cannot hold a path that is
    // accepted as empty.
    std::string slashed;  // empty: refused
  };
  // "a..b/c" passes because its dots are part of a longer name. The NUL case gives its length of 3
  // explicitly; built from the literal alone, the string would end at the NUL and be the
  // acceptable path "a".
  for (const PathCase& c : std::vector<PathCase>{{"src\\app.ts", "src/app.ts"},
                                                 {"docs/", "docs/"},
                                                 {"a..b/c", "a..b/c"},
                                                 // No drive letters here: C: is a folder name like any other.
                                                 {"C:/x", "C:/x"},
                                                 {"/etc", ""},
                                                 {"\\etc", ""},
                                                 {"-p", ""},
                                                 {"a/../b", ""},
                                                 {"..", ""},
                                                 {"a\\..\\b", ""},
                                                 {std::string("a\0b", 3), ""}}) {
    const auto path = history_path(c.value);
    if (c.slashed.empty()) {
      EXPECT_EQ(path.error(), "\"" + c.value + std::string(k_bad_path_tail)) << c.value;
    } else {
      EXPECT_EQ(path, c.slashed) << c.value;
    }
  }
  // The capital letter is enough for a refusal, and the text is quoted back as it was given.
  EXPECT_EQ(history_kind_argument("Log").error(), "`what` is log, diff or status; \"Log\" is none of them.");
}

// Whole argument lists are compared, so an added, missing or reordered option fails the test.
TEST(ReadHistory, GitGetsOnlyFixedOptionsAndNothingOfTheAgentsReadsAsAnOption) {
  using V = std::vector<std::string>;
  const V front{"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "color.ui=never"};
  auto with_front = [&](V rest) {
    V all = front;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // A count of 0 is raised to 1, which gives "-n1".
  EXPECT_EQ(history_git_arguments(HistoryKind::log, "main..HEAD", "src/a.ts", 0),
            with_front({"log", "--no-ext-diff", "--date=short", "--format=%h %ad %an%n    %s", "-n1",
                        "--end-of-options", "main..HEAD", "--", "src/a.ts"}));
  // A count of 500 is lowered to 200. Without a revision "--end-of-options" goes away too, but the
  // closing "--" stays.
  EXPECT_EQ(history_git_arguments(HistoryKind::log, std::nullopt, std::nullopt, 500),
            with_front({"log", "--no-ext-diff", "--date=short", "--format=%h %ad %an%n    %s", "-n200", "--"}));
  EXPECT_EQ(
      history_git_arguments(HistoryKind::diff, "HEAD~1", std::nullopt, 20),
      with_front({"diff", "--no-ext-diff", "--no-textconv", "--stat", "--patch", "--end-of-options", "HEAD~1", "--"}));
  // The revision "HEAD" is dropped for a status, while the path is kept.
  EXPECT_EQ(history_git_arguments(HistoryKind::status, "HEAD", "docs", 20),
            with_front({"status", "--porcelain=v1", "--branch", "--untracked-files=all", "--", "docs"}));
}

// Runs the tool through the rig with real git, so argument decoding, repository lookup and the
// wording of refusals are covered together.
TEST(ReadHistory, TheToolReadsARealRepository) {
  ToolRig rig;
  const auto& repo = rig.shop_path;
  // The second echo comes after the commit, which leaves a.txt changed but not staged. The diff
  // and status expectations below rest on that.
  testing::sh_ok("echo one > a.txt && git add a.txt && git commit -qm 'Add a' && echo two >> a.txt", repo);
  // The count is sent as the text "5" on purpose: the field is lenient and takes it as a number.
  auto log = rig.call(rig.helper, "read_history", R"({"repository":"shop","what":"log","count":"5"})");
  EXPECT_NE(log.find("    Add a\n"), std::string::npos) << log;
  // Four lines with three breaks between them: the answer does not end in a newline.
  EXPECT_EQ(std::ranges::count(log, '\n'), 3);  // two commits of two lines each
  // A count of 0 shows one commit.
  EXPECT_EQ(
      std::ranges::count(rig.call(rig.helper, "read_history", R"({"repository":"shop","what":"log","count":0})"), '\n'),
      1);
  EXPECT_NE(rig.call(rig.helper, "read_history", R"({"repository":"shop","what":"diff"})").find("+two"),
            std::string::npos);
  // The script above changes a.txt alone, so a diff limited to README.md is empty and the sentence
  // for blank output takes its place.
  EXPECT_EQ(rig.call(rig.helper, "read_history", R"({"repository":"shop","what":"diff","path":"README.md"})"),
            "Nothing: no commits, no difference or no change, for what was asked.");
  // The "##" line comes from `--branch`. The blank before M is the index column, which shows that
  // the change is not staged.
  EXPECT_EQ(rig.call(rig.helper, "read_history", R"({"repository":"shop","what":"status"})"), "## main\n M a.txt");
  struct Case {
    const char* args;
    std::string answer;
  };
  // The first cases are refused before git runs, each with exact words. "no-such-branch" is well
  // formed and passes the check, so it is git that fails on it. Its message is not fixed here, and
  // the empty expected answer stands for "any refusal".
  for (const Case& c : std::vector<Case>{
           {R"({"what":"log"})", "refused: `repository` is required."},
           {R"({"repository":"blog","what":"log"})",
            "refused: There is no repository called \"blog\" in this project. It has: shop."},
           {R"({"repository":"shop"})", "refused: `what` is required."},
           {R"({"repository":"shop","what":"log","revision":"--output=/tmp/x"})",
            "refused: \"--output=/tmp/x" + std::string(k_bad_revision_tail)},
           {R"({"repository":"shop","what":"diff","path":"../blog"})",
            "refused: \"../blog" + std::string(k_bad_path_tail)},
           {R"({"repository":"shop","what":"log","revision":"no-such-branch"})", ""},
       }) {
    const std::string answer = rig.call(rig.helper, "read_history", c.args);
    if (c.answer.empty()) {
      EXPECT_TRUE(answer.starts_with("refused: ")) << answer;  // git's own words
    } else {
      EXPECT_EQ(answer, c.answer) << c.args;
    }
  }
}

}  // namespace
}  // namespace morvik::ide
