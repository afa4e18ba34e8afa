#include "ide/board/board_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// A good line for an item with this id; `tail` replaces the end of the object.
std::string item_line(std::string_view id, std::string_view address = R"({"to":"main"})") {
  return R"({"id":")" + std::string(id) +
         R"(","seat":{"level":"main"},"title":"t","work":{"kind":"ideRelease"},)"
         R"("raisedAt":{"tier":"agent","project":"p","repository":"r","session":"s","repositoryOrchestratorRuns":false},)"
         R"("address":)" +
         std::string(address) + R"(,"status":"Working","group":"working","createdAt":1,"changedAt":1})";
}

std::vector<std::string> ids(BoardStore& store) {
  std::vector<std::string> out;
  for (const BoardItem& item : (*store.board.lock())->items) out.push_back(item.id);
  return out;
}

TEST(BoardStore, AFileThatCannotBeReadIsSetAsideAndTheBoardStartsEmpty) {
  testing::TempDir dir;
  testing::write_file(dir / "folder" / "board.jsonl" / "kept", "x");
  stdfs::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo" / "board.jsonl").c_str(), 0600), 0);
  testing::write_file(dir / "invalid" / "board.jsonl", item_line("w1") + "\n{\"id\":\"w2\xFF\"}\n");
  testing::write_file(dir / "outside", item_line("w7") + "\n");
  stdfs::create_directories(dir / "link");
  stdfs::create_symlink(dir / "outside", dir / "link" / "board.jsonl");
  struct Case {
    const char* place;
    const char* reason;
  };
  for (const Case& c : {Case{"folder", "Is a directory (os error 21)"}, Case{"fifo", "not a regular file"},
                        Case{"invalid", "stream did not contain valid UTF-8"}, Case{"link", "a link"}}) {
    const stdfs::path file = dir / c.place / "board.jsonl";
    auto store = load_board(file);
    EXPECT_EQ(store->problem, file.string() + " could not be read (" + c.reason + "); it is kept as " + file.string() +
                                  ".unreadable and the board starts empty.");
    EXPECT_TRUE(ids(*store).empty()) << c.place;
    EXPECT_FALSE(store->keep_off_file) << c.place;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(file))) << c.place;
  }
  EXPECT_EQ(testing::read_file(dir / "folder" / "board.jsonl.unreadable" / "kept"), "x");
  // A link is set aside as the link it is; what it leads to is neither read nor touched.
  EXPECT_TRUE(stdfs::is_symlink(dir / "link" / "board.jsonl.unreadable"));
  EXPECT_EQ(testing::read_file(dir / "outside"), item_line("w7") + "\n");
  EXPECT_EQ(testing::read_file(dir / "invalid" / "board.jsonl.unreadable"),
            item_line("w1") + "\n{\"id\":\"w2\xFF\"}\n");

  auto missing = load_board(dir / "missing" / "board.jsonl");
  EXPECT_FALSE(missing->problem);
  EXPECT_EQ((*missing->board.lock())->next_number, 1u);

  // A file that cannot be moved aside either (its set-aside name would be too long) stays, and the
  // board must not write over it.
  const stdfs::path long_name = dir / (std::string(245, 'b') + ".jsonl");
  testing::write_file(long_name, "\xFF");
  auto stuck = load_board(long_name);
  EXPECT_TRUE(stuck->keep_off_file);
  EXPECT_TRUE(stuck->problem->ends_with("the board starts empty and is not saved this run.")) << *stuck->problem;
  EXPECT_EQ(testing::read_file(long_name), "\xFF");
}

TEST(BoardStore, LinesThatDoNotReadOrGoElsewhereArePassedByCountedAndTheLastNamed) {
  testing::TempDir dir;
  const stdfs::path file = dir / "board.jsonl";
  testing::write_file(file, item_line("w1") + "\r\n\n   \n[1]\n" + item_line("w2") + "\n" +
                                item_line("w3", R"({"to":"projectOrchestrator","project":"p"})") + "\n" +
                                item_line("w4"));
  const std::string stored = testing::read_file(file);
  auto store = load_board(file);
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"w1", "w2", "w4"}));
  // Both lines passed by are counted, and the last is named.
  EXPECT_EQ(store->problem, "2 lines of " + file.string() +
                                " could not be read, the last being line 6 "
                                R"((the item says it goes to ProjectOrchestrator { project: "p" }, )"
                                "but its kind sends it to Main); the file as it was is kept as " +
                                file.string() + ".unreadable");
  // The lines passed by are not lost when the board next writes its file: the file stays as it
  // was, and a copy of it stands beside it, once: a start that finds the same file makes no other.
  EXPECT_EQ(testing::read_file(file), stored);
  EXPECT_EQ(testing::read_file(dir / "board.jsonl.unreadable"), stored);
  EXPECT_EQ(load_board(file)->problem, store->problem);
  EXPECT_FALSE(stdfs::exists(dir / "board-2.jsonl.unreadable"));

  testing::write_file(file, "[1]\n" + item_line("w1") + "\nnot json\n");
  store = load_board(file);
  ASSERT_TRUE(store->problem);
  EXPECT_TRUE(store->problem->starts_with("2 lines of " + file.string() +
                                          " could not be read, the last being line 3 (expected ident"))
      << *store->problem;

  // A kind that refuses its raiser is named in its own sentence.
  std::string refused = item_line("w9");
  refused.replace(refused.find(R"({"kind":"ideRelease"})"), 21, R"({"kind":"personDecision","recommendation":" "})");
  testing::write_file(file, refused + "\n");
  EXPECT_EQ(load_board(file)->problem, "line 1 of " + file.string() +
                                           " could not be read (a decision goes to the person only with a "
                                           "recommendation (LOOP-SPEC §1, §2)); the file as it was is kept as " +
                                           (dir / "board-3.jsonl.unreadable").string());
  // The same file met at the next starts is kept once, under the copy made before.
  for (int start = 0; start < 3; ++start)
    EXPECT_TRUE(load_board(file)->problem->ends_with(" is kept as " + (dir / "board-3.jsonl.unreadable").string()));
  EXPECT_FALSE(stdfs::exists(dir / "board-4.jsonl.unreadable"));

  // A file of nothing but bad lines says how many there were.
  testing::TempDir other;
  std::string bad;
  for (int n = 0; n < 2000; ++n) bad += "not json\n";
  testing::write_file(other / "board.jsonl", bad);
  store = load_board(other / "board.jsonl");
  ASSERT_TRUE(store->problem);
  EXPECT_TRUE(store->problem->starts_with("2000 lines of " + (other / "board.jsonl").string() +
                                          " could not be read, the last being line 2000 (expected ident"))
      << *store->problem;
}

TEST(BoardStore, TheNextItemNumberFollowsTheLargestStoredOne) {
  const auto next = [](std::initializer_list<std::string_view> stored) {
    std::vector<BoardItem> items;
    for (std::string_view id : stored) items.push_back(BoardItem{.id = std::string(id)});
    return next_board_number(items);
  };
  EXPECT_EQ(next({"w3", "w12", "w+20"}), 21u);
  EXPECT_EQ(next({"wx", "w-1", "w", "w+", "w++2", "w1x", "W5", "w18446744073709551616"}), 1u);
  EXPECT_EQ(next({}), 1u);
  EXPECT_EQ(next({"w18446744073709551614"}), std::numeric_limits<std::uint64_t>::max());
  // No number is left after the largest there is: the board gives no id twice.
  EXPECT_EQ(next({"w1", "w18446744073709551615"}), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
