// Taking a worktree away on real git: a worktree holding a file git ignores (a .env) stays with
// that file untouched and its branch kept; a worktree holding nothing of the sort goes.
#include "ide/machine/worktree_removal.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

TEST(WorktreeRemoval, AWorktreeHoldingAnIgnoredFileStaysWithTheFileAndOneWithoutGoes) {
  testing::isolate_git();
  testing::TempDir dir;
  const stdfs::path repo = dir / "repo";
  testing::make_repository(repo);
  testing::sh_ok(
      "printf '.env\\n' > .gitignore && git add .gitignore && git commit -qm ignore && "
      "git worktree add -q -b kept ../kept && git worktree add -q -b gone ../gone",
      repo);
  testing::write_file(dir / "kept" / ".env", "TOKEN=mine\n");
  const std::string before = testing::sh_ok("sha256sum .env", dir / "kept");

  const auto kept = remove_worktree_and_cache(repo, dir / "kept", "kept");
  ASSERT_FALSE(kept.has_value());
  EXPECT_FALSE(kept.error().worktree_gone);
  EXPECT_EQ(kept.error().error, "it holds files git ignores, which may be yours (.env), so it was kept");
  EXPECT_EQ(testing::sh_ok("sha256sum .env", dir / "kept"), before);
  EXPECT_NE(testing::sh_ok("git branch --list kept", repo), "");

  const auto gone = remove_worktree_and_cache(repo, dir / "gone", "gone");
  ASSERT_TRUE(gone.has_value()) << gone.error().error;
  EXPECT_FALSE(stdfs::exists(dir / "gone"));
  EXPECT_EQ(testing::sh_ok("git branch --list gone", repo), "");
}

}  // namespace
}  // namespace morvik::ide
