/*
 * Checks the naming series on real files in temporary folders: which name a move or a copy takes,
 * and that what stood at earlier names stays as it was. The steps within a test build on each
 * other, as each name taken decides the next one expected.
 */
#include "common/fs/set_aside.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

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
  // An empty folder is the telling case: a plain rename of a folder would replace it without an
  // error.
  std::filesystem::create_directories(dir / "accounts-3.json.unreadable");
  EXPECT_EQ(set_aside(dir / "accounts.json"), dir / "accounts-4.json.unreadable");

  EXPECT_EQ(testing::read_file(dir / "accounts.json.unreadable"), "first");
  EXPECT_EQ(testing::read_file(dir / "accounts-2.json.unreadable"), "second");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "accounts-4.json.unreadable" / "inside"));
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.json"));

  // The source is gone by now, and the error says so even though the first names of the series are
  // taken.
  EXPECT_EQ(set_aside(dir / "accounts.json").error(), std::errc::no_such_file_or_directory);
}

TEST(SetAside, ACopyTakesTheNextFreeNameAndLeavesTheFileWhereItIs) {
  TempDir dir;
  write_file(dir / "board.jsonl", "now");
  // Takes the first name with other bytes, so the copy has to go on to 2.
  write_file(dir / "board.jsonl.unreadable", "earlier");
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as read"), dir / "board-2.jsonl.unreadable");
  EXPECT_EQ(testing::read_file(dir / "board-2.jsonl.unreadable"), "as read");
  EXPECT_EQ(testing::read_file(dir / "board.jsonl.unreadable"), "earlier");
  EXPECT_EQ(testing::read_file(dir / "board.jsonl"), "now");
  // The folder is not made for the copy; its absence is answered as an error.
  EXPECT_EQ(copy_aside(dir / "missing" / "board.jsonl", "x").error(), std::errc::no_such_file_or_directory);
  // The same bytes again are kept once; other bytes take the next name, the earlier copies untouched.
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as read"), dir / "board-2.jsonl.unreadable");
  // Starts with the bytes of copy 2 but has 15 against its 7, so the sizes alone tell them apart
  // and 3 is taken.
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as read, longer"), dir / "board-3.jsonl.unreadable");
  // As long as "as read" and different only in the last letter, so it gets past the size check and
  // only the comparison of bytes can refuse copy 2.
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "as reaD"), dir / "board-4.jsonl.unreadable");
  // A match at the first name ends the search there, whoever wrote that file.
  EXPECT_EQ(copy_aside(dir / "board.jsonl", "earlier"), dir / "board.jsonl.unreadable");
  EXPECT_EQ(testing::read_file(dir / "board-2.jsonl.unreadable"), "as read");
}

// Whatever stands at the copy's first name is stepped over as a file of other bytes is, and left as
// it was: a link is never taken for a copy, even one to a file holding the very bytes.
TEST(SetAside, ACopyStepsOverWhateverStandsAtItsName) {
  // `place` puts something at the copy's first name; `outside` is a folder apart from the file's
  // own, for links to point to.
  struct Case {
    std::string_view what;
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& outside)> place;
  };
  const Case cases[] = {
      {"other bytes", [](const auto& at, const auto&) { write_file(at, "earlier"); }},
      {"a folder", [](const auto& at, const auto&) { std::filesystem::create_directories(at / "inside"); }},
      {"a pipe", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to nothing",
       [](const auto& at, const auto& outside) { std::filesystem::create_symlink(outside / "none", at); }},
      {"a link to a folder", [](const auto& at, const auto& outside) { std::filesystem::create_symlink(outside, at); }},
      {"a link to the same bytes",
       [](const auto& at, const auto& outside) {
         // The same bytes the copy is asked to keep, so only the link itself can be the reason for
         // stepping over it.
         write_file(outside / "same", "as read");
         std::filesystem::create_symlink(outside / "same", at);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::filesystem::path file = dir / "data" / "runs.json", outside = dir / "outside";
    std::filesystem::create_directories(outside);
    write_file(file, "now");
    c.place(dir / "data" / "runs.json.unreadable", outside);
    // Read without following a link, so that a link replaced by a file of its target's type would
    // show below.
    const auto kind = std::filesystem::symlink_status(dir / "data" / "runs.json.unreadable").type();

    const auto copy = copy_aside(file, "as read");
    if (!copy) {
      ADD_FAILURE() << c.what << ": " << copy.error().message();
      // Goes on to the other cases, since without a copy the checks below would have no path to
      // look at.
      continue;
    }
    EXPECT_EQ(*copy, dir / "data" / "runs-2.json.unreadable") << c.what;
    EXPECT_EQ(testing::read_file(dir / "data" / "runs-2.json.unreadable"), "as read") << c.what;
    EXPECT_EQ(std::filesystem::symlink_status(dir / "data" / "runs.json.unreadable").type(), kind) << c.what;
    // Creating through the link to nothing would have made this file.
    EXPECT_FALSE(std::filesystem::exists(outside / "none")) << c.what;
  }
}

}  // namespace
}  // namespace morvik::fs
