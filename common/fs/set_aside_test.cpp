#include "common/fs/set_aside.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::fs {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(SetAside, TakesTheFirstFreeNameAndNeverReplacesAnEarlierOne) {
  TempDir dir;
  write_file(dir / "accounts.json", "first");
  EXPECT_EQ(set_aside(dir / "accounts.json"), dir / "accounts.json.unreadable");
  write_file(dir / "accounts.json", "second");
  EXPECT_EQ(set_aside(dir / "accounts.json"), dir / "accounts-2.json.unreadable");
  // A folder in the file's place moves the same way, past an empty folder that holds a name.
  std::filesystem::create_directories(dir / "accounts.json" / "inside");
  std::filesystem::create_directories(dir / "accounts-3.json.unreadable");
  EXPECT_EQ(set_aside(dir / "accounts.json"), dir / "accounts-4.json.unreadable");

  EXPECT_EQ(testing::read_file(dir / "accounts.json.unreadable"), "first");
  EXPECT_EQ(testing::read_file(dir / "accounts-2.json.unreadable"), "second");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "accounts-4.json.unreadable" / "inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.json"));

  EXPECT_EQ(set_aside(dir / "accounts.json").error(), std::errc::no_such_file_or_directory);
}

TEST(SetAside, ACopyTakesTheNextFreeNameAndLeavesTheFileWhereItIs) {
  TempDir dir;
  write_file(dir / "board.jsonl", "now");
  write_file(dir / "board.jsonl.unreadable", "earlier");
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as read"), dir / "board-2.jsonl.unreadable");
  EXPECT_EQ(testing::read_file(dir / "board-2.jsonl.unreadable"), "as read");
  EXPECT_EQ(testing::read_file(dir / "board.jsonl.unreadable"), "earlier");
  EXPECT_EQ(testing::read_file(dir / "board.jsonl"), "now");
  EXPECT_EQ(copy_aside(dir / "missing" / "board.jsonl", "x").error(), std::errc::no_such_file_or_directory);
  // The same bytes again are kept once; other bytes take the next name, the earlier copies untouched.
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as read"), dir / "board-2.jsonl.unreadable");
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as read, longer"), dir / "board-3.jsonl.unreadable");
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as reaD"), dir / "board-4.jsonl.unreadable");
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "earlier"), dir / "board.jsonl.unreadable");
  EXPECT_EQ(testing::read_file(dir / "board-2.jsonl.unreadable"), "as read");
}

}  // namespace
}  // namespace morvik::fs
