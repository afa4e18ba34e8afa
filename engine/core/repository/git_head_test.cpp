#include "engine/core/repository/git_head.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {
namespace fs = std::filesystem;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;
using morvik::testing::write_file;

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class GitHead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { morvik::testing::isolate_git(); }
  TempDir dir_;
};

TEST_F(GitHead, ReadsTheCommitThatGitItselfNamesInEveryLayoutOfRefs) {
  const fs::path repo = dir_ / "repo";
  const std::string first = morvik::testing::make_repository(repo);
  EXPECT_EQ(read_git_head(repo), first);  // loose branch ref

  sh_ok("git commit -q --allow-empty -m second && git pack-refs --all", repo);
  EXPECT_EQ(read_git_head(repo), trimmed(sh_ok("git rev-parse HEAD", repo)));  // packed only

  sh_ok("git checkout -q --detach HEAD~1", repo);
  EXPECT_EQ(read_git_head(repo), first);  // detached

  sh_ok("git worktree add -q ../linked main", repo);  // a .git file and a common folder
  EXPECT_EQ(read_git_head(dir_ / "linked"), trimmed(sh_ok("git rev-parse HEAD", dir_ / "linked")));

  sh_ok("git clone -q --bare repo bare.git", dir_.path());
  EXPECT_EQ(read_git_head(dir_ / "bare.git"), trimmed(sh_ok("git rev-parse HEAD", dir_ / "bare.git")));
}

TEST_F(GitHead, GivesNothingWhereThereIsNoCommitToName) {
  sh_ok("git init -q -b main unborn", dir_.path());
  EXPECT_EQ(read_git_head(dir_ / "unborn"), std::nullopt);
  EXPECT_EQ(read_git_head(dir_ / "missing"), std::nullopt);
  write_file(dir_ / "file", "x");
  EXPECT_EQ(read_git_head(dir_ / "file"), std::nullopt);

  // A HEAD that points outside refs/ is not followed, even at a file that holds an id.
  const fs::path repo = dir_ / "repo";
  morvik::testing::make_repository(repo);
  write_file(dir_ / "outside", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n");
  write_file(repo / ".git" / "HEAD", "ref: refs/../../../outside\n");
  EXPECT_EQ(read_git_head(repo), std::nullopt);
  write_file(repo / ".git" / "HEAD", "ref: refs/heads\n");  // a folder, not a ref
  EXPECT_EQ(read_git_head(repo), std::nullopt);
}

}  // namespace
}  // namespace morvik::engine
