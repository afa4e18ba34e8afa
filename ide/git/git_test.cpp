#include "ide/git/git.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "ide/git/worktrees.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {

// Lets a failed comparison print a `Worktree` readably. It has to stand in the type's own
// namespace, outside the unnamed one, for GoogleTest to find it and for the linker to match the
// definition.
void PrintTo(const Worktree& w, std::ostream* os);  // in worktrees_test.cpp

namespace {

using namespace std::chrono_literals;
using morvik::testing::make_repository;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;
using morvik::testing::write_file;
namespace stdfs = std::filesystem;

// Puts `folder` first on PATH for the life of the object.
class PathFirst {
 public:
  // The old value is copied into a string because the pointer from `getenv` may not outlive the
  // `setenv` that follows.
  explicit PathFirst(const stdfs::path& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// A stand-in `git` in `folder` that runs `body`.
void fake_git(const stdfs::path& folder, const std::string& body) {
  // `body` goes into the script as it is, so callers do their own shell quoting. Without the
  // execute bit set next, the script could not be started as git.
  write_file(folder / "git", "#!/bin/sh\n" + body + "\n");
  ::chmod((folder / "git").c_str(), 0755);
}

// The repository is a subfolder of `dir_`, so worktrees added as ../side land next to it, and
// `dir_` itself serves as a folder outside any repository.
class Git : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = dir_ / "repo";
    head_ = make_repository(repo_);
  }
  TempDir dir_;
  stdfs::path repo_;
  std::string head_;
};

TEST_F(Git, OutputKeepsLeadingWhiteSpaceAndFailuresAnswerGitsOwnWords) {
  EXPECT_EQ(run_git(repo_, {"status", "--porcelain"}).value(), "");  // success with nothing to say
  EXPECT_EQ(run_git(repo_, {"rev-parse", "HEAD"}).value(), head_);
  write_file(repo_ / "README.md", "changed\n");
  // The leading space is the empty index column of a change that is not staged; trimming both ends
  // would lose it.
  EXPECT_EQ(run_git(repo_, {"status", "--porcelain"}).value(), " M README.md");
  EXPECT_EQ(run_git_timed(repo_, {"status", "--porcelain"}, 10s).value(), " M README.md");

  // git says nothing when `diff --quiet` finds changes.
  EXPECT_EQ(run_git(repo_, {"diff", "--quiet"}).error(), "git diff --quiet failed");
  EXPECT_EQ(run_git_timed(repo_, {"diff", "--quiet"}, 10s).error(), "git diff --quiet failed");

  const auto outside = run_git(dir_.path(), {"status"});
  ASSERT_FALSE(outside.has_value());
  EXPECT_TRUE(outside.error().starts_with("fatal: not a git repository")) << outside.error();
  EXPECT_FALSE(outside.error().ends_with("\n"));
}

TEST_F(Git, TopFolderOfASubfolderAndOfALinkedWorktree) {
  stdfs::create_directories(repo_ / "src" / "deep");
  EXPECT_EQ(repository_top_folder(repo_ / "src" / "deep").value(), repo_);
  sh_ok("git worktree add -q --detach ../side", repo_);
  EXPECT_EQ(repository_top_folder(dir_ / "side").value(), dir_ / "side");
  const auto outside = repository_top_folder(dir_.path());
  ASSERT_FALSE(outside.has_value());
  EXPECT_TRUE(outside.error().starts_with("fatal: not a git repository")) << outside.error();
}

TEST_F(Git, WorktreeListOfARealRepository) {
  sh_ok("git worktree add -q --detach ../side", repo_);
  sh_ok("git worktree add -q -b feature ../feature", repo_);
  const auto listed = parse_worktree_porcelain(run_git(repo_, {"worktree", "list", "--porcelain"}).value());
  // Order matters in this comparison: git lists feature before side although side was added first.
  // The detached worktree has no branch.
  EXPECT_EQ(listed, (std::vector<Worktree>{{repo_.string(), "main", head_, true},
                                           {(dir_ / "feature").string(), "feature", head_, false},
                                           {(dir_ / "side").string(), std::nullopt, head_, false, false, true}}));
}

TEST_F(Git, RunsCarryNoOptionalLocksAndSayWhenGitIsMissing) {
  TempDir bin;
  // The script prints the variable's value and nothing else, so the answer of each run is what git
  // would have seen.
  fake_git(bin.path(), "printf '%s' \"$GIT_OPTIONAL_LOCKS\"");
  {
    PathFirst path(bin.path());
    EXPECT_EQ(run_git(repo_, {"status"}).value(), "0");
    EXPECT_EQ(run_git_timed(repo_, {"status"}, 10s).value(), "0");
  }
  // PATH is replaced as a whole here; with `PathFirst` the search would go on to the real git.
  TempDir empty;
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  const auto missing = run_git(repo_, {"status"});
  const auto missing_timed = run_git_timed(repo_, {"log", "-1"}, 10s);
  ::setenv("PATH", old_path.c_str(), 1);
  // The two runners word a failed start differently: the untimed one leaves out the arguments, the
  // timed one puts them before the runner's text.
  EXPECT_EQ(missing.error(), "could not run git: No such file or directory (os error 2)");
  EXPECT_EQ(missing_timed.error(), "git log -1: could not be started: No such file or directory (os error 2)");
}

TEST(GitBudget, EachStepGetsTheTimeLeftButNeverMoreThanTenSeconds) {
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    std::chrono::nanoseconds left;
    bool spent;
    std::chrono::nanoseconds limit;
  };
  // The edges are exactly 10 s, which passes uncut, and 0 s, which already counts as spent. The
  // last case has 40 s left, yet its flag alone brings the limit to zero.
  for (const auto& c : std::initializer_list<Case>{{40s, false, 10s},
                                                   {10s, false, 10s},
                                                   {2500ms, false, 2500ms},
                                                   {0s, false, 0s},
                                                   {-5s, false, 0s},
                                                   {40s, true, 0s}}) {
    // The deadline is built from the same `now` that is passed in, so the limits can be compared
    // exactly.
    const GitBudget budget{now + c.left, c.spent, "/"};
    EXPECT_EQ(budget_step_limit(budget, now), c.limit) << c.left.count() << (c.spent ? " spent" : "");
  }
}

