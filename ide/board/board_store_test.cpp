#include "ide/board/board_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

TEST(BoardStore, AFileThatCannotBeReadGivesAnEmptyBoardWithoutAProblemAndStaysWhereItIs) {
  testing::TempDir dir;
  testing::write_file(dir / "folder" / "board.jsonl" / "kept", "x");
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo" / "board.jsonl").c_str(), 0600), 0);
  testing::write_file(dir / "invalid" / "board.jsonl", "{\"id\":\"w1\xFF\"}\n");
  for (const char* place : {"folder", "fifo", "invalid", "missing"}) {
    auto store = load_board(dir / place / "board.jsonl");
    EXPECT_FALSE(store->problem) << place;
    EXPECT_TRUE((*store->items.lock())->empty()) << place;
  }
  EXPECT_EQ(testing::read_file(dir / "folder" / "board.jsonl" / "kept"), "x");
}

TEST(BoardStore, LinesThatAreNotObjectsArePassedOverAndTheLastOneIsTheProblem) {
  testing::TempDir dir;
  testing::write_file(dir / "board.jsonl", "{\"id\":\"w1\"}\r\n\n[1]\n{\"id\":\"w2\"}\nnot json\n");
  auto store = load_board(dir / "board.jsonl");
  const auto items = **store->items.lock();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]["id"], "w2");
  ASSERT_TRUE(store->problem);
  EXPECT_TRUE(store->problem->starts_with("line 5 of " + (dir / "board.jsonl").string() + " could not be read ("))
      << *store->problem;
}

}  // namespace
}  // namespace morvik::ide
