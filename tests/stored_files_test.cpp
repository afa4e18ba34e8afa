// Start-up on a data folder whose store files are not what they should be: the program starts and
// answers, each store as its own rules say for a file it cannot read.

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik {
namespace {

TEST(StoredFiles, FoldersInThePlaceOfTheStoresFilesDoNotStopTheStart) {
  testing::TempDir dir;
  const auto data = dir / "data";
  for (const char* name : {"accounts.json", "inbox.jsonl", "board.jsonl", "sessions-kept.json"}) {
    testing::write_file(data / name / "kept", name);
  }
  const std::string prefix = "HOME=" + (dir / "home").string() + " MORVIK_IDE_WORKTREES=" + (dir / "wt").string() +
                             " " + testing::ide_cmd_program() + " --data " + data.string() + " ";
  auto accounts = testing::sh(prefix + "accounts_list 2>/dev/null");
  ASSERT_EQ(accounts.status, 0) << accounts.output;
  EXPECT_NE(accounts.output.find("\"id\":\"claude\""), std::string::npos) << accounts.output;
  // Each store sets its unreadable file aside, whole, before it could write its own in its place.
  for (const char* name : {"accounts.json", "inbox.jsonl", "board.jsonl", "sessions-kept.json"}) {
    EXPECT_EQ(testing::read_file(data / (std::string(name) + ".unreadable") / "kept"), name);
  }
}

}  // namespace
}  // namespace morvik
