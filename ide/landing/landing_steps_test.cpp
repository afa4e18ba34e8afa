// The git steps of a landing on real repositories: the order of repositories, the merge and its
// undoing, and the worktree's removal around links.
#include "ide/landing/landing_steps.hpp"

#include <gtest/gtest.h>

#include "ide/landing/landing_plan.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::sh_ok;
using testing::write_file;

// Drops every trailing newline, so git's "abc\n" compares as "abc"; text that is empty or only
// newlines comes back empty.
std::string steps_trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The input lists users before what they use, so keeping the given order would fail. app needs lib
// and lib needs core, which gives core, lib, app. In the second call x and y wait on each other,
// while z uses nothing and so is not named in the error.
TEST(LandingOrder, UsedRepositoriesComeFirstAndACycleNamesThoseLeft) {
  auto names = [](const std::vector<Repository>& repos) {
    std::string out;
    for (const auto& r : repos) out += r.name + " ";
    return out;
  };
  auto order = landing_order({{.path = "/a", .name = "app", .uses = {"lib", "Core", "elsewhere"}},
                              {.path = "/l", .name = "lib", .uses = {"core"}},
                              {.path = "/c", .name = "core"}});
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(names(*order), "core lib app ") << "a use in another letter case or of no repository is passed over";
  EXPECT_EQ(landing_order({{.name = "x", .uses = {"y"}}, {.name = "y", .uses = {"x"}}, {.name = "z"}}).error(),
            "These repositories use each other, so none can land first: x, y.");
}

// A repository and a linked worktree on branch work. Both share one object store, so a commit made
// in work_ can be merged in repo_ without a fetch.
class LandingSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::isolate_git(); }
  void SetUp() override {
    testing::make_repository(repo_);
    write_file(repo_ / "a.txt", "one\n");
    write_file(repo_ / "b.txt", "b\n");
    // The link is committed before the worktree is added, so work_ checks it out too and the
    // removal test has a link that git tracks.
    sh_ok("ln -s a.txt tracked-link && git add -A && git commit -qm files", repo_);
    sh_ok("git worktree add -q -b work " + work_.string(), repo_);
  }
  // Declared first because the two paths below are built from it, and members are initialised in
  // order of declaration.
  testing::TempDir dir_;
  stdfs::path repo_ = dir_ / "shop";
  stdfs::path work_ = dir_ / "work";
};

// Both sides rewrite the same two files from one common commit, so neither file can merge by
// itself.
TEST_F(LandingSteps, AConflictingMergeIsUndoneAndNamesItsFiles) {
  for (const char* f : {"a.txt", "b.txt"}) {
    write_file(work_ / f, "agent\n");
    write_file(repo_ / f, "mine\n");
  }
  sh_ok("git commit -qam agent", work_);
  sh_ok("git commit -qam mine", repo_);
  const std::string head = steps_trimmed(sh_ok("git rev-parse HEAD", repo_));
  EXPECT_EQ(merge_landing_branch(repo_, "work", "Land work").error(), "it conflicts with the checkout in a.txt, b.txt");
  EXPECT_EQ(steps_trimmed(sh_ok("git rev-parse HEAD", repo_)), head);
  EXPECT_EQ(sh_ok("git status --porcelain", repo_), "") << "no merge in progress";
  EXPECT_FALSE(merge_landing_branch(repo_, "no-such-branch", "Land").has_value());
}

TEST_F(LandingSteps, RemovalTakesOutOnlyLinksGitDoesNotTrackAndABranchThatStaysIsSaid) {
  stdfs::create_directory(dir_ / "modules");
  write_file(dir_ / "modules" / "keep.js", "kept\n");
  // The link points out of the worktree. A removal that followed it instead of unlinking it would
  // delete keep.js.
  stdfs::create_directory_symlink(dir_ / "modules", work_ / "node_modules");
  write_file(work_ / "extra.txt", "an agent's leftover\n");
  EXPECT_FALSE(remove_worktree_and_cache(repo_, work_, "work").has_value()) << "git refuses untracked files";
  EXPECT_TRUE(stdfs::exists(work_ / "tracked-link")) << "a tracked link stays";
  stdfs::remove(work_ / "extra.txt");

  // An empty commit leaves the worktree clean but puts work ahead of the repository's branch, so
  // the folder can go while the unmerged branch stays.
  sh_ok("git commit -q --allow-empty -m unmerged", work_);
  auto removed = remove_worktree_and_cache(repo_, work_, "work");
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().worktree_gone);
  EXPECT_FALSE(stdfs::exists(work_));
  EXPECT_EQ(testing::read_file(dir_ / "modules" / "keep.js"), "kept\n") << "the link's target is untouched";
  const std::string said = worktree_not_removed_text(removed.error(), "work");
  EXPECT_TRUE(said.starts_with("Landed, and its worktree is gone, but its branch work could not be removed: ")) << said;

  // With the commit merged and the worktree added again, nothing holds the branch back, and the
  // same call now removes both.
  sh_ok("git merge -q --no-ff -m land work", repo_);
  sh_ok("git worktree add -q " + work_.string() + " work", repo_);
  EXPECT_TRUE(remove_worktree_and_cache(repo_, work_, "work").has_value());
  EXPECT_EQ(steps_trimmed(sh_ok("git branch --list work", repo_)), "");
}

}  // namespace
}  // namespace morvik::ide