TEST_F(Git, ABudgetedStepTrimsItsAnswerAndAStalledStepSpendsTheBudget) {
  write_file(repo_ / "README.md", "changed\n");
  GitBudget budget{std::chrono::steady_clock::now() + 60s, false, repo_};
  EXPECT_EQ(run_git_within_budget(budget, {"status", "--porcelain"}).value(), "M README.md");
  EXPECT_FALSE(budget.out_of_time);

  TempDir bin;
  const auto ran = bin / "ran";
  // Each start adds a line to `ran`, which lets the test count runs. With `exec` the sleep takes
  // over the shell's process, so stopping the child stops the sleep itself.
  fake_git(bin.path(), "echo ran >> '" + ran.string() + "'\nexec sleep 300");
  PathFirst path(bin.path());

  GitBudget spent{std::chrono::steady_clock::now() - 1s, false, repo_};
  EXPECT_EQ(run_git_within_budget(spent, {"status"}).error(), "out of time");
  EXPECT_TRUE(spent.out_of_time);
  EXPECT_FALSE(stdfs::exists(ran));  // git was not started

  GitBudget stalled{std::chrono::steady_clock::now() + 1s, false, repo_};
  const auto slow = run_git_within_budget(stalled, {"worktree", "list", "--porcelain"});
  ASSERT_FALSE(slow.has_value());
  // The limit is whatever remained of the one second when the step began, so the number in the
  // message varies and only the text around it is checked.
  EXPECT_TRUE(slow.error().starts_with("git worktree list --porcelain: it did not answer within ")) << slow.error();
  EXPECT_TRUE(slow.error().ends_with(" s, so it was stopped")) << slow.error();
  EXPECT_TRUE(stalled.out_of_time);
  stalled.deadline = std::chrono::steady_clock::now() + 60s;  // time is left, but the series has stalled
  EXPECT_EQ(run_git_within_budget(stalled, {"status"}).error(), "out of time");
  // A single line shows that only the stalled step started git; the spent budget before it and the
  // step after it did not.
  EXPECT_EQ(morvik::testing::read_file(ran), "ran\n");
}

}  // namespace
}  // namespace morvik::ide
