// Why work would not merge, asked of git without touching the person's checkout.
#include "ide/landing/merge_refusal.hpp"

#include <gtest/gtest.h>

#include "ide/landing/landing_context.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::sh_ok;
using testing::write_file;

// Branch work is created at the files commit without being checked out, so main and work start
// equal and each test makes them differ.
class MergeRefusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override {
    testing::make_repository(repo_);
    write_file(repo_ / "a.txt", "one\ntwo\nthree\n");
    write_file(repo_ / "b.txt", "b\n");
    sh_ok("git add -A && git commit -qm files && git branch work", repo_);
  }
  // Commits on the given branch and returns to main, so the checkout under test is on main
  // afterwards. The path must already be tracked, since commit -a adds no new files, and the text
  // must differ or git has nothing to commit.
  void commit_on(const std::string& branch, const std::string& path, const std::string& text) {
    sh_ok("git checkout -q " + branch, repo_);
    write_file(repo_ / path, text);
    sh_ok("git commit -qam change && git checkout -q main", repo_);
  }
  testing::TempDir dir_;
  stdfs::path repo_ = dir_ / "shop";
  LandingContext landing_;
};

// Both branches change the second line of a.txt, but only work changes b.txt, so b.txt merges by
// itself and must not be named.
TEST_F(MergeRefusal, AConflictNamesItsFilesAndLeavesTheCheckoutAsItWas) {
  commit_on("main", "a.txt", "one\ntwo mine\nthree\n");
  commit_on("work", "a.txt", "one\ntwo agent\nthree\n");
  commit_on("work", "b.txt", "b agent\n");
  const std::string head = sh_ok("git rev-parse HEAD", repo_);
  EXPECT_EQ(explain_merge_refusal(landing_, "Shop", "s1", "Helper 1", repo_, "work"),
            "Helper 1's work would conflict with your checkout in a.txt, so nothing was merged and your files are as "
            "they were. Ask it to rework its change on top of yours.");
  EXPECT_EQ(sh_ok("git rev-parse HEAD", repo_), head);
  EXPECT_EQ(sh_ok("git status --porcelain", repo_), "");
}

// The branches change different files, so they merge without conflict.
TEST_F(MergeRefusal, CleanWorkOrAGitFailureGivesNothing) {
  commit_on("main", "a.txt", "one\ntwo mine\nthree\n");
  commit_on("work", "b.txt", "b agent\n");
  EXPECT_EQ(explain_merge_refusal(landing_, "Shop", "s1", "Helper 1", repo_, "work"), std::nullopt);
  EXPECT_EQ(explain_merge_refusal(landing_, "Shop", "s1", "Helper 1", repo_, "no-such-branch"), std::nullopt);
  // Underneath, the unknown branch is an error and not an empty list; explain_merge_refusal is
  // what turns it into no refusal.
  EXPECT_FALSE(merge_tree_conflicts(repo_, "HEAD", "no-such-branch").has_value());
}

}  // namespace
}  // namespace morvik::ide
