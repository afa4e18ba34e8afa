#include "ide/git/worktrees.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "ide/git/git.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {

// Readable failures.
void PrintTo(const Worktree& w, std::ostream* os) {
  *os << "{" << w.path << ", " << w.branch.value_or("<none>") << ", " << w.head << ", " << (w.main ? "main" : "-")
      << "}";
}

namespace {

TEST(WorktreePorcelain, ReadsOneRecordPerBlockWithTheFirstAsMain) {
  struct Case {
    const char* label;
    std::string_view text;
    std::vector<Worktree> records;
  };
  const std::vector<Case> cases{
      {"checkout and detached worktree",
       "worktree /src/app\nHEAD 1a2b\nbranch refs/heads/main\n\nworktree /src/app-wt\nHEAD 3c4d\ndetached\n\n",
       {{"/src/app", "main", "1a2b", true}, {"/src/app-wt", std::nullopt, "3c4d", false}}},
      {"bare repository", "worktree /repos/x.git\nbare\n", {{"/repos/x.git", std::nullopt, "", true}}},
      {"CR LF line ends",
       "worktree /a\r\nHEAD 1\r\nbranch refs/heads/dev\r\n\r\nworktree /b\r\nHEAD 2\r\n",
       {{"/a", "dev", "1", true}, {"/b", std::nullopt, "2", false}}},
      {"a block without a path is dropped and not counted",
       "HEAD 9\nbranch refs/heads/x\n\nworktree /c\nHEAD 3\n",
       {{"/c", std::nullopt, "3", true}}},
      {"a branch outside refs/heads stays whole; a later line replaces an earlier one",
       "worktree /d\nbranch refs/remotes/o/x\nHEAD 1\nHEAD 2\n",
       {{"/d", "refs/remotes/o/x", "2", true}}},
      {"paths with spaces and blank noise",
       "\n\n\nworktree /my repos/app\nlocked reason\n\n\n",
       {{"/my repos/app", std::nullopt, "", true}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_worktree_porcelain(c.text), c.records) << c.label;
}

// git's own list of the linked worktrees, without the commits.
std::vector<Worktree> listed_by_git(const std::filesystem::path& repository) {
  auto listing = run_git(repository, {"worktree", "list", "--porcelain"});
  EXPECT_TRUE(listing.has_value());
  std::vector<Worktree> out = parse_worktree_porcelain(listing.value_or(""));
  std::erase_if(out, [](const Worktree& w) { return w.main; });
  for (Worktree& w : out) w.head.clear();
  return out;
}

TEST(RecordedWorktrees, ReadAsGitListsThemOrAskGitWhenUnsure) {
  testing::isolate_git();
  testing::TempDir dir;
  const auto repo = dir / "repo";
  testing::make_repository(repo);
  const auto git_folder = repo / ".git";
  EXPECT_EQ(read_linked_worktrees(git_folder), std::vector<Worktree>{}) << "no worktrees";

  // Several of each kind, so that the order of the records counts.
  testing::sh_ok(
      "for n in 1 2 3 4 5; do git worktree add -q -b morvik/claude-$n ../wt-$n; done"
      " && git worktree add -q --detach '../wt detached'"
      " && git worktree add -q -b locked ../wt-locked && git worktree lock ../wt-locked"
      " && git worktree add -q -b gone ../wt-gone && rm -rf ../wt-gone"
      " && git -C ../wt-3 symbolic-ref HEAD refs/heads/morvik/unborn",
      repo);
  const std::vector<Worktree> by_git = listed_by_git(repo);
  ASSERT_EQ(by_git.size(), 8u);
  EXPECT_EQ(read_linked_worktrees(git_folder), by_git);

  // A record without its path is passed over, as git passes it over.
  std::filesystem::remove(git_folder / "worktrees" / "wt-1" / "gitdir");
  EXPECT_EQ(read_linked_worktrees(git_folder), listed_by_git(repo));

  // A path relative to the record is git's to read.
  testing::write_file(git_folder / "worktrees" / "wt-2" / "gitdir", "../../../wt-2/.git\n");
  EXPECT_EQ(read_linked_worktrees(git_folder), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
