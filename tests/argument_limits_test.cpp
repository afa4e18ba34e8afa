// Arguments far larger than what they stand for, driven through the command tool as a page would
// send them: each is refused with a sentence that says the limit, and nothing stored changes.

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

TEST(ArgumentLimits, AHugeProjectNameOrTypedSourceIsRefusedWithItsLimitAndNothingIsStored) {
  testing::TempDir dir;
  const auto data = dir / "data";
  const std::string prefix = "HOME=" + (dir / "home").string() + " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() +
                             " " + testing::ide_cmd_program() + " --data " + data.string() + " ";
  ASSERT_EQ(testing::sh(prefix + "project_start '{\"name\": \"Shop\", \"keep\": \"private\"}'").status, 0);
  const std::string stored = testing::read_file(data / "projects.json");

  struct Case {
    std::string command;
    std::string args;  // the arguments' JSON text, handed over on standard input
    std::string sentence;
  };
  const std::string ten_mb(10 << 20, 'p');
  std::string path_like;
  for (int i = 0; i < (5 << 20); ++i) path_like += "a/";
  for (const auto& c : std::vector<Case>{
           {"project_start", "{\"name\": \"" + ten_mb + "\", \"keep\": \"private\"}",
            "A project name is at most 200 characters long."},
           {"project_create", "{\"name\": \"" + std::string(201, 'p') + "\"}",
            "A project name is at most 200 characters long."},
           {"source_read", "{\"project\": \"Shop\", \"input\": \"" + path_like + "\"}",
            "That is too long for a folder's path or an address: paste at most 4096 characters."},
           {"repository_add_from", "{\"project\": \"Shop\", \"input\": \"https://example.com/" + ten_mb + "\"}",
            "That is too long for a folder's path or an address: paste at most 4096 characters."},
       }) {
    SCOPED_TRACE(c.command);
    testing::write_file(dir / "args.json", c.args);
    const auto run = testing::sh(prefix + c.command + " - < " + (dir / "args.json").string() + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.sentence + "\n");
    EXPECT_EQ(testing::read_file(data / "projects.json"), stored);
  }

  // A name at the limit, counted in characters, is taken.
  std::string longest;
  for (int i = 0; i < 200; ++i) longest += "\xC3\xA9";
  EXPECT_EQ(testing::sh(prefix + "project_create '{\"name\": \"" + longest + "\"}' >/dev/null 2>&1").status, 0);
  EXPECT_NE(testing::read_file(data / "projects.json").find(longest), std::string::npos);
}

}  // namespace
}  // namespace morvik
