#include "ide/inbox/inbox_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(InboxStore, AFolderOrAPipeInTheFilesPlaceLoadsNoCardsWithTheProblemSaid) {
  testing::TempDir dir;
  testing::write_file(dir / "folder" / "inbox.jsonl" / "kept", "x");
  std::filesystem::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo" / "inbox.jsonl").c_str(), 0600), 0);
  struct Case {
    const char* place;
    const char* reason;
  };
  for (const auto& c :
       std::initializer_list<Case>{{"folder", "Is a directory (os error 21)"}, {"fifo", "not a regular file"}}) {
    const auto file = dir / c.place / "inbox.jsonl";
    auto store = load_inbox(file);
    EXPECT_EQ(inbox_load_problem(*store), "The inbox (" + file.string() + ") could not be read (" + c.reason + ").");
    EXPECT_TRUE(inbox_items_sorted(*store).empty());
  }
  EXPECT_EQ(testing::read_file(dir / "folder" / "inbox.jsonl" / "kept"), "x");
  EXPECT_EQ(inbox_load_problem(*load_inbox(dir / "missing" / "inbox.jsonl")), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
