#include "ide/git/worktrees.hpp"

#include <gtest/gtest.h>

#include <ostream>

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

}  // namespace
}  // namespace morvik::ide
