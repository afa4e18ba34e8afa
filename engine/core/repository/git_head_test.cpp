#include "engine/core/repository/git_head.hpp"

#include <gtest/gtest.h>

#include <cctype>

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

// What git's files may say beyond what git writes: white space around any of them, no space after
// "gitdir:" or "ref:", an id in upper case or of the longer object format, a loose ref that names
// no commit (the search goes on).
TEST_F(GitHead, ReadsEveryFormOfTheFilesTheTextAllows) {
  const fs::path repo = dir_ / "repo";
  const std::string first = morvik::testing::make_repository(repo);
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path git = repo / ".git";
  struct Case {
    std::string head;
    std::optional<std::string> answer;
  };
  for (const Case& c : std::initializer_list<Case>{{" " + upper + " \n", first},
                                                   {"ref:refs/heads/main\n", first},
                                                   {"\t ref:  refs/heads/main  \n", first},
                                                   {std::string(64, 'A'), std::string(64, 'a')},
                                                   {std::string(39, 'a'), std::nullopt},
                                                   {std::string(65, 'a'), std::nullopt},
                                                   {"ref", std::nullopt}}) {
    write_file(git / "HEAD", c.head);
    EXPECT_EQ(read_git_head(repo), c.answer) << c.head;
  }
  write_file(git / "HEAD", "ref: refs/heads/main\n");
  sh_ok("git pack-refs --all", repo);
  write_file(git / "refs" / "heads" / "main", "not a commit\n");
  EXPECT_EQ(read_git_head(repo), first);  // the packed ref

  const fs::path linked = dir_ / "linked";
  fs::create_directories(linked);
  write_file(linked / ".git", "gitdir:" + git.string() + "\n");
  EXPECT_EQ(read_git_head(linked), first);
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
