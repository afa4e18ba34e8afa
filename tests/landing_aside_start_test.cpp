// The program's start-up gives back files that a landing set aside when the program was stopped
// before it could put them back, and raises a card where it cannot.

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using testing::sh;
using testing::sh_ok;
using testing::write_file;

TEST(LandingAsideAtStart, FilesLeftAsideComeBackOrWaitOnACard) {
  testing::isolate_git();
  testing::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path shop = dir / "shop";
  const fs::path blog = dir / "blog";
  std::string dead = sh_ok("sh -c 'echo $$'");
  dead.pop_back();
  int n = 0;
  for (const fs::path& checkout : {shop, blog}) {
    testing::make_repository(checkout);
    write_file(checkout / "mine.txt", "mine\n");
    ++n;
    const std::string message = "morvik: set aside to land s" + std::to_string(n) + " (" + std::to_string(n) + ")";
    sh_ok("git stash push -q --include-untracked -m '" + message + "'", checkout);
    write_file(data / "landing-aside" / (dead + "-" + std::to_string(n) + ".json"),
               "[\"" + checkout.string() + "\",\"" + message + "\",\"" + dead + "\"]");
  }
  write_file(blog / "README.md", "the person went on working\n");

  const std::string prefix = "HOME=" + (dir / "home").string() + " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() +
                             " " + testing::ide_cmd_program() + " --data " + data.string() + " ";
  auto listed = sh(prefix + "inbox_list 2>/dev/null");
  ASSERT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(testing::read_file(shop / "mine.txt"), "mine\n");
  EXPECT_EQ(sh_ok("git stash list", shop), "");
  EXPECT_FALSE(fs::exists(blog / "mine.txt"));
  EXPECT_NE(listed.output.find("A landing into " + blog.string() + " was cut short while your files were set aside."),
            std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("morvik: set aside to land s2 (2)"), std::string::npos) << listed.output;
  EXPECT_TRUE(fs::is_empty(data / "landing-aside"));

  // Once raised, the card is not raised again at the next start.
  auto again = sh(prefix + "inbox_list 2>/dev/null");
  const std::string line = "A landing into " + blog.string();
  EXPECT_EQ(again.output.find(line), again.output.rfind(line)) << again.output;
}

}  // namespace
}  // namespace morvik
