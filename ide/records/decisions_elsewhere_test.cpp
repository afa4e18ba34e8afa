/*
 * Builds a real git repository with one branch for each reason to list or skip a line, then
 * compares the whole JSON answer. The same lines feed the checks of the range and the note, and a
 * detached HEAD at the end must give an empty list.
 */
#include "ide/records/decisions_elsewhere.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/records/records_test_support.hpp"

namespace morvik::ide {
namespace {

// A fixed present, from which the commit dates are counted back, keeps the idle days exact
// whenever the test runs.
constexpr std::uint64_t k_elsewhere_now = 1'800'000'000;
constexpr std::uint64_t k_day = 86400;

TEST(DecisionsElsewhere, ListsCandidateLinesHoldingNumbersThisCheckoutLacks) {
  testing::TempDir dir;
  const auto repo = dir / "repo";
  records_testing::make_brain_repository(repo);
  const auto ledger_with = [](const std::string& headings) {
    return "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n" + headings;
  };
  // Each branch: its ledger's headings and the age of its last commit in days.
  const auto branch = [&](const std::string& name, const std::string& headings, std::uint64_t days) {
    // "@seconds +0000" is git's raw date form. Two days back gives 1800000000 - 172800 =
    // 1799827200.
    const std::string date = "@" + std::to_string(k_elsewhere_now - days * k_day) + " +0000";
    testing::sh_ok("git checkout -q -b '" + name + "' main", repo);
    testing::write_file(repo / ".ai" / "DECISIONS-LEDGER.md", ledger_with(headings));
    // Only the committer date is set, as that is what commit_time_of reads. Going back to main
    // keeps the branches from building on each other.
    testing::sh_ok("GIT_COMMITTER_DATE='" + date + "' git commit -q --allow-empty -am x && git checkout -q main", repo);
  };
  branch("team/update-12-candidate", "### D-003 a\n### D-009 b\n### D-012 c\n", 2);
  // Exactly 7 days old, the smallest age that counts as abandoned.
  branch("idle-candidate", "### D-004 a\n", 7);
  branch("recent-candidatex", "### D-005 a\n", 0);
  branch("nothing-new-candidate", "", 0);
  branch("merged-candidate", "### D-006 a\n", 0);
  // The fast-forward puts merged-candidate into main's history, and x-candidate starts at that
  // same commit, so the ancestor check drops both.
  testing::sh_ok("git merge -q --ff-only merged-candidate && git checkout -q -b x-candidate && git checkout -q main",
                 repo);
  testing::sh_ok("git worktree add -q ../held idle-candidate", repo);

  const auto lines = decisions_elsewhere(repo, k_elsewhere_now);
  // The path is resolved first, because a temporary folder may be reached through a symbolic link
  // while git reports the real one.
  std::string held = std::filesystem::canonical(dir / "held").string();
  EXPECT_EQ(
      json::write_text(lines),
      R"([{"branch":"idle-candidate","update":"idle-candidate","ids":[4],"folder":")" + held +
          R"(","abandoned":true,"idleDays":7},)"
          R"({"branch":"team/update-12-candidate","update":"Update 12","ids":[3,9,12],"folder":null,"abandoned":false,"idleDays":2}])");
  EXPECT_EQ(decision_range({3, 9, 12}), "D-003\u2026D-012");
  EXPECT_EQ(flagged_entry_notes(lines),
            "idle-candidate holds D-004 too, but nothing has moved on it for 7 days, so it did not stop this.");
  testing::sh_ok("git checkout -q --detach", repo);
  EXPECT_TRUE(decisions_elsewhere(repo, k_elsewhere_now).empty());
}

}  // namespace
}  // namespace morvik::ide
